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
  const people = []
  for (const photo of photos) {
    const faces = photo.faces
    if (!faces) continue
    for (const face of faces) {
      const d = face.descriptor
      if (!(face.w >= MIN_GROUP_FACE) || !d || !d.length) continue
      const best = nearest(people, d)
      const person = best ?? { centroid: Float64Array.from(d), n: 0, photos: new Set(), sample: null }
      if (!best) people.push(person)
      person.n += 1
      const c = person.centroid
      for (let i = 0; i < c.length; i++) c[i] += ((d[i] ?? 0) - c[i]) / person.n
      person.photos.add(photo.id)
      if (!person.sample || face.w > person.sample.face.w) person.sample = { photo, face }
    }
  }
  return people
    .map((p, order) => ({ p, order }))
    .filter(({ p }) => p.photos.size >= MIN_PHOTOS)
    .sort((a, b) => b.p.photos.size - a.p.photos.size || a.order - b.order)
    .map(({ p }, i) => ({ id: 'p' + i, ...p, centroid: Array.from(p.centroid) }))
}

/**
 * The person whose centroid is nearest to the descriptor, closer than
 * JOIN_DISTANCE, the earliest made on equal distances; null when none is.
 * Distances are faceDistance's, summed in the same order; a person is given
 * up as soon as its partial sum reaches the best sum so far, since the rest
 * can only add to it.
 */
function nearest(people, d) {
  let best = null
  let bestDist = JOIN_DISTANCE
  let bestSum = JOIN_DISTANCE * JOIN_DISTANCE
  const n = d.length
  for (const p of people) {
    const c = p.centroid
    let sum = 0
    let i = 0
    for (; i < n; i++) {
      const e = d[i] - (c[i] ?? 0)
      sum += e * e
      if (sum >= bestSum) break
    }
    if (i < n) continue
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
