// The grouping of packed faces into people shared out over several threads,
// giving exactly the people of createPackedGrouping on the same packs.
//
// The faces are taken in blocks, in order. Each shard holds every count-th
// person (by order of making) as the people stood at the block's start, and
// answers for each face of the block every one of its people closer than
// JOIN_DISTANCE, with the exact sum of squares (summed as faceDistance sums
// them). The blocked grouping then puts the block's faces in order: a person
// made or moved earlier in the same block is measured again against its
// centroid now, every other keeps the sum its shard found (its centroid has
// not moved since), and the nearest wins, the earliest made on equal
// distances, as in the grouping on one thread. The block's people (which face
// went to which) go to the shards with the next block, and each shard moves
// its own people's centroids by the same running mean.

import { createBound, BOUND_MIN_LENGTH } from './bound.js'
import { JOIN_DISTANCE, createGrouping, exactSum, moveCentroid, facesOfPack, groupedOf } from './people.js'

const JOIN_SUM = JOIN_DISTANCE * JOIN_DISTANCE

/** Every packed descriptor, numbered in order of the packs. */
function packedDescriptors() {
  const all = []
  return {
    add(packed) {
      for (let k = 0; k < packed.photo.length; k++) all.push(packed.values.subarray(packed.start[k], packed.start[k + 1]))
    },
    at: (k) => all[k],
    get size() { return all.length },
  }
}

/**
 * One shard of `count`, holding the people of rows index, index + count, ...
 * add(packed) takes the next pack's faces; apply(from, rows) puts faces
 * from, from + 1, ... to the people of `rows` (in order of making; the row
 * after the last person made is a new person); compare(from, to) answers,
 * for faces from..to, the people of this shard closer than JOIN_DISTANCE:
 * {start, rows, sums}, face from + j's from start[j] to start[j + 1].
 */
export function createShard(index, count) {
  const faces = packedDescriptors()
  const people = [] // this shard's: {centroid, n}
  let bound // made with the first face long enough for it

  function apply(from, rows) {
    for (let j = 0; j < rows.length; j++) {
      const row = rows[j]
      const d = faces.at(from + j)
      if (row % count !== index) continue
      const r = (row - index) / count
      if (r === people.length) {
        people.push({ centroid: d, n: 1 })
      } else {
        const p = people[r]
        p.n += 1
        moveCentroid(p, d)
      }
      bound?.set(r, people[r].centroid, people[r].centroid.length)
    }
  }

  function boundFor(d) {
    if (d.length < BOUND_MIN_LENGTH) return null
    if (bound === undefined) {
      bound = createBound(JOIN_DISTANCE)
      people.forEach((p, r) => bound?.set(r, p.centroid, p.centroid.length))
    }
    return bound
  }

  function compare(from, to) {
    const start = new Int32Array(to - from + 1)
    let rows = new Int32Array(64)
    let sums = new Float64Array(64)
    let found = 0
    const take = (r, sum) => {
      if (sum === Infinity || !(Math.sqrt(sum) < JOIN_DISTANCE)) return
      if (found === rows.length) {
        const more = new Int32Array(found * 2)
        more.set(rows)
        rows = more
        const moreSums = new Float64Array(found * 2)
        moreSums.set(sums)
        sums = moreSums
      }
      rows[found] = r * count + index
      sums[found++] = sum
    }
    for (let k = from; k < to; k++) {
      start[k - from] = found
      const d = faces.at(k)
      const b = people.length ? boundFor(d) : null
      if (b) {
        const n = b.candidates(d, people.length)
        const at = b.found
        for (let i = 0; i < n; i++) take(at[i], exactSum(d, d.length, people[at[i]].centroid, JOIN_SUM))
      } else {
        for (let r = 0; r < people.length; r++) take(r, exactSum(d, d.length, people[r].centroid, JOIN_SUM))
      }
    }
    start[to - from] = found
    return { start, rows: rows.slice(0, found), sums: sums.slice(0, found) }
  }

  return { add: faces.add, apply, compare }
}

/**
 * The grouping that puts the faces, block by block, from the shards'
 * answers: add(packed) takes the next pack's faces (`size` counts them);
 * place(from, to, answers) puts faces from..to, the block after the last one
 * put (answers: every shard's compare(from, to), made with every block but
 * the last one put applied, or every one), and answers the rows their people
 * have, for the shards' apply(from, rows); grouped() answers as
 * createPackedGrouping's does. The people made or moved in the last block put
 * and in this one are measured again.
 */
export function createBlockedGrouping() {
  const grouping = createGrouping()
  const faces = []
  let bound // of the people measured again, by their number among them
  let last = [] // rows of the people made or moved in the last block put

  function add(packed) {
    for (const f of facesOfPack(packed, faces.length)) faces.push(f)
  }

  function place(from, to, answers) {
    if (bound === undefined) bound = createBound(JOIN_DISTANCE)
    const rows = grouping.rows()
    const again = new Map() // row → its number among the people measured again
    const measured = [] // their rows
    const touched = new Set() // rows of the people made or moved in this block
    const measure = (row) => {
      let b = again.get(row)
      if (b === undefined) {
        b = measured.push(row) - 1
        again.set(row, b)
      }
      bound?.set(b, rows[row].centroid, rows[row].length)
    }
    last.forEach(measure)
    const out = new Int32Array(to - from)
    for (let k = from; k < to; k++) {
      const { photo, face } = faces[k]
      const d = face.descriptor
      let best = -1
      let bestDist = JOIN_DISTANCE
      const consider = (row, sum) => {
        if (sum === Infinity) return
        const dist = Math.sqrt(sum)
        if (dist < bestDist || (dist === bestDist && row < best)) {
          best = row
          bestDist = dist
        }
      }
      for (const a of answers) {
        for (let s = a.start[k - from]; s < a.start[k - from + 1]; s++) {
          if (!again.has(a.rows[s])) consider(a.rows[s], a.sums[s])
        }
      }
      if (measured.length && bound && d.length >= BOUND_MIN_LENGTH) {
        const n = bound.candidates(d, measured.length)
        const at = bound.found
        for (let i = 0; i < n; i++) consider(measured[at[i]], exactSum(d, d.length, rows[measured[at[i]]].centroid, JOIN_SUM))
      } else {
        for (const row of measured) consider(row, exactSum(d, d.length, rows[row].centroid, JOIN_SUM))
      }
      const person = grouping.place(photo, face, best)
      touched.add(person.row)
      measure(person.row)
      out[k - from] = person.row
    }
    last = [...touched]
    return out
  }

  return { add, place, grouped: () => groupedOf(grouping), get size() { return faces.length } }
}
