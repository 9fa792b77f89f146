import { describe, it, expect } from 'vitest'
import { maskSize, maskPlan, maskFaces, hasLandmarks, softenSize, composeMask, MIN_SOFTEN } from './geometry.js'
import { facePoints } from '@/testing/face-points.js'

const faceOf = (points, w = 0.3) => ({ x: 0.35, y: 0.3, w, h: 0.4, landmarks: points.flat() })
const flipped = (points) => points.map(([x, y]) => [x, 1 - y])

// The value a layer's shapes leave at a pixel, before softening.
function paintedAt(shapes, x, y) {
  let v = 0
  for (const s of shapes) if (s.fill !== undefined ? insidePolygon(s.points, x, y) : nearLine(s.points, x, y, s.width / 2)) v = s.fill ?? s.stroke
  return v
}
function insidePolygon(pts, x, y) {
  let winding = 0
  for (let i = 0; i < pts.length; i++) {
    const [x0, y0] = pts[i]
    const [x1, y1] = pts[(i + 1) % pts.length]
    const side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)
    if (y0 <= y && y1 > y && side > 0) winding++
    else if (y0 > y && y1 <= y && side < 0) winding--
  }
  return winding !== 0
}
function nearLine(pts, x, y, r) {
  for (let i = 0; i + 1 < pts.length; i++) {
    const [x0, y0] = pts[i]
    const [x1, y1] = pts[i + 1]
    const dx = x1 - x0
    const dy = y1 - y0
    const t = Math.max(0, Math.min(1, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy || 1)))
    if (Math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= r) return true
  }
  return false
}

describe('maskSize', () => {
  it.each([
    ['a landscape photo', { width: 6000, height: 4000 }, 768, 512],
    ['a portrait photo', { width: 4000, height: 6000 }, 512, 768],
    ['a square photo', { width: 100, height: 100 }, 768, 768],
    ['no recorded size: 3:2 landscape', {}, 768, 512],
    ['a width of 0 only', { width: 0, height: 4000 }, 768, 512],
    ['a height of 0 only', { width: 6000, height: 0 }, 768, 512],
    ['a missing height', { width: 6000 }, 768, 512],
    ['a panorama thinner than a pixel', { width: 100000, height: 10 }, 768, 1],
  ])('%s', (_, photo, W, H) => {
    expect(maskSize(photo)).toEqual({ W, H })
  })
})

describe('faces a mask is painted from', () => {
  const points = facePoints()
  it.each([
    ['136 landmarks and w 0.03', [faceOf(points, 0.03)], true, 1],
    ['a face narrower than 0.03', [faceOf(points, 0.029)], true, 0],
    ['faces stored without landmarks', [{ w: 0.3, landmarks: [] }, { w: 0.3 }], false, 0],
    ['a landmark list of another length', [{ w: 0.3, landmarks: points.flat().slice(2) }], false, 0],
    ['no faces yet', null, false, 0],
  ])('%s', (_, faces, landmarks, count) => {
    expect(hasLandmarks({ faces })).toBe(landmarks)
    expect(maskFaces({ faces })).toHaveLength(count)
  })
})

describe('maskPlan', () => {
  const W = 768
  const H = 768
  const at = (plan, layer, fx, fy) => paintedAt(plan.layers[layer], fx * W, fy * H)
  const sample = (plan, fx, fy) => ({
    skin: at(plan, 'skin', fx, fy),
    bags: at(plan, 'bags', fx, fy),
    teeth: at(plan, 'teeth', fx, fy),
    eyes: at(plan, 'eyes', fx, fy),
  })

  it.each([
    ['the cheek', 0.4, 0.52, { skin: 255, bags: 0, teeth: 0, eyes: 0 }],
    ['the forehead above the brows', 0.5, 0.3, { skin: 255, bags: 0, teeth: 0, eyes: 0 }],
    ['a brow', 0.42, 0.36, { skin: 0, bags: 0, teeth: 0, eyes: 0 }],
    ['an eye', 0.43, 0.42, { skin: 0, bags: 0, teeth: 0, eyes: 255 }],
    ['the other eye', 0.57, 0.42, { skin: 0, bags: 0, teeth: 0, eyes: 255 }],
    ['the band under an eye (skin too)', 0.43, 0.45, { skin: 255, bags: 255, teeth: 0, eyes: 0 }],
    ['the teeth', 0.5, 0.6, { skin: 0, bags: 0, teeth: 255, eyes: 0 }],
    ['outside the face', 0.1, 0.1, { skin: 0, bags: 0, teeth: 0, eyes: 0 }],
    ['below the chin', 0.5, 0.75, { skin: 0, bags: 0, teeth: 0, eyes: 0 }],
  ])('paints %s', (_, fx, fy, want) => {
    expect(sample(maskPlan([faceOf(facePoints())], W, H), fx, fy)).toEqual(want)
  })

  it('puts the eye bags of an upside-down face on the side away from its forehead', () => {
    const plan = maskPlan([faceOf(flipped(facePoints()))], W, H)
    expect(at(plan, 'bags', 0.43, 1 - 0.45)).toBe(255)
    expect(at(plan, 'bags', 0.43, 1 - 0.39)).toBe(0)
    expect(at(plan, 'skin', 0.5, 1 - 0.3)).toBe(255)
  })

  it('paints two faces into the same layers, softened after the widest eyes', () => {
    const small = facePoints().map(([x, y]) => [0.1 + x * 0.2, 0.1 + y * 0.2])
    const plan = maskPlan([faceOf(small, 0.06), faceOf(facePoints())], W, H)
    expect(at(plan, 'eyes', 0.1 + 0.43 * 0.2, 0.1 + 0.42 * 0.2)).toBe(255)
    expect(at(plan, 'eyes', 0.43, 0.42)).toBe(255)
    const c = 0.06 * W * 0.35 // eye width of the larger face
    expect(plan.base).toBeCloseTo(c, 9)
    expect(plan.radii.skin).toBeCloseTo(0.8 * c, 9)
    expect(plan.radii.bags).toBeCloseTo(0.6 * c, 9)
    expect(plan.radii.teeth).toBeCloseTo(0.15 * c, 9)
    expect(plan.radii.eyes).toBeCloseTo(0.12 * c, 9)
  })

  it('softens by at least 4 pixels of base', () => {
    const tiny = facePoints().map(([x, y]) => [x * 0.05, y * 0.05])
    expect(maskPlan([faceOf(tiny, 0.03)], W, H).base).toBe(MIN_SOFTEN)
  })
})

describe('softenSize', () => {
  it.each([
    [768, 512, 16, 48, 32],
    [768, 512, 0.5, 768, 512], // f is at least 1
    [768, 1, 10, 77, 1], // never 0 pixels
  ])('%i x %i by %s gives %i x %i', (W, H, t, w, h) => {
    expect(softenSize(W, H, t)).toEqual({ width: w, height: h })
  })
})

describe('composeMask', () => {
  it('lays skin, bags and teeth on the left half, eyes in the right half red, alpha 255', () => {
    const layer = (...reds) => Uint8ClampedArray.from(reds.flatMap((r) => [r, 0, 0, 255]))
    const out = composeMask({ skin: layer(10, 11), bags: layer(20, 21), teeth: layer(30, 31), eyes: layer(40, 41) }, 2, 1)
    expect(Array.from(out)).toEqual([10, 20, 30, 255, 11, 21, 31, 255, 40, 0, 0, 255, 41, 0, 0, 255])
  })
})
