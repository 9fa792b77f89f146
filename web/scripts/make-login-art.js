// Draws the sign-in screen's artwork into src/assets/login/ (committed):
//   mosaic/01.jpg … 28.jpg  sample "photos" of a shoot, 400 x 500 progressive JPEGs
//                           (drawn here, encoded by ImageMagick's `convert`)
//   olvo_logodark.png       the olvo wordmark for dark backgrounds, 1981 x 584 RGBA
//   olvo_logolight.png      the same for light backgrounds, 1068 x 315 RGBA
//   dravo_logodark.js       the Dravo logo animation (vector-animation JSON) for dark
//   dravo_logolight.js      backgrounds, and for light ones
// Run with `node scripts/make-login-art.js [mosaic|olvo|dravo]` (all three by default).
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { encodePng } from './png.js'

const OUT = new URL('../src/assets/login/', import.meta.url)
const only = process.argv[2]
const wanted = (part) => !only || only === part
mkdirSync(new URL('mosaic/', OUT), { recursive: true })

// ---- small maths -------------------------------------------------------------

function rng(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
const clamp = (v, lo = 0, hi = 1) => (v < lo ? lo : v > hi ? hi : v)
const mix = (a, b, t) => a + (b - a) * t
const mix3 = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)]
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0))
  return t * t * (3 - 2 * t)
}
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255)

function noise2(seed) {
  const r = rng(seed)
  const perm = Array.from({ length: 256 }, (_, i) => i)
  for (let i = 255; i > 0; i--) {
    const j = Math.floor(r() * (i + 1))
    ;[perm[i], perm[j]] = [perm[j], perm[i]]
  }
  const val = Array.from({ length: 256 }, () => r())
  const at = (x, y) => val[perm[(perm[x & 255] + y) & 255]]
  const n = (x, y) => {
    const xi = Math.floor(x), yi = Math.floor(y)
    const fx = x - xi, fy = y - yi
    const u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy)
    return mix(mix(at(xi, yi), at(xi + 1, yi), u), mix(at(xi, yi + 1), at(xi + 1, yi + 1), u), v)
  }
  return (x, y, octaves = 4) => {
    let s = 0, a = 0.5, f = 1, t = 0
    for (let o = 0; o < octaves; o++) {
      s += a * n(x * f, y * f)
      t += a
      a *= 0.5
      f *= 2.03
    }
    return s / t
  }
}

/** A ridge line: height (0 top … 1 bottom) for each x of the image. */
function ridge(r, n, w, base, amp, rough) {
  const off = r() * 100
  return Float32Array.from({ length: w }, (_, x) => base - amp * (n(x / w * rough + off, off, 5) - 0.35) * 2)
}

// ---- the scenes (colour per pixel, linear-ish 0..1) ---------------------------

const W = 400
const H = 500

const PALETTES = [
  { top: '#1d2b53', horizon: '#ff9e6b', sun: '#ffd9a0', land: '#2b2233' }, // dusk
  { top: '#5b8fd6', horizon: '#d7ecff', sun: '#fff6dd', land: '#33513f' }, // noon
  { top: '#2a1b3d', horizon: '#e96d71', sun: '#ffc38a', land: '#1d1a2b' }, // late sunset
  { top: '#8fb7d9', horizon: '#f7e3c6', sun: '#fff1cf', land: '#6b5a4a' }, // morning haze
]

function sky(p, y, sunX, sunY, x) {
  const t = clamp(y / (H * 0.62))
  let c = mix3(hex(p.top), hex(p.horizon), Math.pow(t, 1.3))
  const d = Math.hypot(x - sunX, y - sunY)
  const glow = Math.exp(-d / 90) * 0.55
  c = mix3(c, hex(p.sun), clamp(glow))
  if (d < 26) c = mix3(c, hex(p.sun), smooth(26, 23, d))
  return c
}

