// Geometry of the retouch mask: its size, the shapes painted on its four
// layers from the faces' 68 landmarks, the softening and the composition of
// the layers into the mask's pixels. Drawing itself is the mask builder's.
//
// The mask is 2W x H pixels: the left half holds skin (red), eye bags (green)
// and teeth (blue), the right half the eyes (red); each half covers the whole
// photo.

/** Pixels on the longer side of each half. */
export const EDGE = 768
/** Faces narrower than this (fraction of the photo's width) get no mask. */
export const MIN_MASK_FACE = 0.03
export const LANDMARK_VALUES = 136
/** Least softening base, in pixels. */
export const MIN_SOFTEN = 4
export const LAYERS = Object.freeze(['skin', 'bags', 'teeth', 'eyes'])
/** Softening radius of each layer as a share of the base. */
export const SOFTEN = Object.freeze({ skin: 0.8, bags: 0.6, teeth: 0.15, eyes: 0.12 })

/**
 * Size of one half: 768 on the longer side, the photo's proportions. A photo
 * whose width or height is missing or 0 counts as 3:2 landscape, so a half is
 * never 0 pixels high or wide.
 */
export function maskSize(photo) {
  const w = photo?.width
  const h = photo?.height
  const known = w > 0 && h > 0 && Number.isFinite(w) && Number.isFinite(h)
  const r = known ? w / h : 3 / 2
  if (r >= 1) return { W: EDGE, H: Math.max(1, Math.round(EDGE / r)) }
  return { W: Math.max(1, Math.round(EDGE * r)), H: EDGE }
}

const hasAll = (face) => Array.isArray(face?.landmarks) && face.landmarks.length === LANDMARK_VALUES

/** Whether some face of the photo carries all 68 landmark points. */
export const hasLandmarks = (photo) => (photo?.faces ?? []).some(hasAll)

/** The faces a mask is painted from: all 68 points and w at least 0.03. */
export const maskFaces = (photo) => (photo?.faces ?? []).filter((f) => hasAll(f) && f.w >= MIN_MASK_FACE)

/** Whether a photo has a face wide enough for a mask. */
export const hasMaskableFace = (photo) => (photo?.faces ?? []).some((f) => f.w >= MIN_MASK_FACE)

const sub = (a, b) => ({ x: a.x - b.x, y: a.y - b.y })
const along = (p, v, k) => ({ x: p.x + v.x * k, y: p.y + v.y * k })
const len = (v) => Math.hypot(v.x, v.y)
const unit = (v, fallback) => {
  const l = len(v)
  return l > 0 ? { x: v.x / l, y: v.y / l } : fallback
}

function scaled(points, k) {
  let cx = 0
  let cy = 0
  for (const p of points) {
    cx += p.x
    cy += p.y
  }
  cx /= points.length
  cy /= points.length
  return points.map((p) => ({ x: cx + (p.x - cx) * k, y: cy + (p.y - cy) * k }))
}

const range = (pts, from, to) => pts.slice(from, to + 1)

/**
 * The shapes of the mask's four layers for the given faces (each with 136
 * landmark fractions) on a half of W x H pixels, and the softening radius of
 * each layer. A shape is {fill: 255 | 0, points} (a closed polygon filled
 * with the non-zero rule) or {stroke: 0, width, points} (an open line with
 * round caps), points in pixels, painted in list order.
 */
export function maskPlan(faces, W, H) {
  const layers = { skin: [], bags: [], teeth: [], eyes: [] }
  let c = MIN_SOFTEN
  const px = (points) => points.map((p) => [p.x * W, p.y * H])
  for (const face of faces) {
    const lm = face.landmarks
    const pts = []
    for (let i = 0; i < LANDMARK_VALUES; i += 2) pts.push({ x: lm[i], y: lm[i + 1] })

    // Up the face, from the chin to the top of the nose bridge.
    const up = sub(pts[27], pts[8])
    const B = len(up)
    const M = unit(up, { x: 0, y: -1 })
    const brows = range(pts, 17, 26).reverse().map((p) => along(p, M, 0.38 * B))
    const U = len(sub(pts[39], pts[36]))
    c = Math.max(c, U * W * 0.35)

    layers.skin.push({ fill: 255, points: px([...range(pts, 0, 16), ...brows]) })
    layers.skin.push({ fill: 0, points: px(scaled(range(pts, 36, 41), 1.9)) })
    layers.skin.push({ fill: 0, points: px(scaled(range(pts, 42, 47), 1.9)) })
    layers.skin.push({ fill: 0, points: px(scaled(range(pts, 48, 59), 1.2)) })
    const brow = U * W * 0.45
    layers.skin.push({ stroke: 0, width: brow, points: px(range(pts, 17, 21)) })
    layers.skin.push({ stroke: 0, width: brow, points: px(range(pts, 22, 26)) })

    for (const [a, b, e, d] of [[36, 41, 40, 39], [42, 47, 46, 45]]) {
      const Hd = unit(sub(pts[d], pts[a]), { x: 1, y: 0 })
      let F = { x: -Hd.y, y: Hd.x }
      if (F.x * M.x + F.y * M.y > 0) F = { x: -F.x, y: -F.y } // away from the forehead
      const R = len(sub(pts[d], pts[a]))
      const lid = [pts[a], pts[b], pts[e], pts[d]].map((p) => along(p, F, 0.12 * R))
      const band = [
        along(pts[d], F, 0.45 * R),
        along(pts[e], F, 0.62 * R),
        along(pts[b], F, 0.62 * R),
        along(pts[a], F, 0.45 * R),
      ]
      layers.bags.push({ fill: 255, points: px([...lid, ...band]) })
    }

    layers.teeth.push({ fill: 255, points: px(range(pts, 60, 67)) })
    layers.eyes.push({ fill: 255, points: px(scaled(range(pts, 36, 41), 1.15)) })
    layers.eyes.push({ fill: 255, points: px(scaled(range(pts, 42, 47), 1.15)) })
  }
  const radii = {}
  for (const k of LAYERS) radii[k] = SOFTEN[k] * c
  return { layers, radii, base: c }
}

/** The small canvas a layer is softened through: W / f by H / f, f = max(1, t). */
export function softenSize(W, H, t) {
  const f = Math.max(1, t)
  return { width: Math.max(1, Math.round(W / f)), height: Math.max(1, Math.round(H / f)) }
}

/**
 * The mask's RGBA pixels (2W x H) from the four softened layers (RGBA of
 * W x H each, their red channel read): left half skin, bags, teeth; right half
 * eyes in red; alpha 255 everywhere.
 */
export function composeMask({ skin, bags, teeth, eyes }, W, H) {
  const out = new Uint8ClampedArray(2 * W * H * 4)
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4
      const l = (y * 2 * W + x) * 4
      const r = l + W * 4
      out[l] = skin[i]
      out[l + 1] = bags[i]
      out[l + 2] = teeth[i]
      out[l + 3] = 255
      out[r] = eyes[i]
      out[r + 3] = 255
    }
  }
  return out
}
