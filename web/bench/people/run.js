// Groups the faces of a generated album of 5,000 photos into people and, in
// the same run, classifies the same album: the store recomputes both when
// the album's faces change, so grouping should cost no more than the
// classification (ratio at or below 1).
//
//   npm run bench:people [-- photos=5000 people=300 rounds=9]

import { clusterFaces } from '../../src/logic/faces/people.js'
import { classify } from '../../src/logic/culling.js'
import { arg, mulberry32 } from '../common.js'

const PHOTOS = arg('photos', 5000)
const PEOPLE = arg('people', 300)
const ROUNDS = arg('rounds', 9)

const rnd = mulberry32(20260202)
const gauss = () => Math.sqrt(-2 * Math.log(1 - rnd())) * Math.cos(2 * Math.PI * rnd())
const round4 = (x) => Math.round(x * 1e4) / 1e4

// Descriptors as the network gives them: people about 0.9 apart, one
// person's faces about 0.35 from their mean.
const spread = (sd) => Array.from({ length: 128 }, () => gauss() * sd)
const identities = Array.from({ length: PEOPLE }, () => spread(0.9 / Math.sqrt(2 * 128)))
const hex8 = (n) => (n >>> 0).toString(16).padStart(8, '0')

function makePhotos(count) {
  const photos = []
  for (let i = 0; i < count; i++) {
    const r = rnd()
    const n = r < 0.3 ? 0 : r < 0.7 ? 1 : r < 0.9 ? 2 : 4
    const faces = []
    for (let k = 0; k < n; k++) {
      // a few people appear in most photos, the guests now and then
      const who = rnd() < 0.4 ? Math.floor(rnd() * 3) : Math.floor(rnd() * PEOPLE)
      const noise = spread(0.35 / Math.sqrt(128))
      faces.push({
        x: rnd() * 0.8, y: rnd() * 0.8, w: 0.02 + rnd() * 0.3, h: 0.03 + rnd() * 0.3,
        score: 0.5 + rnd() * 0.5, leftEar: 0.3, rightEar: 0.3, sharpness: 100,
        descriptor: identities[who].map((v, d) => round4(v + noise[d])),
        landmarks: [],
      })
    }
    photos.push({
      id: hex8(i * 2654435761) + hex8(i), relPath: `IMG_${i}.jpg`, capturedAt: 1.7e12 + i * 60000, error: null,
      metrics: { sharpness: 100, brightness: 0.47, highlights: 0, shadows: 0.1, hash: hex8(i * 7919) + hex8(i) },
      faces, user: {},
    })
  }
  return photos
}

function time(fn) {
  const times = []
  let out
  for (let i = 0; i < ROUNDS; i++) {
    const t = performance.now()
    out = fn()
    times.push(performance.now() - t)
  }
  times.sort((a, b) => a - b)
  return { ms: times[times.length >> 1], out }
}

const photos = makePhotos(PHOTOS)
const faces = photos.reduce((n, p) => n + p.faces.length, 0)
const grouped = time(() => clusterFaces(photos))
const classified = time(() => classify(photos, {}))
console.log(`${PHOTOS} photos, ${faces} faces of ${PEOPLE} people`)
console.log(`clusterFaces: ${grouped.ms.toFixed(1)} ms, ${grouped.out.length} people in at least 2 photos`)
console.log(`classify:     ${classified.ms.toFixed(1)} ms`)
console.log(`ratio:        ${(grouped.ms / classified.ms).toFixed(2)} (grouping / classification)`)
