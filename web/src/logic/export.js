// The export dialog's rules, apart from any screen: the destinations, the
// photo sets, the file-name prefix, the marks written to XMP, the options
// sent to the native export, the texts of its outcome and what is handed to
// an editor afterwards.

import { plural } from './text.js'

const freeze = (rows) => Object.freeze(rows.map((r) => Object.freeze(r)))

/** The destinations, in display order (three per row). */
export const EXPORT_TARGETS = freeze([
  { key: 'jpeg', name: 'JPEG', description: 'Fotos prontas, com a edição aplicada', badge: 'JPG' },
  { key: 'lightroom-classic', name: 'Lightroom Classic', description: 'Originais + XMP com notas e revelação', badge: 'LrC' },
  { key: 'lightroom', name: 'Lightroom', description: 'Originais + XMP para importar', badge: 'Lr' },
  { key: 'bridge', name: 'Bridge', description: 'Originais + XMP, abre classificado', badge: 'Br' },
  { key: 'photoshop', name: 'Photoshop', description: 'Editadas em JPEG/TIFF ou RAW no Camera Raw', badge: 'Ps' },
  { key: 'originals', name: 'Originais', description: 'Cópia com notas (Capture One, Photo Mechanic)', badge: 'RAW' },
])

export const TARGET_KEY = 'quorvel:export-target'
export const DEFAULT_TARGET = 'jpeg'

/** The stored target when it names one of the destinations, else "jpeg". */
export function storedTarget(value) {
  return EXPORT_TARGETS.some((t) => t.key === value) ? value : DEFAULT_TARGET
}

export const targetInfo = (key) => EXPORT_TARGETS.find((t) => t.key === key) ?? null

/** Long-edge choices of the JPEG target; null is no limit. */
export const LONG_EDGES = freeze([
  { label: 'Original', value: null },
  { label: '4096 px', value: 4096 },
  { label: '3000 px', value: 3000 },
  { label: '2048 px', value: 2048 },
  { label: '1600 px', value: 1600 },
])

export const NAMINGS = freeze([
  { label: 'Nome original', value: 'original' },
  { label: 'Sequência', value: 'sequence' },
])

export const PHOTOSHOP_FORMATS = freeze([
  { label: 'JPEG editado (máx.)', value: 'jpeg' },
  { label: 'TIFF editado', value: 'tiff' },
  { label: 'RAW + Camera Raw', value: 'raw' },
])

export const QUALITY_MIN = 60
export const QUALITY_MAX = 100
export const DEFAULT_QUALITY = 90

/** Most files handed to an editor at once. */
export const HANDOVER_MAX = 60

const CATALOGUE = new Set(['lightroom-classic', 'lightroom', 'bridge'])
/** Editors that are handed the destination folder rather than the files. */
const FOLDER_EDITORS = new Set(['lightroom-classic', 'bridge'])

export const isCatalogue = (target) => CATALOGUE.has(target)

/** Whether the export renders new files (else it copies the photos' own). */
export const rendersFor = (target, psFormat) => target === 'jpeg' || (target === 'photoshop' && psFormat !== 'raw')

/** The photo sets: `selected`, `highlights`, `marked` (offered only while some photo is marked) and `all`. */
export const PHOTO_SETS = freeze([
  { key: 'selected', label: 'Selecionadas' },
  { key: 'highlights', label: 'Destaques' },
  { key: 'marked', label: 'Seleção em lote' },
  { key: 'all', label: 'Todas' },
])

/**
 * The photos of each set, in album order: `byId` is the classification by
 * photo id, `marked` the set of batch-marked ids.
 */
export function photoSets(photos, byId, marked) {
  const sets = { selected: [], highlights: [], marked: [], all: photos.slice() }
  for (const p of photos) {
    const rec = byId[p.id]
    if (rec?.selected) sets.selected.push(p)
    if (rec?.highlight) sets.highlights.push(p)
    if (marked.has(p.id)) sets.marked.push(p)
  }
  return sets
}

/** The sets offered: "Seleção em lote" only while some photo is marked. */
export const offeredSets = (markedCount) => PHOTO_SETS.filter((s) => s.key !== 'marked' || markedCount > 0)

/** The set chosen when the dialog opens. */
export const openingSet = (markedCount) => (markedCount > 0 ? 'marked' : 'selected')

