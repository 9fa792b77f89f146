// What the face phase computes around the networks: the face records with
// their eye openness, sharpness and rounded numbers, and which faces are kept.

/** Faces kept per photo, largest boxes first. */
export const MAX_FACES = 8
/** Detector input size: precise finds smaller faces. */
export const inputSize = (precise) => (precise ? 608 : 416)
/** Faces the detector scores lower are dropped. */
export const SCORE_THRESHOLD = 0.45
/** Side of the square crop on which a face's sharpness is measured. */
export const SHARP_SIZE = 160
export const LANDMARK_COUNT = 68

/**
 * x rounded to the given number of decimals, halves away from zero. The
 * rounding is decimal: it works on the number as written (1.005 gives 1.01),
 * not on its binary neighbour. Values that are not finite become 0, since a
 * stored face holds numbers only.
 */
export function roundTo(x, digits) {
  if (!Number.isFinite(x)) return 0
  const mag = Math.abs(x)
  const text = mag.toString()
  if (text.includes('e')) {
    // Below 1e-6 (never 0.5 units of a kept decimal here) or beyond 1e21.
    if (mag < 1) return digits >= 6 ? Math.sign(x) * Number(mag.toFixed(digits)) : 0
    return x
  }
  const [whole, frac = ''] = text.split('.')
  if (frac.length <= digits) return x
  const up = frac.charCodeAt(digits) >= 53 // '5' or more: at or past the half
  const units = Number(whole + frac.slice(0, digits)) + (up ? 1 : 0)
  const r = units / 10 ** digits
  return r === 0 ? 0 : x < 0 ? -r : r
}

const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y)

/**
 * Eye aspect ratio of six eye points (corner, two upper lid points, corner,
 * two lower lid points): (|p1 - p5| + |p2 - p4|) / (2 |p0 - p3|), the
 * denominator counting as 1 when it is 0.
 */
export function eyeAspect(p) {
  const den = 2 * dist(p[0], p[3])
  return (dist(p[1], p[5]) + dist(p[2], p[4])) / (den === 0 ? 1 : den)
}

/**
 * Sharpness of a face crop: the variance of the 4-neighbour Laplacian of the
 * grey values (0.299 R + 0.587 G + 0.114 B, 0 to 255) over the pixels off the
 * border. rgba holds width x height pixels of 4 bytes.
 */
export function laplacianVariance(rgba, width, height) {
  if (width < 3 || height < 3) return 0
  const grey = new Float64Array(width * height)
  for (let i = 0, j = 0; i < grey.length; i++, j += 4) {
    grey[i] = 0.299 * rgba[j] + 0.587 * rgba[j + 1] + 0.114 * rgba[j + 2]
  }
  let sum = 0
  let sumSq = 0
  for (let y = 1; y < height - 1; y++) {
    const row = y * width
    for (let x = 1; x < width - 1; x++) {
      const i = row + x
      const l = grey[i - 1] + grey[i + 1] + grey[i - width] + grey[i + width] - 4 * grey[i]
      sum += l
      sumSq += l * l
    }
  }
  const n = (width - 2) * (height - 2)
  const mean = sum / n
  return sumSq / n - mean * mean
}

/**
 * The faces to keep of a detection: at most MAX_FACES, largest box area
 * first; equal areas keep the detector's order.
 */
export function largestFaces(detections, max = MAX_FACES) {
  return detections
    .map((d, i) => ({ d, i, area: d.box.width * d.box.height }))
    .sort((a, b) => b.area - a.area || a.i - b.i)
    .slice(0, max)
    .map((e) => e.d)
}

/**
 * The stored face record of one detection on an image of width x height
 * pixels. A detection is {score, box: {x, y, width, height}, points (68 {x, y}
 * in pixels), descriptor (128 numbers)}; sharpness is faceSharpness's value.
 */
export function faceRecord(detection, width, height, sharpness) {
  const { box, points = [], descriptor = [] } = detection
  const full = points.length === LANDMARK_COUNT
  const landmarks = []
  if (full) {
    for (const p of points) landmarks.push(roundTo(p.x / width, 4), roundTo(p.y / height, 4))
  }
  return {
    x: box.x / width,
    y: box.y / height,
    w: box.width / width,
    h: box.height / height,
    score: roundTo(detection.score, 3),
    leftEar: full ? roundTo(eyeAspect(points.slice(36, 42)), 4) : 0,
    rightEar: full ? roundTo(eyeAspect(points.slice(42, 48)), 4) : 0,
    sharpness: roundTo(sharpness, 2),
    descriptor: Array.from(descriptor, (v) => roundTo(v, 4)),
    landmarks,
  }
}
