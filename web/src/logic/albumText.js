// Texts of the album list and the album header.

import { formatDuration } from './culling.js'

const DATE = { day: '2-digit', month: 'short', year: 'numeric' }

/** An album's date: two-digit day, short month name and year, pt-BR, local time. */
export const albumDate = (ms) => new Date(ms ?? 0).toLocaleDateString('pt-BR', DATE)

/**
 * The parts of the line under an album tile's name: count, date, and the
 * analysis time when there is one. The tile breaks the line only between
 * them, never inside "IA em 6 min 36 s".
 */
export function tileParts(summary) {
  const parts = [`${summary.photoCount ?? 0} fotos`, albumDate(summary.updatedAt)]
  if (summary.analysisMs > 0) parts.push(`IA em ${formatDuration(summary.analysisMs)}`)
  return parts
}

/** The analysis status of the album header. */
export function analysisStatus(analysis, album) {
  if (analysis.running) return analysis.phase === 'faces' ? 'Analisando rostos e olhos…' : 'Lendo e analisando as fotos…'
  if (album?.analyzedAt) return `Seleção feita pela IA em ${formatDuration(album.analysisMs)}`
  return 'Ainda não analisado'
}

/** What the empty grid says. */
export function emptyGridText(photoCount, search) {
  if (!photoCount) return 'Nenhuma foto nesta pasta.'
  const term = (search ?? '').trim()
  if (term) return `Nada encontrado para "${term}".`
  return 'Nenhuma foto nesta categoria.'
}

export const SORTS = Object.freeze([
  Object.freeze({ key: 'date', label: 'Data de captura' }),
  Object.freeze({ key: 'name', label: 'Nome do arquivo' }),
  Object.freeze({ key: 'score', label: 'Nota da IA' }),
  Object.freeze({ key: 'sharp', label: 'Nitidez' }),
])

export const sortLabel = (key) => (SORTS.find((s) => s.key === key) ?? SORTS[0]).label

/** The sort after choosing `key`: the current key flips the direction, another keeps it. */
export function chooseSort({ sort, sortDesc }, key) {
  return key === sort ? { sort, sortDesc: !sortDesc } : { sort: key, sortDesc }
}
