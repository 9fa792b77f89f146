// Classifies a generated album of 5,000 photos with faces and, in the same
// run, times JSON.parse of the album's text: classification should cost less
// than reading the album it classifies (ratio below 1).
//
//   npm run bench:classify [-- photos=5000 rounds=15]

import { classify } from '../../src/logic/culling.js'
import { createStore } from '../../src/state/index.js'
import { arg, mulberry32 } from '../common.js'

const PHOTOS = arg('photos', 5000)
const ROUNDS = arg('rounds', 21)

const rnd = mulberry32(20260101)
// 32-bit float values written with at most 8 significant digits, as the album file has them
const f32 = (x) => Number(Math.fround(x).toPrecision(8))
const hex8 = (n) => (n >>> 0).toString(16).padStart(8, '0')

function makeAlbum(count) {
  const photos = []
  let t = 1_700_000_000_000
  let hi = 0
  let lo = 0
  for (let i = 0; i < count; i++) {
    const burst = rnd() < 0.6 // most photos follow the one before closely
    t += burst ? Math.floor(rnd() * 4000) : 60_000 + Math.floor(rnd() * 600_000)
    if (burst) {
      hi ^= 1 << Math.floor(rnd() * 32)
      lo ^= 1 << Math.floor(rnd() * 32)
    } else {
      hi = Math.floor(rnd() * 2 ** 32)
      lo = Math.floor(rnd() * 2 ** 32)
    }
    const r = rnd() // half the photos without faces, a few with three
    const nFaces = r < 0.5 ? 0 : r < 0.8 ? 1 : r < 0.95 ? 2 : 3
    const faces = []
    for (let k = 0; k < nFaces; k++) {
      faces.push({
        x: f32(rnd() * 0.8), y: f32(rnd() * 0.8), w: f32(0.02 + rnd() * 0.3), h: f32(0.02 + rnd() * 0.3),
        score: f32(0.45 + rnd() * 0.55), leftEar: f32(0.1 + rnd() * 0.25), rightEar: f32(0.1 + rnd() * 0.25),
        sharpness: f32(rnd() * 400),
        descriptor: Array.from({ length: 128 }, () => f32(rnd() * 0.4 - 0.2)),
        landmarks: Array.from({ length: 136 }, () => f32(rnd())),
      })
    }
    const name = `IMG_${String(i + 1).padStart(5, '0')}.jpg`
    const id = hex8(i * 2654435761) + hex8(i)
    photos.push({
      id, name, relPath: `dia1/${name}`, path: `/home/foto/casamento/dia1/${name}`, ext: 'jpg', isRaw: false,
      pairPath: null, size: 8_000_000 + i, mtime: t, width: 6000, height: 4000, capturedAt: t,
      exif: { camera: 'Camera X', lens: '35mm f/1.4', iso: 800, aperture: 1.4, shutter: '1/250', focal: 35 },
      thumb: `/home/foto/.cache/app/${id}_t.jpg`, preview: `/home/foto/.cache/app/${id}_p.jpg`,
      metrics: {
        sharpness: f32(5 + rnd() * 300), sharpnessGlobal: f32(5 + rnd() * 200), brightness: f32(0.05 + rnd() * 0.9),
        contrast: f32(rnd() * 0.3), highlights: f32(rnd() * rnd() * 0.2), shadows: f32(rnd() * rnd() * 0.5),
        hash: hex8(hi) + hex8(lo),
      },
      faces,
      user: rnd() < 0.1 ? { rating: 1 + Math.floor(rnd() * 5), pick: rnd() < 0.5 ? 1 : -1, color: null } : { rating: null, pick: null, color: null },
      edit: null, editedThumb: null, mask: null, error: null,
    })
  }
  return {
    id: 'a1b2c3d4e5f60718', name: 'casamento', path: '/home/foto/casamento', photoCount: count,
    createdAt: 1, updatedAt: 2, analyzedAt: 3, analysisMs: 4, cover: null, photos, cull: null,
  }
}

function median(xs) {
  const s = xs.slice().sort((a, b) => a - b)
  return s[s.length >> 1]
}

function time(fn) {
  fn() // warm-up
  const runs = []
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = process.hrtime.bigint()
    fn()
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6)
  }
  return median(runs)
}

const text = JSON.stringify(makeAlbum(PHOTOS))
const album = JSON.parse(text)
const keyFaces = album.photos.filter((p) => p.faces.length).slice(0, 3).map((p) => p.faces[0].descriptor)

const parseMs = time(() => JSON.parse(text))
const custom = time(() => classify(album.photos, { cull: null }))
const auto = time(() => classify(album.photos, { cull: { mode: 'auto', target: 0 } }))
const keyed = time(() => classify(album.photos, { cull: null, keyFaces }))

// The same classification as the screens read it: through the store's reactive photo records.
const store = createStore({ bridge: { listen: async () => () => {}, invoke: async () => null }, storage: null, document: null })
store.enterAlbum(album)
let flip = 0
const viaStore = time(() => {
  store.state.cull = { ...store.state.cull, target: ++flip } // any input change recomputes
  return store.ai
})

// A mark on one photo as the keys give it: the marks step alone runs again,
// then the grid's list of the photos shown.
let mark = 0
const viaMark = time(() => {
  store.setUser([album.photos[0].id], { rating: (++mark % 5) + 1 })
  return store.visible.length + store.ai.counts.selected
})

const groups = classify(album.photos).groups
const line = (label, ms) => console.log(`${label.padEnd(34)} ${ms.toFixed(2).padStart(8)} ms   ratio to JSON.parse ${(ms / parseMs).toFixed(3)}`)
console.log(`album: ${PHOTOS} photos, ${album.photos.reduce((n, p) => n + p.faces.length, 0)} faces, ${(text.length / 1e6).toFixed(1)} MB of JSON, ${groups.length} stacks; median of ${ROUNDS} rounds`)
line('JSON.parse of the album text', parseMs)
line('classify, custom mode', custom)
line('classify, automatic mode', auto)
line('classify, with 3 key faces', keyed)
line('classify through the store', viaStore)
line('a mark through the store + grid list', viaMark)
