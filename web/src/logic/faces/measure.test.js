import { describe, it, expect } from 'vitest'
import { roundTo, eyeAspect, laplacianVariance, largestFaces, faceRecord, inputSize, MAX_FACES } from './measure.js'

describe('roundTo', () => {
  it.each([
    [0.12345, 4, 0.1235],
    [0.12344, 4, 0.1234],
    [-0.12345, 4, -0.1235], // halves away from zero
    [1.005, 2, 1.01], // decimal, not the binary neighbour 1.00499…
    [2.5, 0, 3],
    [-2.5, 0, -3],
    [0.00005, 4, 0.0001],
    [0.00004999, 4, 0],
    [-0.00001, 4, 0], // no negative zero
    [0.0000001, 4, 0],
    [123.4, 4, 123.4],
    [0.9999, 3, 1],
    [0.4567, 3, 0.457],
    [NaN, 4, 0],
    [Infinity, 2, 0],
  ])('rounds %s to %i decimals as %s', (x, d, want) => {
    expect(Object.is(roundTo(x, d), want)).toBe(true)
  })
})

describe('eyeAspect', () => {
  const P = (...xy) => xy.map(([x, y]) => ({ x, y }))
  it.each([
    // corners 10 apart, lids 2 and 4 apart: (2 + 4) / 20
    ['an open eye', P([0, 0], [3, -1], [6, -3], [10, 0], [6, 1], [3, 1]), 0.3],
    ['a closed eye', P([0, 0], [3, 0], [6, 0], [10, 0], [6, 0], [3, 0]), 0],
    // the denominator 0 counts as 1: the sum of the two lid distances
    ['coinciding corners', P([5, 5], [4, 3], [6, 3], [5, 5], [6, 6], [4, 7]), 4 + 3],
  ])('%s', (_, points, want) => {
    expect(eyeAspect(points)).toBeCloseTo(want, 12)
  })
})

describe('laplacianVariance', () => {
  const grey = (w, h, at) => {
    const px = new Uint8ClampedArray(w * h * 4)
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
      const v = at(x, y)
      px.set([v, v, v, 255], (y * w + x) * 4)
    }
    return px
  }
  it('is 0 on a flat image', () => {
    expect(laplacianVariance(grey(8, 8, () => 120), 8, 8)).toBe(0)
  })
  it('measures alternating columns over the pixels off the border', () => {
    // interior Laplacians are ±510, half each: mean 0, variance 510²
    expect(laplacianVariance(grey(6, 5, (x) => (x % 2 ? 255 : 0)), 6, 5)).toBeCloseTo(260100, 6)
  })
  it('weighs the channels as luma', () => {
    const px = new Uint8ClampedArray(4 * 3 * 4)
    // one red pixel in the middle row of a 4 x 3 black image: grey 0.299 × 255
    px.set([255, 0, 0, 255], (1 * 4 + 1) * 4)
    const g = 0.299 * 255
    // interior pixels (1,1) and (2,1): Laplacians -4g and g
    const mean = (-4 * g + g) / 2
    expect(laplacianVariance(px, 4, 3)).toBeCloseTo((16 * g * g + g * g) / 2 - mean * mean, 6)
  })
})

describe('largestFaces', () => {
  it('keeps the 8 largest boxes of 11, equal areas in detector order', () => {
    const sides = [3, 9, 1, 7, 5, 11, 2, 8, 5, 10, 4]
    const dets = sides.map((s, i) => ({ i, box: { x: 0, y: 0, width: s, height: s } }))
    const kept = largestFaces(dets)
    expect(kept).toHaveLength(MAX_FACES)
    expect(kept.map((d) => d.i)).toEqual([5, 9, 1, 7, 3, 4, 8, 10])
  })
})

describe('faceRecord', () => {
  // 68 points on a 200 x 100 image; the eyes have known aspect ratios
  const points = Array.from({ length: 68 }, (_, i) => ({ x: i + 0.123456, y: 50 }))
  const eye = (x0, lid) => [
    { x: x0, y: 40 }, { x: x0 + 3, y: 40 - lid }, { x: x0 + 6, y: 40 - lid },
    { x: x0 + 9, y: 40 }, { x: x0 + 6, y: 40 + lid }, { x: x0 + 3, y: 40 + lid },
  ]
  points.splice(36, 6, ...eye(60, 1.5))
  points.splice(42, 6, ...eye(120, 0.3))
  const detection = {
    score: 0.87654,
    box: { x: 50, y: 20, width: 100, height: 60 },
    points,
    descriptor: Float32Array.from({ length: 128 }, (_, i) => i / 3000),
  }

  it('gives box fractions, rounded measures and 136 landmark fractions', () => {
    const f = faceRecord(detection, 200, 100, 123.456)
    expect([f.x, f.y, f.w, f.h]).toEqual([0.25, 0.2, 0.5, 0.6])
    expect(f.score).toBe(0.877)
    expect(f.leftEar).toBe(0.3333) // (3 + 3) / 18
    expect(f.rightEar).toBe(0.0667) // (0.6 + 0.6) / 18
    expect(f.sharpness).toBe(123.46)
    expect(f.descriptor).toHaveLength(128)
    expect(f.descriptor[1]).toBe(0.0003)
    expect(f.descriptor[127]).toBe(0.0423)
    expect(f.landmarks).toHaveLength(136)
    expect(f.landmarks.slice(0, 2)).toEqual([0.0006, 0.5])
    expect(f.landmarks[72]).toBe(0.3) // point 36: x 60 of 200
  })

  it('stores no landmarks and no eye measure when the points are incomplete', () => {
    const f = faceRecord({ ...detection, points: points.slice(0, 10) }, 200, 100, 1)
    expect(f.landmarks).toEqual([])
    expect([f.leftEar, f.rightEar]).toEqual([0, 0])
  })

  it('detects at 608 when precise, else 416', () => {
    expect([inputSize(true), inputSize(false)]).toEqual([608, 416])
  })
})
