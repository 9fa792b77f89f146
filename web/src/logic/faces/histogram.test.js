import { describe, it, expect } from 'vitest'
import { histogramSize, histogramBins } from './histogram.js'

describe('histogramSize', () => {
  it.each([
    [640, 480, 320, 240],
    [480, 640, 240, 320],
    [100, 50, 100, 50], // never enlarged
    [1000, 10, 320, 3],
    [321, 1, 320, 1],
  ])('%i x %i reads at %i x %i', (w, h, ww, hh) => {
    expect(histogramSize(w, h)).toEqual({ width: ww, height: hh })
  })
})

describe('histogramBins', () => {
  const pixels = (...rgb) => Uint8ClampedArray.from(rgb.flatMap((p) => [...p, 255]))

  it('puts each channel value in bin value / 4 and divides by the largest bin of all channels', () => {
    const h = histogramBins(pixels([0, 4, 255], [3, 7, 255], [200, 8, 255], [255, 8, 255]))
    expect(h.r.length + h.g.length + h.b.length).toBe(192)
    expect(h.b[63]).toBe(1) // 4 of 4: the largest bin
    expect(h.r[0]).toBe(0.5) // 0 and 3
    expect(h.r[50]).toBe(0.25)
    expect(h.r[63]).toBe(0.25)
    expect([h.g[1], h.g[2]]).toEqual([0.5, 0.5])
  })

  it('leaves every bin 0 for no pixels', () => {
    const h = histogramBins(new Uint8ClampedArray(0))
    expect([...h.r, ...h.g, ...h.b].every((v) => v === 0)).toBe(true)
  })
})
