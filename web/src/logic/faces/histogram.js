// The colour histogram of the active photo's thumbnail.

/** Longest side the histogram reads. */
export const HISTOGRAM_EDGE = 320
export const BINS = 64

/** Size of the canvas a histogram reads an image of width x height at. */
export function histogramSize(width, height) {
  const scale = Math.min(1, HISTOGRAM_EDGE / Math.max(width, height, 1))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}

/**
 * {r, g, b}: 64 bins a channel (value / 4, rounded down), every bin divided by
 * the largest bin of all three channels (by 1 when all are 0).
 */
export function histogramBins(rgba) {
  const r = new Array(BINS).fill(0)
  const g = new Array(BINS).fill(0)
  const b = new Array(BINS).fill(0)
  for (let i = 0; i < rgba.length; i += 4) {
    r[rgba[i] >> 2]++
    g[rgba[i + 1] >> 2]++
    b[rgba[i + 2] >> 2]++
  }
  const top = Math.max(...r, ...g, ...b) || 1
  const norm = (bins) => bins.map((v) => v / top)
  return { r: norm(r), g: norm(g), b: norm(b) }
}