/** Longest file name, in UTF-8 bytes, that a file system takes. */
export const NAME_MAX = 255
/** Digits of the number of a sequence name, at least (IMG_007). */
export const SEQUENCE_DIGITS = 3

/** Bytes of one code point in UTF-8 (a lone surrogate is written as U+FFFD, 3 bytes). */
const utf8Bytes = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4)

/**
 * The sequence prefix cut, between whole characters, to the longest leading
 * part for which "<prefix>_<number>.<extension>" fits in 255 bytes, with
 * numbers up to `count` (written with at least 3 digits).
 */
export function fitPrefix(prefix, count = 1, extension = 'jpg') {
  const text = typeof prefix === 'string' ? prefix : ''
  const digits = Math.max(SEQUENCE_DIGITS, String(Math.max(1, Math.floor(Number(count) || 1))).length)
  const room = NAME_MAX - 1 - digits - 1 - new TextEncoder().encode(extension).length
  let used = 0
  let end = 0
  for (const ch of text) {
    used += utf8Bytes(ch.codePointAt(0))
    if (used > room) break
    end += ch.length
  }
  return text.slice(0, end)
}

/** The extension of the files a rendering export writes in `format`. */
export const renderExtension = (format) => (format === 'tiff' ? 'tif' : 'jpg')

/**
 * The sequence names' prefix made from the album name: every run of
 * characters other than ASCII letters, digits, "_" and "-" becomes one "_";
 * "foto" for an album without a name. Cut so that the names of `count`
 * photos with `extension` fit (fitPrefix).
 */
export function prefixFor(albumName, count = 1, extension = 'jpg') {
  const name = typeof albumName === 'string' ? albumName : ''
  return name ? fitPrefix(name.replace(/[^A-Za-z0-9_-]+/g, '_'), count, extension) : 'foto'
}

/** The XMP mark of one photo from its classification (stars, pick, colour). */
export function exportMark(id, rec) {
  return {
    id,
    rating: rec?.rating ?? 0,
    pick: rec?.pick === -1 ? -1 : rec?.selected ? 1 : 0,
    color: rec?.color ?? null,
  }
}

export const exportMarks = (photos, byId) => photos.map((p) => exportMark(p.id, byId[p.id]))

const wholeQuality = (q) => {
  const n = Math.round(Number(q))
  return Number.isFinite(n) ? Math.min(QUALITY_MAX, Math.max(QUALITY_MIN, n)) : DEFAULT_QUALITY
}

/**
 * The `ExportOptions` of the dialog's choices. `form` holds: target, dest,
 * quality, longEdge, naming, prefix, xmp, develop, crop, pairs, beside,
 * psFormat. Switches that the target does not show are sent as they stand.
 */
export function exportOptions(form, photos, byId) {
  const t = form.target
  const jpeg = t === 'jpeg'
  const render = rendersFor(t, form.psFormat)
  const originals = t === 'originals'
  return {
    dest: form.dest,
    photoIds: photos.map((p) => p.id),
    target: t,
    copyFiles: !render,
    writeXmp: !!form.xmp,
    includeDevelop: originals ? false : !!form.develop,
    includeCrop: !!form.crop,
    includePairs: !!form.pairs,
    xmpBesideOriginals: render ? false : !!form.beside,
    renderFormat: t === 'photoshop' ? form.psFormat : 'jpeg',
    quality: t === 'photoshop' ? QUALITY_MAX : wholeQuality(form.quality),
    longEdge: jpeg ? (form.longEdge ?? null) : null,
    naming: jpeg ? form.naming : 'original',
    prefix: fitPrefix(form.prefix, photos.length, renderExtension(t === 'photoshop' ? form.psFormat : 'jpeg')),
    marks: exportMarks(photos, byId),
  }
}

const count = (n, noun, participle) => `${n} ${plural(n, noun)} ${plural(n, participle)}.`

/**
 * The outcome line: rendered photos, copied files and written XMP, each
 * only when above 0. XMP is an acronym and stays as it is; its participle
 * takes the plural ("1 XMP gravado.", "3 XMP gravados.").
 */
