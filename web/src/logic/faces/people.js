// Recurring people of an album, grouped from the stored face descriptors,
// and the album's key faces (centroids of the people the user chose).

import { faceDistance } from '@/logic/culling.js'
import { roundTo } from './measure.js'
import { createBound, BOUND_MIN_LENGTH } from './bound.js'

/** Faces narrower than this (fraction of the photo's width) are not grouped. */
export const MIN_GROUP_FACE = 0.04
/** A face joins the nearest person closer than this. */
export const JOIN_DISTANCE = 0.5
/** Two descriptors closer than this are one person. */
export const SAME_PERSON = 0.45
/** A person is kept when seen in at least this many photos. */
export const MIN_PHOTOS = 2

export const isSamePerson = (a, b) => faceDistance(a, b) < SAME_PERSON

/** Whether a face is one the grouping counts: 0.04 wide or more, with a descriptor. */
const counts = (face) => face.w >= MIN_GROUP_FACE && !!face.descriptor && !!face.descriptor.length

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

/** Whether every number of a descriptor is a finite number. */
function finite(d) {
  for (let i = 0; i < d.length; i++) {
    const v = d[i]
    if (typeof v !== 'number' || v - v !== 0) return false
  }
  return true
}

/**
 * The exact squared distance of the query (its first n numbers) to the
 * centroid c, summed in faceDistance's order; given up (Infinity) once it
 * reaches `most`.
 */
export function exactSum(q, n, c, most) {
  let sum = 0
  for (let k = 0; k < n; k++) {
    const e = q[k] - (c[k] ?? 0)
    sum += e * e
    if (sum >= most) return Infinity
  }
  return sum
}

/**
 * The running mean of a person's faces ({centroid, n}, n counting d) takes
 * one more, d. A centroid still the descriptor of its first face becomes a
 * Float64Array of its own first.
 */
export function moveCentroid(person, d) {
  if (!(person.centroid instanceof Float64Array)) {
    // The centroid of one face, as the running mean makes it.
    const own = Float64Array.from(person.centroid)
    for (let i = 0; i < own.length; i++) own[i] += (own[i] - own[i]) / 1
    person.centroid = own
  }
  const c = person.centroid
  for (let i = 0; i < c.length; i++) c[i] += ((d[i] ?? 0) - c[i]) / person.n
}

/**
 * A grouping of faces into people that grows one photo at a time: add(photo)
 * puts the photo's counting faces to the people made so far, exactly as
 * clusterFaces does for the next photo in album order; people() ranks them.
 *
 * A face of 48 numbers or more is first held against every person by the
 * bound of bound.js, and only the people it leaves are measured; a shorter
 * one (or every face, where the bound is not to be had or `options.bound` is
 * false) against every person with a quick sum of its first squares. A person
 * of one face keeps that face's descriptor as its centroid (the running mean
 * of one face of finite numbers is that face); a second face gives it a
 * centroid of its own.
 */
export function createGrouping(options = {}) {
  return makeGrouping(options, [])
}