function mountains(seed, lake) {
  const r = rng(seed), n = noise2(seed)
  const p = PALETTES[seed % PALETTES.length]
  const sunX = 80 + r() * 240, sunY = 170 + r() * 90
  const horizon = lake ? 330 : H
  const ridges = [0, 1, 2, 3].map((i) => ({
    y: ridge(r, n, W, 230 + i * 45 + r() * 20, 60 - i * 10, 2.2 + i * 1.4),
    haze: 0.72 - i * 0.22,
  }))
  const water = hex(p.top)
  return (x, y) => {
    if (lake && y >= horizon) {
      const my = horizon - (y - horizon) * 0.9 - 2
      const rip = Math.sin(y * 0.9 + n(x / 30, y / 4) * 6) * 2.5
      const c = mountainsAt(x + rip, Math.max(0, my))
      const depth = (y - horizon) / (H - horizon)
      return mix3(mix3(c, water, 0.25), [0.02, 0.03, 0.05], depth * 0.55)
    }
    return mountainsAt(x, y)
  }
  function mountainsAt(x, y) {
    const xi = clamp(Math.round(x), 0, W - 1)
    let c = sky(p, y, sunX, sunY, x)
    const cloud = n(x / 140, y / 40, 4)
    if (y < 250) c = mix3(c, mix3(hex(p.horizon), [1, 1, 1], 0.4), smooth(0.55, 0.8, cloud) * 0.35)
    for (const rd of ridges) {
      if (y >= rd.y[xi]) {
        const shade = n(x / 25, y / 25, 3) * 0.25
        const land = mix3(hex(p.land), [0, 0, 0], shade)
        c = mix3(land, hex(p.horizon), rd.haze * (1 - smooth(0, 140, y - rd.y[xi]) * 0.4))
      }
    }
    return c
  }
}

function sea(seed) {
  const r = rng(seed), n = noise2(seed)
  const p = PALETTES[(seed + 1) % PALETTES.length]
  const horizon = 200 + r() * 60, sunX = 60 + r() * 280, shore = 390 + r() * 50
  const sand = mix3(hex('#d8b98c'), hex(p.horizon), 0.25)
  return (x, y) => {
    if (y < horizon) return sky(p, y, sunX, horizon - 40, x)
    const shoreY = shore + (n(x / 90, 3, 3) - 0.5) * 40
    if (y > shoreY) {
      const wet = smooth(shoreY + 18, shoreY, y)
      return mix3(mix3(sand, [0.2, 0.15, 0.1], n(x / 6, y / 6, 2) * 0.2), [0.45, 0.5, 0.55], wet * 0.5)
    }
    const t = (y - horizon) / (shoreY - horizon)
    let c = mix3(mix3(hex(p.top), hex('#0b4d66'), 0.5), hex('#1c7c8c'), t)
    const wave = n(x / 60, y / (3 + t * 10), 4)
    c = mix3(c, [0.95, 0.97, 1], smooth(0.62, 0.75, wave) * 0.35)
    const glint = Math.exp(-Math.abs(x - sunX) / (20 + t * 60)) * (1 - t) * smooth(0.5, 0.7, wave)
    c = mix3(c, hex(p.sun), clamp(glint))
    if (y > shoreY - 10) c = mix3(c, [1, 1, 1], smooth(shoreY - 10, shoreY - 2, y) * 0.7)
    return c
  }
}

function forest(seed) {
  const r = rng(seed), n = noise2(seed)
  const fog = [hex('#c9d3cf'), hex('#d9cdb8'), hex('#aebccc'), hex('#cfd8c4')][seed % 4]
  const rows = [0, 1, 2, 3].map((i) => ({
    trees: Array.from({ length: 7 + i * 3 }, () => ({ x: r() * W, w: 26 + r() * 26 + i * 10, top: 90 + i * 60 + r() * 60 })),
    dark: [0.16 - i * 0.03, 0.22 - i * 0.04, 0.18 - i * 0.035],
    amount: 0.75 - i * 0.22,
  }))
  return (x, y) => {
    let c = mix3(mix3(fog, [1, 1, 1], 0.35), fog, y / H)
    for (const row of rows) {
      for (const t of row.trees) {
        const dy = y - t.top
        if (dy < 0) continue
        const half = (dy / 2.6) * (0.85 + 0.3 * n(y / 8, t.x, 2))
        const inTree = Math.abs(x - t.x) < Math.min(half, t.w)
        const trunk = Math.abs(x - t.x) < 2 + t.w * 0.05
        if (inTree || trunk) c = mix3(row.dark, fog, row.amount * (1 - smooth(0, 300, dy) * 0.3))
      }
    }
    const ground = smooth(430, 500, y)
    return mix3(c, [0.12, 0.14, 0.1], ground * 0.7)
  }
}

