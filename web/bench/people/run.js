// Groups the faces of generated albums into people, in the same run as the
// classification of the same album (the store recomputes both when the
// album's faces change, so grouping should cost no more than classifying):
//
// - a wedding of 5,000 photos: a few people in most photos, guests now and
//   then (ratio to classify at or below 1);
// - an album of 10,000 photos of two faces each, every face another person
//   (a marathon, a graduation): the whole grouping on opening (goal: 1 s);
// - the same album during its face phase: one more photo's two new faces put
//   to the people so far, and the people ranked again (goal: one frame).
//
//   npm run bench:people [-- photos=5000 people=300 different=10000 rounds=9]

import { clusterFaces, createGrouping } from '../../src/logic/faces/people.js'
import { classify } from '../../src/logic/culling.js'
import { arg, mulberry32 } from '../common.js'

const PHOTOS = arg('photos', 5000)
const PEOPLE = arg('people', 300)
const DIFFERENT = arg('different', 10000)
const ROUNDS = arg('rounds', 9)
const FRAME = 1000 / 60

const rnd = mulberry32(20260202)
const gauss = () => Math.sqrt(-2 * Math.log(1 - rnd())) * Math.cos(2 * Math.PI * rnd())
const round4 = (x) => Math.round(x * 1e4) / 1e4

// Descriptors as the network gives them: people about 0.9 apart, one
// person's faces about 0.35 from their mean.
const spread = (sd) => Array.from({ length: 128 }, () => gauss() * sd)
const identity = () => spread(0.9 / Math.sqrt(2 * 128))
const identities = Array.from({ length: PEOPLE }, identity)
const hex8 = (n) => (n >>> 0).toString(16).padStart(8, '0')

function faceOf(who) {
  const noise = spread(0.35 / Math.sqrt(128))
  return {
    x: rnd() * 0.8, y: rnd() * 0.8, w: 0.04 + rnd() * 0.3, h: 0.05 + rnd() * 0.3,
    score: 0.5 + rnd() * 0.5, leftEar: 0.3, rightEar: 0.3, sharpness: 100,
    descriptor: who.map((v, d) => round4(v + noise[d])),
    landmarks: [],
  }
}

function photoOf(i, faces) {
  return {
    id: hex8(i * 2654435761) + hex8(i), relPath: `IMG_${i}.jpg`, capturedAt: 1.7e12 + i * 60000, error: null,
    metrics: { sharpness: 100, brightness: 0.47, highlights: 0, shadows: 0.1, hash: hex8(i * 7919) + hex8(i) },
    faces, user: {},
  }
}

function wedding(count) {
  return Array.from({ length: count }, (_, i) => {
    const r = rnd()
    const n = r < 0.3 ? 0 : r < 0.7 ? 1 : r < 0.9 ? 2 : 4
    // a few people appear in most photos, the guests now and then
    const who = () => identities[rnd() < 0.4 ? Math.floor(rnd() * 3) : Math.floor(rnd() * PEOPLE)]
    return photoOf(i, Array.from({ length: n }, () => faceOf(who())))
  })
}

const allDifferent = (count) => Array.from({ length: count }, (_, i) => photoOf(i, [faceOf(identity()), faceOf(identity())]))

function time(fn, rounds = ROUNDS) {
  const times = []
  let out
  for (let i = 0; i < rounds; i++) {
    const t = performance.now()
    out = fn()
    times.push(performance.now() - t)
  }
  times.sort((a, b) => a - b)
  return { ms: times[times.length >> 1], out }
}

const ms = (x) => `${x.toFixed(1)} ms`

const photos = wedding(PHOTOS)
const faces = photos.reduce((n, p) => n + p.faces.length, 0)
const grouped = time(() => clusterFaces(photos))
const classified = time(() => classify(photos, {}))
console.log(`wedding: ${PHOTOS} photos, ${faces} faces of ${PEOPLE} people`)
console.log(`  clusterFaces: ${ms(grouped.ms)}, ${grouped.out.length} people in at least 2 photos`)
console.log(`  classify:     ${ms(classified.ms)}`)
console.log(`  ratio:        ${(grouped.ms / classified.ms).toFixed(2)} (grouping / classification)`)

const strangers = allDifferent(DIFFERENT)
const whole = time(() => clusterFaces(strangers), 3)
const classifiedStrangers = time(() => classify(strangers, {}), 3)
console.log(`all different: ${DIFFERENT} photos, ${2 * DIFFERENT} faces, each another person`)
console.log(`  clusterFaces on opening: ${ms(whole.ms)} (goal: 1 s), ${whole.out.length} people; ` +
  `classify ${ms(classifiedStrangers.ms)}, ratio ${(whole.ms / classifiedStrangers.ms).toFixed(2)}`)

// One photo's new faces during the face phase: the grouping of the album so
// far takes them, then the people are ranked again, as the store does.
const grouping = createGrouping()
for (const p of strangers) grouping.add(p)
const arriving = allDifferent(ROUNDS * 4).map((p, i) => ({ ...p, id: `new${i}` }))
let next = 0
const one = time(() => {
  grouping.add(arriving[next++])
  return grouping.people()
})
console.log(`  one photo's new faces regrouped: ${ms(one.ms)} (${(one.ms / FRAME).toFixed(2)} frames of 60 Hz; goal: 1)`)