/** createGrouping, going on from the people made so far. */
function makeGrouping(options, people) {
  // people in order of making: {row, centroid, length, n, photos, sample}
  let query = new Float64Array(0)
  let bound // made with the first face long enough for it
  const useBound = options.bound ?? true

  /** Makes the bound (null where it is not to be had) and puts the people made so far in it. */
  function startBound() {
    bound = createBound(JOIN_DISTANCE)
    for (const p of people) bound?.set(p.row, p.centroid, p.length)
  }

  /** The descriptor as faceDistance reads it (d[i] - c[i]), in the query's array. */
  function toQuery(d) {
    if (query.length < d.length) query = new Float64Array(d.length)
    for (let i = 0; i < d.length; i++) query[i] = d[i] - 0
    return query
  }

  /** The bound, for a descriptor it holds; null for others or where it is not to be had. */
  function boundFor(d) {
    if (!useBound || d.length < BOUND_MIN_LENGTH) return null
    if (bound === undefined) startBound()
    return bound
  }

  /**
   * The person whose centroid is nearest to the descriptor, closer than
   * JOIN_DISTANCE, the earliest made on equal distances; null when none is.
   * Distances are faceDistance's.
   */
  function nearest(d) {
    const q = toQuery(d)
    if (people.length && boundFor(d)) {
      const count = bound.candidates(d, people.length)
      return nearestAmong(bound.found, count, q, d.length) // found after the call: the call may move it
    }
    return nearestOfAll(q, d.length)
  }

  /** nearest() among the first `count` people of `rows` (in order of making), measured exactly. */
  function nearestAmong(rows, count, q, n) {
    let best = null
    let bestDist = JOIN_DISTANCE
    let bestSum = JOIN_DISTANCE * JOIN_DISTANCE
    for (let r = 0; r < count; r++) {
      const p = people[rows[r]]
      const sum = exactSum(q, n, p.centroid, bestSum)
      if (sum === Infinity) continue
      const dist = Math.sqrt(sum)
      if (dist < bestDist) {
        best = p
        bestDist = dist
        bestSum = sum
      }
    }
    return best
  }

  /**
   * nearest() among every person. A person is given up as soon as a quick
   * sum of the first squares (four running sums, so rounded otherwise) passes
   * the best sum so far with room to spare; one that stays is measured
   * exactly.
   */
  function nearestOfAll(q, n) {
    let best = null
    let bestDist = JOIN_DISTANCE
    let bestSum = JOIN_DISTANCE * JOIN_DISTANCE
    let most = bestSum * (1 + BOUND_SLACK)
    for (let p = 0, count = people.length; p < count; p++) {
      const c = people[p].centroid
      const tail = Math.min(n, c.length) & ~7
      let s0 = 0
      let s1 = 0
      let s2 = 0
      let s3 = 0
      let i = 0
      for (; i < tail; i += 8) {
        let e0 = q[i] - c[i]
        let e1 = q[i + 1] - c[i + 1]
        let e2 = q[i + 2] - c[i + 2]
        let e3 = q[i + 3] - c[i + 3]
        s0 += e0 * e0
        s1 += e1 * e1
        s2 += e2 * e2
        s3 += e3 * e3
        e0 = q[i + 4] - c[i + 4]
        e1 = q[i + 5] - c[i + 5]
        e2 = q[i + 6] - c[i + 6]
        e3 = q[i + 7] - c[i + 7]
        s0 += e0 * e0
        s1 += e1 * e1
        s2 += e2 * e2
        s3 += e3 * e3
        if (s0 + s1 + s2 + s3 >= most) break
      }
      if (i < tail) continue
      // Close enough to measure: the exact sum, in faceDistance's order.
      const sum = exactSum(q, n, c, bestSum)
      if (sum === Infinity) continue
      const dist = Math.sqrt(sum)
      if (dist < bestDist) {
        best = people[p]
        bestDist = dist
        bestSum = sum
        most = bestSum * (1 + BOUND_SLACK)
      }
    }
    return best
  }

  /** Puts the face to `person` (its nearest), or to a new person when null; answers the person. */
  function put(photo, face, person) {
    const d = face.descriptor
    if (person) {
      person.n += 1
      moveCentroid(person, d)
    } else {
      person = { row: people.length, centroid: d, length: d.length, n: 1, photos: new Set(), sample: null }
      if (!finite(d)) {
        person.centroid = Float64Array.from(d)
        moveCentroid(person, d)
      }
      people.push(person)
    }
    bound?.set(person.row, person.centroid, person.length)
    person.photos.add(photo.id)
    if (!person.sample || face.w > person.sample.face.w) person.sample = { photo, face }
    return person
  }

  /**
   * Puts the photo's faces (those of w 0.04 or more with a descriptor) to the
   * people, in their order; `faces` stands for the photo's own when given.
   */
  function add(photo, faces = photo?.faces) {
    if (!faces) return
    for (const face of faces) {
      if (counts(face)) put(photo, face, nearest(face.descriptor))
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
        centroid: Array.from(p.centroid),
        n: p.n,
        photos: new Set(p.photos),
        sample: { photo: current?.(p.sample.photo.id) ?? p.sample.photo, face: p.sample.face },
      }))
  }

  /**
   * Puts a counting face to the person of `row` (in order of making), found
   * nearest elsewhere, or to a new person when -1; answers the person.
   */
  const place = (photo, face, row) => put(photo, face, row < 0 ? null : people[row])

  return { add, place, people: ranked, rows: () => people, get size() { return people.length } }
}

// ---- the grouping of a whole album on another thread ---------------------
//
// The page packs the faces that count, a few photos at a time (packFaces),
// the grouping's thread groups each pack as it comes (createPackedGrouping)
// and at the end answers every person it made as plain numbers, and the
// page makes a grouping of its own from them (resumeGrouping), which grows
// on as createGrouping's does: the people are exactly those the page's
// grouping of the same faces makes.

/**
 * The counting faces of photos list[from..to) (faces[i] standing for
 * list[i]'s) in one buffer: {photo (its number in the list), index (in the
 * photo's faces), w, start, values} per face, typed arrays; null when a
 * descriptor holds anything but finite numbers (such faces are grouped on
 * the page).
 */