function bokeh(seed) {
  const r = rng(seed)
  const warm = seed % 2 === 0
  const bg = warm ? [hex('#1a0f14'), hex('#3b2020')] : [hex('#0c1420'), hex('#1b2a3b')]
  const lights = Array.from({ length: 34 }, () => ({
    x: r() * W, y: r() * H * 0.85, rad: 14 + r() * 38,
    c: warm ? mix3(hex('#ffb86b'), hex('#ff6f61'), r()) : mix3(hex('#7fd1ff'), hex('#c49bff'), r()),
    a: 0.18 + r() * 0.35,
  }))
  // a few blossoms in front of the lights
  const petals = warm ? [hex('#f6d7dc'), hex('#ffffff')] : [hex('#f3f0ff'), hex('#dfe9ff')]
  const flowers = Array.from({ length: 3 }, (_, i) => ({
    x: 110 + i * 95 + r() * 40, y: 300 + r() * 120, R: 46 + r() * 26, turn: r() * 6, n: 5 + (i % 2),
  }))
  return (x, y) => {
    let c = mix3(bg[0], bg[1], smooth(0, H, y + (x - W / 2) * 0.3))
    for (const l of lights) {
      const d = Math.hypot(x - l.x, y - l.y)
      if (d < l.rad) c = mix3(c, l.c, l.a * smooth(l.rad, l.rad - 3, d) * (0.75 + 0.25 * (d / l.rad)))
    }
    for (const f of flowers) if (Math.abs(x - f.x) < 2.2 && y > f.y) c = mix3(c, hex('#3f5a36'), 0.9) // stems
    for (const f of flowers) {
      const dx = x - f.x, dy = y - f.y, d = Math.hypot(dx, dy)
      const edge = f.R * (0.55 + 0.45 * Math.abs(Math.cos((f.n / 2) * Math.atan2(dy, dx) + f.turn)))
      if (d < edge) {
        const petal = mix3(petals[0], petals[1], d / edge)
        c = mix3(c, mix3(petal, [0.1, 0.05, 0.08], (1 - d / edge) * 0.25), smooth(edge, edge - 2, d))
      }
      if (d < f.R * 0.18) c = mix3(hex('#f2b632'), hex('#a8641c'), d / (f.R * 0.18))
    }
    return c
  }
}

function dunes(seed) {
  const r = rng(seed), n = noise2(seed)
  const p = PALETTES[(seed + 2) % PALETTES.length]
  const sunX = r() * W
  const layers = [0, 1, 2].map((i) => ({ y: 250 + i * 70 + r() * 20, f: 0.008 + r() * 0.01, ph: r() * 6, amp: 30 + i * 14 }))
  const sand = hex('#d9a066'), shadow = hex('#6e3b2a')
  return (x, y) => {
    let c = sky(p, y, sunX, 160, x)
    for (const [i, l] of layers.entries()) {
      const crest = l.y + Math.sin(x * l.f + l.ph) * l.amp + (n(x / 80, i, 3) - 0.5) * 20
      if (y >= crest) {
        const slope = Math.cos(x * l.f + l.ph)
        const lit = clamp(0.5 + slope * 0.6 + (n(x / 12, y / 40, 2) - 0.5) * 0.2)
        c = mix3(mix3(shadow, sand, lit), hex(p.horizon), 0.35 - i * 0.12)
      }
    }
    return c
  }
}

