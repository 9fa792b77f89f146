import { describe, expect, it } from 'vitest'
import { useZoom } from './useZoom.js'

const box = (left, top, width, height) => ({ getBoundingClientRect: () => ({ left, top, width, height }) })
const at = (clientX, clientY) => ({ clientX, clientY })

describe('useZoom', () => {
  it('starts out, around the middle, with a plain image unscaled', () => {
    const z = useZoom()
    expect([z.zoomed.value, z.origin.value]).toEqual([false, { x: 50, y: 50 }])
    expect(z.zoomStyle.value).toEqual({ transform: 'none', transformOrigin: '50% 50%' })
  })

  it('a click zooms in around the point clicked in the box, and a second one zooms out', () => {
    const z = useZoom()
    z.toggleAt(box(100, 0, 400, 200), at(200, 50))
    expect([z.zoomed.value, z.origin.value]).toEqual([true, { x: 25, y: 25 }])
    expect(z.zoomStyle.value).toEqual({ transform: 'scale(2.6)', transformOrigin: '25% 25%' })
    z.toggleAt(box(0, 0, 100, 100), at(10, 90))
    expect([z.zoomed.value, z.origin.value]).toEqual([false, { x: 10, y: 90 }])
  })

  it('a click without a box zooms around the point it had', () => {
    const z = useZoom()
    z.toggleAt(null, at(10, 10))
    expect([z.zoomed.value, z.origin.value]).toEqual([true, { x: 50, y: 50 }])
  })

  it('the point follows the pointer only while zoomed and over a box', () => {
    const z = useZoom()
    const area = box(0, 0, 200, 100)
    z.follow(area, at(20, 10))
    expect(z.origin.value).toEqual({ x: 50, y: 50 })
    z.zoomed.value = true
    z.follow(null, at(20, 10))
    expect(z.origin.value).toEqual({ x: 50, y: 50 })
    z.follow(area, at(20, 10))
    expect(z.origin.value).toEqual({ x: 10, y: 10 })
  })
})