export function packFaces(list, faces, from = 0, to = list.length) {
  let count = 0
  let total = 0
  for (let i = from; i < to; i++) {
    for (const face of faces[i] ?? []) {
      if (!counts(face)) continue
      count++
      total += face.descriptor.length
    }
  }
  const packed = {
    photo: new Int32Array(count), index: new Int32Array(count), w: new Float64Array(count),
    start: new Int32Array(count + 1), values: new Float64Array(total),
  }
  const values = packed.values
  let k = 0
  let at = 0
  for (let i = from; i < to; i++) {
    let j = 0
    for (const face of faces[i] ?? []) {
      if (counts(face)) {
        const d = face.descriptor
        packed.photo[k] = i
        packed.index[k] = j
        packed.w[k] = face.w
        packed.start[k] = at
        for (let v = 0; v < d.length; v++) {
          const x = d[v]
          if (typeof x !== 'number' || x - x !== 0) return null // as finite() tells
          values[at + v] = x
        }
        at += d.length
        k++
      }
      j++
    }
  }
  packed.start[count] = at
  return packed
}

/**
 * A grouping of packed faces, in the order they are given: add(packed)
 * takes one pack; grouped() answers the people as plain numbers, per person
 * (in order of making) its length, n, centroid (from centroidStart in
 * centroids), photos (photo numbers, from photoStart in photos, in order of
 * adding) and its sample face's number among all the packed faces.
 */
export function createPackedGrouping(options = {}) {
  const grouping = createGrouping(options)
  let faces = 0

  function add(packed) {
    for (const { photo, face } of facesOfPack(packed, faces)) grouping.add(photo, [face])
    faces += packed.photo.length
  }

  return { add, grouped: () => groupedOf(grouping) }
}

/**
 * The faces of a pack as the packed groupings take them, in order: {photo
 * ({id: its photo number}), face ({k, w, descriptor})}, k numbering the faces
 * of all the packs from `first` on.
 */
export function facesOfPack(packed, first) {
  const out = []
  for (let k = 0; k < packed.photo.length; k++) {
    const face = { k: first + k, w: packed.w[k], descriptor: packed.values.subarray(packed.start[k], packed.start[k + 1]) }
    out.push({ photo: { id: packed.photo[k] }, face })
  }
  return out
}

/** The grouped() answer of a grouping of packed faces (see createPackedGrouping). */
export function groupedOf(grouping) {
  const rows = grouping.rows()
  let numbers = 0
  let seen = 0
  for (const p of rows) {
    numbers += p.length
    seen += p.photos.size
  }
  const out = {
    length: new Int32Array(rows.length), n: new Int32Array(rows.length), sample: new Int32Array(rows.length),
    centroidStart: new Int32Array(rows.length + 1), centroids: new Float64Array(numbers),
    photoStart: new Int32Array(rows.length + 1), photos: new Int32Array(seen),
  }
  let c = 0
  let s = 0
  rows.forEach((p, r) => {
    out.length[r] = p.length
    out.n[r] = p.n
    out.sample[r] = p.sample.face.k
    out.centroidStart[r] = c
    out.centroids.set(p.centroid, c)
    c += p.length
    out.photoStart[r] = s
    for (const id of p.photos) out.photos[s++] = id
  })
  out.centroidStart[rows.length] = c
  out.photoStart[rows.length] = s
  return out
}

/** The buffers of a grouped() answer, to hand over rather than copy. */
export const groupedBuffers = (o) => Object.values(o).map((a) => a.buffer)

/**
 * A grouping of photos `list` (faces[i] standing for list[i]'s) that goes on
 * from the grouped() answer for `packs` (packFaces of the list, in order):
 * each person's photos and sample are the album's own records again.
 */
export function resumeGrouping(grouped, packs, list, faces, options = {}) {
  const facePhoto = []
  const faceIndex = []
  for (const p of packs) {
    for (let k = 0; k < p.photo.length; k++) {
      facePhoto.push(p.photo[k])
      faceIndex.push(p.index[k])
    }
  }
  const people = []
  for (let r = 0; r < grouped.length.length; r++) {
    const photos = new Set()
    for (let s = grouped.photoStart[r]; s < grouped.photoStart[r + 1]; s++) photos.add(list[grouped.photos[s]].id)
    const k = grouped.sample[r]
    const i = facePhoto[k]
    people.push({
      row: r,
      centroid: grouped.centroids.subarray(grouped.centroidStart[r], grouped.centroidStart[r + 1]),
      length: grouped.length[r],
      n: grouped.n[r],
      photos,
      sample: { photo: list[i], face: faces[i][faceIndex[k]] },
    })
  }
  return makeGrouping(options, people)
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