function city(seed) {
  const r = rng(seed)
  const horizon = 360 + r() * 40
  const blocks = []
  for (let x = -10; x < W; ) {
    const w = 24 + r() * 46
    blocks.push({ x, w, top: horizon - 60 - r() * 220, lit: 0.06 + r() * 0.22, tone: 0.03 + r() * 0.06, seed: Math.floor(r() * 1e9) })
    x += w + 2
  }
  const glow = seed % 2 ? hex('#ff8a5b') : hex('#6f7bff')
  const lit = (b, x, y) => {
    const wx = Math.floor((x - b.x - 4) / 9), wy = Math.floor((y - b.top - 6) / 12)
    const lx = (x - b.x - 4) % 9, ly = (y - b.top - 6) % 12
    if (x - b.x < 4 || x > b.x + b.w - 4 || y - b.top < 6 || lx < 4 || ly < 6) return false
    return rng(b.seed + wx * 131 + wy * 7919)() < b.lit
  }
  const buildingAt = (x, y) => {
    for (const b of blocks) {
      if (x >= b.x && x < b.x + b.w && y >= b.top) return lit(b, x, y) ? hex('#ffd27a') : [b.tone, b.tone * 1.05, b.tone * 1.4]
    }
    return null
  }
  return (x, y) => {
    const skyC = mix3(hex('#05060d'), mix3(hex('#1a1840'), glow, 0.35), smooth(0, horizon, y))
    if (y < horizon) return buildingAt(x, y) ?? skyC
    const my = horizon - (y - horizon) - 1
    const wob = Math.sin(y * 0.7) * 2
    const c = buildingAt(x + wob, my) ?? skyC
    return mix3(c, hex('#04050a'), 0.35 + 0.5 * ((y - horizon) / (H - horizon)))
  }
}

const SCENES = [
  (s) => mountains(s, false),
  (s) => mountains(s, true),
  sea,
  forest,
  bokeh,
  dunes,
  city,
]

function photo(index) {
  const seed = 1009 * (index + 1)
  const scene = SCENES[index % SCENES.length](seed)
  const grain = rng(seed ^ 0x5bd1e995)
  const rgb = Buffer.alloc(W * H * 3)
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const c = scene(x + 0.5, y + 0.5)
      const vx = (x - W / 2) / (W / 2), vy = (y - H / 2) / (H / 2)
      const vig = 1 - 0.28 * smooth(0.4, 1.5, vx * vx + vy * vy)
      const g = (grain() - 0.5) * 0.035
      const o = (y * W + x) * 3
      for (let k = 0; k < 3; k++) {
        const v = clamp(c[k] * vig + g)
        rgb[o + k] = Math.round(255 * Math.pow(v, 0.95))
      }
    }
  }
  return rgb
}

for (let i = 0; wanted('mosaic') && i < 28; i++) {
  const name = String(i + 1).padStart(2, '0') + '.jpg'
  const jpeg = execFileSync(
    'convert',
    ['-size', `${W}x${H}`, '-depth', '8', 'rgb:-', '-sampling-factor', '2x2', '-interlace', 'JPEG', '-quality', '74', '-strip', 'jpg:-'],
    { input: photo(i), maxBuffer: 1 << 24 },
  )
  writeFileSync(new URL('mosaic/' + name, OUT), jpeg)
}

// ---- the olvo wordmark ------------------------------------------------------------

// Shapes in units of the image height: rings and capsules (round-capped segments).
const ring = (cx, cy, r, w) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) - w / 2
const capsule = (ax, ay, bx, by, w) => (x, y) => {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay
  const h = clamp((px * dx + py * dy) / (dx * dx + dy * dy))
  return Math.hypot(px - dx * h, py - dy * h) - w / 2
}
const disc = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r

function olvoShapes(aspect) {
  const w = 0.17, r = 0.3, base = 0.92, mid = base - r - w / 2
  const parts = []
  let x = 0
  const o = () => {
    parts.push({ d: ring(x + r + w / 2, mid, r, w), accent: false })
    x += 2 * r + w
  }
  o()
  x += 0.1
  parts.push({ d: capsule(x + w / 2, 0.1, x + w / 2, base - w / 2, w), accent: false })
  x += w + 0.1
  const vTop = mid - r, vw = 0.62
  parts.push({ d: capsule(x + w / 2, vTop, x + vw / 2, base - w / 2, w), accent: false })
  parts.push({ d: capsule(x + vw - w / 2, vTop, x + vw / 2, base - w / 2, w), accent: false })
  x += vw + 0.1
  o()
  // the accent: a small sun over the last letter
  parts.push({ d: disc(x - r - w / 2 + 0.36, 0.16, 0.085), accent: true })
  const shift = (aspect - x) / 2
  return parts.map((p) => ({ ...p, d: ((f) => (px, py) => f(px - shift, py))(p.d) }))
}

