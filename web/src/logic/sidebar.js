// What the album sidebar shows: the distribution of the album's outcomes,
// the active photo's facts and meters, the face crops of the people and the
// histogram's outlines.

import { ear, EAR_LIMIT, MIN_FACE } from './culling.js'
import { plural } from './text.js'

/** Distribution segments in drawing order; a photo counts in the first bucket that applies. */
export const BUCKETS = Object.freeze([
  Object.freeze({ key: 'selected', label: 'Selecionadas', color: 'var(--green)' }),
  Object.freeze({ key: 'duplicates', label: 'Duplicadas', color: 'var(--gray-seg)' }),
  Object.freeze({ key: 'rest', label: 'Fora da seleção', color: 'var(--surface-3)' }),
  Object.freeze({ key: 'blurred', label: 'Desfocadas', color: 'var(--red)' }),
  Object.freeze({ key: 'warnings', label: 'Avisos', color: 'var(--amber)' }),
  Object.freeze({ key: 'eyes', label: 'Olhos fechados', color: 'var(--purple)' }),
])

function bucketOf(r) {
  if (!r) return 'rest'
  if (r.selected) return 'selected'
  if (r.eyesClosed) return 'eyes'
  if (r.blurry) return 'blurred'
  if (r.duplicate) return 'duplicates'
  if (r.warning != null) return 'warnings'
  return 'rest'
}

/** The non-empty segments {key, label, color, count, share, title} of the distribution bar of a classification's records (a list, one per photo). */
export function distribution(records) {
  const counts = Object.fromEntries(BUCKETS.map((b) => [b.key, 0]))
  for (const r of records) counts[bucketOf(r)]++
  const total = records.length || 1
  return BUCKETS.filter((b) => counts[b.key] > 0).map((b) => ({
    ...b,
    count: counts[b.key],
    share: counts[b.key] / total,
    title: `${b.label}: ${counts[b.key]}`,
  }))
}

/** Progress of a running analysis in whole per cent (0 while the total is unknown). */
export const progressPercent = ({ done, total }) => (total > 0 ? Math.round((done / total) * 100) : 0)

/** "≈ N min" of an analysis time, or empty when there is none. */
export const minutesText = (ms) => (ms > 0 ? `≈ ${Math.max(1, Math.round(ms / 60000))} min` : '')

/** One decimal with a trailing zero dropped: 2.8 → "2.8", 4 → "4". */
const oneDecimal = (x) => String(Math.round(x * 10) / 10)

/** The "Exposição" line of the camera facts: ISO, aperture, shutter and focal length. */
export function exposureText(exif) {
  if (!exif) return ''
  const parts = []
  if (exif.iso) parts.push(`ISO ${exif.iso}`)
  if (exif.aperture) parts.push(`f/${oneDecimal(exif.aperture)}`)
  if (exif.shutter) parts.push(String(exif.shutter))
  if (exif.focal) parts.push(`${Math.round(exif.focal)} mm`)
  return parts.join(' · ')
}

const CAPTURE = { dateStyle: 'medium', timeStyle: 'medium', timeZone: 'UTC' }

/** A capture time, as the camera wrote it: pt-BR, medium date and time, in UTC. */
export const captureText = (ms) => (ms == null ? '' : new Date(ms).toLocaleString('pt-BR', CAPTURE))

/** A file size: one decimal and " MB" above a million bytes, else whole " KB". */
export function sizeText(bytes) {
  const n = bytes ?? 0
  return n > 1e6 ? `${(n / 1e6).toFixed(1)} MB` : `${Math.round(n / 1e3)} KB`
}

/** The "Arquivo" line: dimensions, size and the RAW pairing. */
export function fileText(p) {
  let t = `${p.width ?? 0}×${p.height ?? 0} · ${sizeText(p.size)}`
  if (p.pairPath) t += ' · RAW+JPEG'
  else if (p.isRaw) t += ' · RAW'
  return t
}

/** The terms and values of the active photo's details; empty values left out, "Arquivo" always. */
export function photoFacts(p) {
  const rows = [
    ['Câmera', p.exif?.camera ?? ''],
    ['Lente', p.exif?.lens ?? ''],
    ['Exposição', exposureText(p.exif)],
    ['Captura', captureText(p.capturedAt)],
  ].filter(([, v]) => v !== '' && v != null)
  rows.push(['Arquivo', fileText(p)])
  return rows
}

/** The faces line: count, then the eyes of each face wide enough to judge. */
export function facesLine(faces) {
  const n = faces?.length ?? 0
  if (!n) return ''
  const judged = faces.filter((f) => f.w >= MIN_FACE)
  const eyes = judged.length ? judged.map((f) => (ear(f) < EAR_LIMIT ? 'fechados' : 'abertos')).join(', ') : 'pequenos demais'
  return `${n} ${plural(n, 'rosto')} · olhos ${eyes}`
}

/** The state line of the active photo (`pick` is the user's while their marks are in force): text and tone. */
export function photoState(r) {
  if (r?.pick === -1) return { text: 'Rejeitada', tone: 'red' }
  if (r?.selected) return { text: r.pick === 1 ? 'Escolhida por você' : 'Escolhida pela IA', tone: 'green' }
  return { text: 'Fora da seleção', tone: 'muted' }
}

/** The three meters, as fill shares 0 to 1 with their tones. */
export function meters(r, m) {
  const clamp01 = (x) => Math.min(1, Math.max(0, Number.isFinite(x) ? x : 0))
  return [
    { label: 'Foco', fill: clamp01((r.sharpRel ?? 0) / 1.4), color: r.blurry ? 'var(--red)' : 'var(--green)' },
    { label: 'Exposição', fill: clamp01(m.brightness), color: r.warning != null ? 'var(--amber)' : 'var(--accent)' },
    { label: 'Nota IA', fill: clamp01(r.score), color: 'var(--star)' },
  ]
}

/**
 * The background size and position (per cent) that show a face of `photo`
 * in a square button: a square 1.5 times the face's longer side, centred on
 * the face and kept inside the photo.
 */
export function faceCrop(photo, face) {
  const W = photo.width || 1
  const H = photo.height || 1
  const B = 1.5 * Math.max(face.w * W, face.h * H)
  const j = Math.min(1, B / W)
  const k = Math.min(1, B / H)
  const within = (v, hi) => Math.min(Math.max(v, 0), Math.max(0, hi))
  const left = within(face.x + face.w / 2 - j / 2, 1 - j)
  const top = within(face.y + face.h / 2 - k / 2, 1 - k)
  return {
    size: [100 / j, 100 / k],
    position: [j >= 1 ? 50 : (left / (1 - j)) * 100, k >= 1 ? 50 : (top / (1 - k)) * 100],
  }
}

export const HISTOGRAM_FILLS = Object.freeze([
  ['r', 'rgba(240,102,79,.45)'],
  ['g', 'rgba(62,207,116,.4)'],
  ['b', 'rgba(91,124,250,.45)'],
])

const num = (x) => String(Math.round(x * 1000) / 1000)

/** The closed outline of one histogram channel in a 100 x 40 box. */
export function histogramPath(bins) {
  const n = bins.length
  let d = 'M0 40'
  for (let i = 0; i < n; i++) {
    const x = n > 1 ? (i / (n - 1)) * 100 : 0
    const y = 40 - Math.pow(Math.max(0, bins[i]), 0.6) * 38
    d += ` L${num(x)} ${num(y)}`
  }
  return d + ' L100 40 Z'
}
