// Draws the application's mark as a 32 x 32 RGBA PNG (public/favicon.png):
// a white rounded square with orange viewfinder corners at the top left,
// bottom left and bottom right, an orange four-pointed sparkle at the top
// right and a purple aperture disc in the middle.
// Run with `node scripts/make-icon.js`; the result is committed.
import { writeFileSync } from 'node:fs'
import { encodePng } from './png.js'

const SIZE = 32
const SS = 8 // samples per pixel side
const WHITE = [255, 255, 255]
const ORANGE = [255, 122, 26]
const PURPLE = [124, 77, 255]
const VIOLET = [196, 176, 255]

function roundedSquare(x, y) {
  const r = 7, lo = 0.5, hi = SIZE - 0.5
  const cx = Math.min(Math.max(x, lo + r), hi - r)
  const cy = Math.min(Math.max(y, lo + r), hi - r)
  return x >= lo && x <= hi && y >= lo && y <= hi && (x - cx) ** 2 + (y - cy) ** 2 <= r * r
}

function corner(x, y) {
  // L-shaped brackets 7 px long, 2 px thick, 4 px in from the edges
  const t = 2, len = 7, m = 4
  const inL = (u, v) => (u >= 0 && u < len && v >= 0 && v < t) || (v >= 0 && v < len && u >= 0 && u < t)
  return inL(x - m, y - m) || inL(x - m, SIZE - m - y) || inL(SIZE - m - x, SIZE - m - y)
}

function sparkle(x, y) {
  const cx = 24.5, cy = 7.5, r = 5
  const dx = Math.abs(x - cx), dy = Math.abs(y - cy)
  // a four-pointed star: |dx|^0.5 + |dy|^0.5 <= r^0.5
  return Math.sqrt(dx) + Math.sqrt(dy) <= Math.sqrt(r)
}

function aperture(x, y) {
  const d = Math.hypot(x - 16, y - 16)
  if (d > 6.5) return null
  if (d < 2.2) return VIOLET
  return PURPLE
}

function colourAt(x, y) {
  if (!roundedSquare(x, y)) return null
  const a = aperture(x, y)
  if (a) return a
  if (corner(x, y) || sparkle(x, y)) return ORANGE
  return WHITE
}

const rgba = Buffer.alloc(SIZE * SIZE * 4)
for (let py = 0; py < SIZE; py++) {
  for (let px = 0; px < SIZE; px++) {
    let r = 0, g = 0, b = 0, n = 0
    for (let sy = 0; sy < SS; sy++) {
      for (let sx = 0; sx < SS; sx++) {
        const c = colourAt(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
        if (!c) continue
        r += c[0]; g += c[1]; b += c[2]; n++
      }
    }
    const o = (py * SIZE + px) * 4
    if (n) {
      rgba[o] = Math.round(r / n)
      rgba[o + 1] = Math.round(g / n)
      rgba[o + 2] = Math.round(b / n)
    }
    rgba[o + 3] = Math.round((255 * n) / (SS * SS))
  }
}

const png = encodePng(SIZE, SIZE, rgba)
writeFileSync(new URL('../public/favicon.png', import.meta.url), png)