function olvoLogo(width, height, ink) {
  const shapes = olvoShapes(width / height)
  const accent = [255, 122, 26]
  const rgba = Buffer.alloc(width * height * 4)
  const px = 1 / height
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const u = (x + 0.5) / height, v = (y + 0.5) / height
      let cover = 0, col = ink
      for (const s of shapes) {
        const a = clamp(0.5 - s.d(u, v) / px)
        if (a > cover) {
          cover = a
          col = s.accent ? accent : ink
        }
      }
      const o = (y * width + x) * 4
      rgba[o] = col[0]
      rgba[o + 1] = col[1]
      rgba[o + 2] = col[2]
      rgba[o + 3] = Math.round(cover * 255)
    }
  }
  return encodePng(width, height, rgba)
}

if (wanted('olvo')) writeFileSync(new URL('olvo_logodark.png', OUT), olvoLogo(1981, 584, [246, 246, 248]))
if (wanted('olvo')) writeFileSync(new URL('olvo_logolight.png', OUT), olvoLogo(1068, 315, [21, 22, 26]))

// ---- the Dravo logo animation --------------------------------------------------------

// A square frame whose logo fills the band x 0.073…0.925, y 0.306…0.697.
const F = 512
const BAND = { x: 0.073 * F, y: 0.306 * F, w: 0.852 * F, h: 0.391 * F }
const K = 0.5523 // Bézier circle constant
const round2 = (v) => Math.round(v * 100) / 100

function ellipsePath(cx, cy, rx, ry, start = 'top') {
  // clockwise from the top (or from the right), four cubic segments
  const pts = [[cx, cy - ry], [cx + rx, cy], [cx, cy + ry], [cx - rx, cy]]
  const tan = [[rx * K, 0], [0, ry * K], [-rx * K, 0], [0, -ry * K]]
  const s = start === 'right' ? 1 : 0
  const order = [0, 1, 2, 3].map((i) => (i + s) % 4)
  return {
    v: order.map((i) => pts[i]),
    i: order.map((i) => tan[i].map((t) => -t)),
    o: order.map((i) => tan[i]),
    c: true,
  }
}
const line = (...pts) => ({ v: pts, i: pts.map(() => [0, 0]), o: pts.map(() => [0, 0]), c: false })

// The wordmark "dravo" in a box 100 units high (the ascender's top at 0, the
// baseline's outer edge at 100), stroke 15; the "o" is a lens: a ring in the
// accent colour with a dot in its middle.
function dravoWordmark() {
  const sw = 15, rx = 19, ry = 24, base = 100 - sw / 2, mid = base - ry, xTop = mid - ry
  const ink = []
  let x = sw / 2
  // d
  ink.push([ellipsePath(x + rx, mid, rx, ry, 'right'), line([x + 2 * rx, sw / 2], [x + 2 * rx, base])])
  x += 2 * rx + sw + 9
  // r
  ink.push([line([x, xTop], [x, base]), { v: [[x, xTop + 20], [x + 24, xTop]], i: [[0, 0], [-12, 0]], o: [[5, -13], [0, 0]], c: false }])
  x += 24 + sw + 7
  // a
  ink.push([ellipsePath(x + rx, mid, rx, ry, 'right'), line([x + 2 * rx, xTop], [x + 2 * rx, base])])
  x += 2 * rx + sw + 9
  // v
  ink.push([line([x, xTop], [x + 19, base], [x + 38, xTop])])
  x += 38 + sw + 9
  const lens = { cx: x + rx + 2, cy: mid, rx: rx + 2, ry }
  x += 2 * lens.rx + sw / 2
  return { ink, lens, width: x, sw }
}

