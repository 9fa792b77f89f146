// Recurring people of an album, grouped from the stored face descriptors,
// and the album's key faces (centroids of the people the user chose).

import { faceDistance } from '@/logic/culling.js'
import { roundTo } from './measure.js'

/** Faces narrower than this (fraction of the photo's width) are not grouped. */
export const MIN_GROUP_FACE = 0.04
/** A face joins the nearest person closer than this. */
export const JOIN_DISTANCE = 0.5
/** Two descriptors closer than this are one person. */
export const SAME_PERSON = 0.45
/** A person is kept when seen in at least this many photos. */
export const MIN_PHOTOS = 2

export const isSamePerson = (a, b) => faceDistance(a, b) < SAME_PERSON

/**
 * The recurring people of an album's photos, in album order and stored face
 * order: each person {id, centroid, n, photos (a Set of photo ids), sample
 * {photo, face}}, kept when seen in at least 2 photos, most photos first,
 * ids "p0", "p1", ... in that order.
 */
export function clusterFaces(photos) {
  const grouping = createGrouping()
  for (const photo of photos) grouping.add(photo)
  return grouping.people()
}

/** Relative slack of the quick distance bound below, far above its rounding. */
const BOUND_SLACK = 1e-9

/**
 * A grouping of faces into people that grows one photo at a time: add(photo)
 * puts the photo's counting faces to the people made so far, exactly as
 * clusterFaces does for the next photo in album order; people() ranks them.
 * The centroids lie in one array, a row each, so a face is held against every
 * person at the cost of a plain pass over memory.
 */
export function createGrouping() {
  const people = [] // in order of making: {row, length, n, photos, sample}
  let stride = 0
  let rows = new Float64Array(0)
  let query = new Float64Array(0)

  /** Room for centroids of the given length, and for one more row. */
  function reserve(length) {
    if (length > stride || (people.length + 1) * stride > rows.length) {
      const nextStride = Math.max(stride, length)
      const next = new Float64Array(Math.max(16, people.length * 2 + 2) * nextStride)
      for (let r = 0; r < people.length; r++) {
        next.set(rows.subarray(r * stride, r * stride + people[r].length), r * nextStride)
      }
      rows = next
      stride = nextStride
    }
    if (query.length < stride) query = new Float64Array(stride)
  }

  /**
   * The person whose centroid is nearest to the descriptor, closer than
   * JOIN_DISTANCE, the earliest made on equal distances; null when none is.
   * Distances are faceDistance's, summed in the same order. A person is given
   * up as soon as a quick sum of the first squares (four running sums, so
   * rounded otherwise) passes the best sum so far with room to spare; one that
   * stays is measured exactly, its sum given up once it reaches the best.
   */
  function nearest(d) {
    const n = d.length
    const q = query
    const m = rows
    const w = stride
    for (let i = 0; i < n; i++) q[i] = d[i] - 0 // as faceDistance reads it: d[i] - c[i]
    let best = -1
    let bestDist = JOIN_DISTANCE
    let bestSum = JOIN_DISTANCE * JOIN_DISTANCE
    let bound = bestSum * (1 + BOUND_SLACK)
    const tail = n - (n % 8)
    for (let p = 0, count = people.length; p < count; p++) {
      const o = p * w
      let s0 = 0
      let s1 = 0
      let s2 = 0
      let s3 = 0
      let i = 0
      for (; i < tail; i += 8) {
        let e0 = q[i] - m[o + i]
        let e1 = q[i + 1] - m[o + i + 1]
        let e2 = q[i + 2] - m[o + i + 2]
        let e3 = q[i + 3] - m[o + i + 3]
        s0 += e0 * e0
        s1 += e1 * e1
        s2 += e2 * e2
        s3 += e3 * e3
        e0 = q[i + 4] - m[o + i + 4]
        e1 = q[i + 5] - m[o + i + 5]
        e2 = q[i + 6] - m[o + i + 6]
        e3 = q[i + 7] - m[o + i + 7]
        s0 += e0 * e0
        s1 += e1 * e1
        s2 += e2 * e2
        s3 += e3 * e3
        if (s0 + s1 + s2 + s3 >= bound) break
      }
      if (i < tail) continue
      // Close enough to measure: the exact sum, in faceDistance's order.
      let sum = 0
      let k = 0
      for (; k < n; k++) {
        const e = q[k] - m[o + k]
        sum += e * e
        if (sum >= bestSum) break
      }
      if (k < n) continue
      const dist = Math.sqrt(sum)
      if (dist < bestDist) {
        best = p
        bestDist = dist
        bestSum = sum
        bound = bestSum * (1 + BOUND_SLACK)
      }
    }
    return best < 0 ? null : people[best]
  }

  function addFace(photo, face) {
    const d = face.descriptor
    reserve(d.length)
    let person = nearest(d)
    if (!person) {
      person = { row: people.length, length: d.length, n: 0, photos: new Set(), sample: null }
      rows.set(Float64Array.from(d), person.row * stride)
      people.push(person)
    }
    person.n += 1
    const o = person.row * stride
    for (let i = 0; i < person.length; i++) rows[o + i] += ((d[i] ?? 0) - rows[o + i]) / person.n
    person.photos.add(photo.id)
    if (!person.sample || face.w > person.sample.face.w) person.sample = { photo, face }
  }

  /**
   * Puts the photo's faces (those of w 0.04 or more with a descriptor) to the
   * people; `faces` stands for the photo's own when given.
   */
  function add(photo, faces = photo?.faces) {
    if (!faces) return
    for (const face of faces) {
      const d = face.descriptor
      if (!(face.w >= MIN_GROUP_FACE) || !d || !d.length) continue
      addFace(photo, face)
    }
  }

  /**
   * The people seen in at least 2 photos, most photos first (equal counts in
   * their order of making), with ids by rank. Each is a copy, so the grouping
   * may grow on; a sample's photo is the record `current(id)` answers when
   * given (the album's record now), else the one its face came with.
   */
  function ranked(current) {
    return people
      .filter((p) => p.photos.size >= MIN_PHOTOS)
      .sort((a, b) => b.photos.size - a.photos.size || a.row - b.row)
      .map((p, i) => ({
        id: 'p' + i,
        centroid: Array.from(rows.subarray(p.row * stride, p.row * stride + p.length)),
        n: p.n,
        photos: new Set(p.photos),
        sample: { photo: current?.(p.sample.photo.id) ?? p.sample.photo, face: p.sample.face },
      }))
  }

  return { add, people: ranked, get size() { return people.length } }
}

/**
 * The key faces after the user toggled a person by its centroid: the first
 * stored key face that is the same person is removed, otherwise the centroid
 * (rounded to 4 decimals) is appended. Returns a new list.
 */
export function toggleKeyFace(keyFaces, centroid) {
  const i = keyFaces.findIndex((k) => isSamePerson(k, centroid))
  if (i >= 0) return keyFaces.filter((_, j) => j !== i)
  return [...keyFaces, Array.from(centroid, (v) => roundTo(v, 4))]
}

/** Key faces read back from storage: anything but a list of number lists is none. */
export function keyFacesFrom(value) {
  if (!Array.isArray(value)) return []
  const ok = value.every((k) => Array.isArray(k) && k.length > 0 && k.every((v) => typeof v === 'number' && Number.isFinite(v)))
  return ok ? value : []
}