export function summaryLine(summary) {
  const parts = []
  if (summary?.rendered > 0) parts.push(count(summary.rendered, 'foto', 'renderizada'))
  if (summary?.copied > 0) parts.push(count(summary.copied, 'arquivo', 'copiado'))
  if (summary?.xmpWritten > 0) parts.push(`${summary.xmpWritten} XMP ${plural(summary.xmpWritten, 'gravado')}.`)
  return parts.join(' ')
}

/** The export button: "Exportar 1 foto", "Exportar 12 fotos". */
export const exportLabel = (n) => `Exportar ${n} ${n === 1 ? 'foto' : 'fotos'}`

/** "N aviso(s)" of the warnings list. */
export const warningsLabel = (n) => `${n} ${plural(n, 'aviso')}`

/** Most warnings listed in the result view. */
export const WARNINGS_SHOWN = 50

/**
 * What an export came to: "failed" when it rendered, copied and wrote
 * nothing (the folder could not be made, or every photo failed); "partial"
 * when some photos failed; "warned" when only XMP notes were given; "done"
 * otherwise. The export writes its XMP notes as "XMP <path>: …" and every
 * other line for a photo that failed (or the folder), so those count the
 * failures. Answers {kind, title}.
 */
export function exportOutcome(summary) {
  const errors = summary?.errors ?? []
  const produced = (summary?.rendered ?? 0) + (summary?.copied ?? 0) + (summary?.xmpWritten ?? 0)
  if (!(produced > 0)) return { kind: 'failed', title: 'Falha na exportação' }
  if (errors.some((e) => !String(e).startsWith('XMP '))) return { kind: 'partial', title: 'Exportação concluída com falhas' }
  return { kind: errors.length ? 'warned' : 'done', title: 'Exportação concluída' }
}

/**
 * The toast that stands for the result view when the export ended with the
 * dialog closed: {text, kind}.
 */
export function summaryToast(summary) {
  const { kind, title } = exportOutcome(summary)
  const errors = summary?.errors ?? []
  const first = errors.length ? `${errors[0]}${errors.length > 1 ? ' …' : ''}` : ''
  if (kind === 'failed') return { text: title + (first ? ': ' + first : '.'), kind: 'error' }
  const line = summaryLine(summary)
  let text = title + (line ? ': ' + line : '.')
  if (errors.length) text += ` ${warningsLabel(errors.length)}: ${first}`
  return { text, kind: errors.length ? 'warn' : 'info' }
}

/** The note under the photo sets: "E de N com edição · R RAW". */
export function setNote(photos) {
  let edited = 0
  let raw = 0
  for (const p of photos) {
    if (p.edit) edited++
    if (p.isRaw) raw++
  }
  return `${edited} de ${photos.length} com edição` + (raw ? ` · ${raw} RAW` : '')
}

/** The warning of a copying export whose photos carry a face retouch (empty for none). */
export function retouchNote(n) {
  if (!(n > 0)) return ''
  return (
    `${n} foto${n > 1 ? 's têm' : ' tem'} retoque de rosto, que não existe no XMP do Lightroom/Camera Raw. ` +
    'Para levar o retoque, exporte em JPEG ou Photoshop (JPEG/TIFF).'
  )
}

/** The note of a target whose editor is not installed; empty for "jpeg" and "originals". */
export function missingEditorNote(target) {
  if (target === 'jpeg' || target === 'originals') return ''
  const info = targetInfo(target)
  return info ? `${info.name} não foi encontrado neste computador; os arquivos ficam prontos para importar.` : ''
}

/** The editor of the list that serves the target, or null. */
export const editorFor = (editors, target) => (editors ?? []).find((e) => e?.key === target) ?? null

/**
 * What is handed to the editor: {paths, warning}. Lightroom Classic and
 * Bridge get the destination folder; the others at most the first 60 files,
 * with a warning when there were more.
 */
export function handover(editor, summary) {
  if (FOLDER_EDITORS.has(editor.key)) return { paths: [summary.dest], warning: '' }
  const files = summary.files ?? []
  return {
    paths: files.slice(0, HANDOVER_MAX),
    warning: files.length > HANDOVER_MAX ? `Abrindo as ${HANDOVER_MAX} primeiras no ${editor.name}.` : '',
  }
}

/** What "Mostrar na pasta" reveals: the first file written, else the folder. */
export const revealPath = (summary) => summary?.files?.[0] ?? summary?.dest ?? ''