function dravoAnimation(ink, accent, ring) {
  const { ink: letters, lens, width, sw } = dravoWordmark()
  const scale = Math.min(BAND.w / width, BAND.h / 100)
  const ox = BAND.x + (BAND.w - width * scale) / 2
  const oy = BAND.y + (BAND.h - 100 * scale) / 2
  const T = (x, y) => [round2(ox + x * scale), round2(oy + y * scale)]
  const tp = (path) => ({
    ...path,
    v: path.v.map(([x, y]) => T(x, y)),
    i: path.i.map(([x, y]) => [round2(x * scale), round2(y * scale)]),
    o: path.o.map(([x, y]) => [round2(x * scale), round2(y * scale)]),
  })
  const ease = { i: { x: [0.22], y: [1] }, o: { x: [0.55], y: [0] } }
  const key = (t0, t1, a, b) => ({ a: 1, k: [{ t: t0, s: [a], ...ease }, { t: t1, s: [b] }] })
  const stroke = (c) => ({ ty: 'st', c: { a: 0, k: [...c, 1] }, o: { a: 0, k: 100 }, w: { a: 0, k: round2(sw * scale) }, lc: 2, lj: 2, ml: 4 })
  const trim = (t0, t1) => ({ ty: 'tm', s: { a: 0, k: 0 }, e: key(t0, t1, 0, 100), o: { a: 0, k: 0 }, m: 1 })
  const tr = () => ({ ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } })
  const group = (name, paths, extra) => ({
    ty: 'gr',
    nm: name,
    it: [...paths.map((p) => ({ ty: 'sh', ks: { a: 0, k: tp(p) } })), ...extra, tr()],
  })
  const layer = (ind, name, shapes) => ({
    ddd: 0, ind, ty: 4, nm: name, sr: 1, ao: 0, ip: 0, op: 84, st: 0, bm: 0,
    ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [0, 0, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
    shapes,
  })
  const names = ['d', 'r', 'a', 'v']
  const inkGroups = letters.map((paths, i) => group(names[i], paths, [stroke(ink), trim(i * 7, 30 + i * 7)]))
  const [cx, cy] = T(lens.cx, lens.cy)
  const d = round2(13 * scale)
  const dot = {
    ty: 'gr', nm: 'dot',
    it: [
      { ty: 'el', p: { a: 0, k: [cx, cy] }, s: { a: 0, k: [d, d] } },
      { ty: 'fl', c: { a: 0, k: [...accent, 1] }, o: { a: 0, k: 100 }, r: 1 },
      {
        ty: 'tr', p: { a: 0, k: [cx, cy] }, a: { a: 0, k: [cx, cy] },
        s: { a: 1, k: [{ t: 44, s: [0, 0], i: { x: [0.3, 0.3], y: [1.7, 1.7] }, o: { x: [0.5, 0.5], y: [0, 0] } }, { t: 62, s: [100, 100] }] },
        r: { a: 0, k: 0 }, o: { a: 0, k: 100 },
      },
    ],
  }
  return {
    v: '5.7.4', fr: 60, ip: 0, op: 84, w: F, h: F, nm: 'Dravo', ddd: 0, assets: [],
    layers: [
      layer(1, 'letters', inkGroups),
      layer(2, 'lens', [group('ring', [ellipsePath(lens.cx, lens.cy, lens.rx, lens.ry)], [stroke(ring), trim(26, 56)]), dot]),
    ],
  }
}

const module = (data) =>
  '// The Dravo logo animation, drawn by scripts/make-login-art.js.\nexport default ' + JSON.stringify(data) + '\n'
const unit = (h) => hex(h).map(round2)
if (wanted('dravo')) writeFileSync(new URL('dravo_logodark.js', OUT), module(dravoAnimation(unit('#f4f5f7'), unit('#ff7a3d'), unit('#6f8cff'))))
if (wanted('dravo')) writeFileSync(new URL('dravo_logolight.js', OUT), module(dravoAnimation(unit('#14161b'), unit('#f0621f'), unit('#3f5fe0'))))
