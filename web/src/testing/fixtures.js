// One builder per record, shared by every test: each answers a complete,
// ordinary record, with the given fields laid over it.

import { DEFAULT_EDIT } from '@/logic/develop/model.js'

/** Difference hashes: all bits clear, all bits set. */
export const ZERO = '0000000000000000'
export const FAR = 'ffffffffffffffff'
/** A hash with the lowest n bits set (n bits away from ZERO). */
export const bits = (n) => (2n ** BigInt(n) - 1n).toString(16).padStart(16, '0')

/** The measures of an analysed photo: sharp, well exposed, hash ZERO. */
export function metrics(o = {}) {
  return { sharpness: 100, sharpnessGlobal: 100, brightness: 0.47, contrast: 0.2, highlights: 0, shadows: 0.1, hash: ZERO, ...o }
}

/** A detected face with open eyes, 0.2 of the photo wide. */
export function face(o = {}) {
  return {
    x: 0.1, y: 0.1, w: 0.2, h: 0.2, score: 0.9, leftEar: 0.3, rightEar: 0.3, sharpness: 0,
    descriptor: [], landmarks: [], ...o,
  }
}

/** An analysed photo of the album "/fotos" with no faces, marks or edit. */
export function photo(id, o = {}) {
  return {
    id,
    name: `${id}.jpg`,
    relPath: `${id}.jpg`,
    path: `/fotos/${id}.jpg`,
    mtime: 1000,
    capturedAt: null,
    thumb: `/cache/${id}_t.jpg`,
    preview: `/cache/${id}_p.jpg`,
    metrics: metrics(),
    faces: [],
    user: {},
    edit: null,
    editedThumb: null,
    mask: null,
    error: null,
    ...o,
  }
}

/** An album of the given photos, with its own selection preferences (empty: the defaults). */
export function album(id, photos = [], o = {}) {
  return { id, name: id, path: `/fotos/${id}`, photoCount: photos.length, createdAt: 1, updatedAt: 2, photos, cull: {}, ...o }
}

/** An entry of the album list. */
export function albumSummary(id, o = {}) {
  return { id, name: id, path: `/fotos/${id}`, photoCount: 0, createdAt: 1, updatedAt: 2, ...o }
}

/** Develop settings: the neutral edit with the given values. */
export function edit(o = {}) {
  return { ...DEFAULT_EDIT, ...o }
}

/** An account profile as the sign-in builds it ("dravo" shape). */
export function profile(o = {}) {
  return { name: 'Ana Souza', email: 'ana@example.com', avatar: null, org: null, roles: [], ...o }
}

/** The stored sign-in record as `session_load` answers it. */
export function storedSession(o = {}) {
  return { provider: 'dravo', profile: profile(), savedAt: 1700000000000, ...o }
}

/** Photos far apart in time, with alternating far hashes: no two form a stack. */
export const apart = (ids) =>
  ids.map((id, i) => photo(id, { capturedAt: i * 1e6, metrics: metrics({ hash: i % 2 ? FAR : ZERO }) }))
