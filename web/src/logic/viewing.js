// What the loupe, the compare view and the editor show of their photos: the
// position line, the filmstrip's look, fitting, zoom points, face boxes and
// the compared photos with their figures. Pure functions.

import { EAR_LIMIT, MIN_FACE, ear } from './culling.js'
import { ASPECTS } from './develop/model.js'
import { plural } from './text.js'

/** Zoom factor of the loupe, the compare view and the editor. */
export const ZOOM = 2.6
/** At most this many photos are compared side by side. */
export const MAX_COMPARED = 6

/** The toast when the GPU preview cannot be shown, and how long it stays. */
export const previewError = (err) => 'Preview de edição indisponível: ' + (err?.message ?? String(err))
export const PREVIEW_ERROR_MS = 6000

/**
 * Where the active photo stands among `n` visible photos, from its index
 * `i` there (-1 when it is not listed): its place (1-based, 0 when not
 * listed), the count, the text "i / n", and whether the previous and next
 * buttons can move.
 */
export function position(n, i) {
  return {
    index: i + 1,
    count: n,
    text: `${i + 1} / ${n}`,
    canPrev: i > 0,
    canNext: n > 0 && i < n - 1,
  }
}

/** A point as per cent of a rectangle ({left, top, width, height}); 50 for an empty one. */
export function percentIn(rect, x, y) {
  const px = rect.width > 0 ? ((x - rect.left) / rect.width) * 100 : 50
  const py = rect.height > 0 ? ((y - rect.top) / rect.height) * 100 : 50
  return { x: px, y: py }
}

/** The split line's place for a pointer at x over a frame, 0 to 1. */
export function splitAt(x, left, width) {
  if (!(width > 0)) return 0.5
  const f = (x - left) / width
  return Math.min(1, Math.max(0, Number.isFinite(f) ? f : 0.5))
}

/** Width over height of a photo, 1.5 when either is unknown or 0. */
export function photoAspect(photo) {
  const w = photo?.width
  const h = photo?.height
  return w > 0 && h > 0 ? w / h : 1.5
}

/** A box of the given aspect fitted into W by H: the full height when the area is wider. */
export function fitBox(W, H, aspect) {
  if (!(W > 0 && H > 0 && aspect > 0)) return { w: 0, h: 0 }
  return W / H > aspect ? { w: H * aspect, h: H } : { w: W, h: W / aspect }
}

/** The photos either side of the `index`-th of `list` (the next first), those that exist. */
export function neighbours(list, index) {
  if (!(index >= 0)) return []
  return [list[index + 1], list[index - 1]].filter(Boolean)
}

/**
 * The loupe's face boxes: one per face in the photo's order, placed as per
 * cent of the image box, with "olhos fechados" for a face at least 0.05 wide
 * whose eye ratio is under the limit.
 */
export function faceBoxes(photo) {
  return (photo?.faces ?? []).map((f, i) => {
    const closed = f.w >= MIN_FACE && ear(f) < EAR_LIMIT
    return {
      key: i,
      left: f.x * 100,
      top: f.y * 100,
      width: f.w * 100,
      height: f.h * 100,
      closed,
      label: closed ? 'olhos fechados' : 'olhos abertos',
    }
  })
}

/** The look of one filmstrip button: which classes it carries. */
export function stripLook(photo, rec, { activeId, marked, variant }) {
  const active = photo.id === activeId
  if (variant === 'edit') {
    return {
      active,
      marked: !active && marked.has(photo.id),
      selected: !!rec?.selected,
      dot: !!(photo.edit && photo.editedThumb),
    }
  }
  return {
    active,
    selected: !!rec?.selected,
    rejected: rec?.pick === -1,
    dot: !!rec?.selected,
  }
}

/** Filmstrip buttons: 64 pixels wide, 6 apart. */
export const STRIP_PITCH = 70
/** Buttons built beyond each end of the part in view. */
export const STRIP_SPARE = 8
// Width assumed before the strip has been measured.
const UNMEASURED = 1600

/**
 * The places of the buttons a filmstrip of `count` photos builds while
 * scrolled by `scroll` pixels in a view `width` pixels wide: those in view
 * and a few beyond, and those around the active photo (at `active`, -1 for
 * none), which the strip is about to scroll to. In order, each once.
 */
export function stripWindow(count, scroll, width, active = -1) {
  const w = width > 0 ? width : UNMEASURED
  const s = Math.max(0, Number(scroll) || 0)
  const places = new Set()
  const add = (from, to) => {
    for (let i = Math.max(0, from); i < Math.min(count, to); i++) places.add(i)
  }
  add(Math.floor(s / STRIP_PITCH) - STRIP_SPARE, Math.ceil((s + w) / STRIP_PITCH) + STRIP_SPARE)
  if (active >= 0) add(active - STRIP_SPARE, active + STRIP_SPARE + 1)
  return [...places].sort((a, b) => a - b)
}

/** The picture a filmstrip button shows: the edited thumbnail, else the thumbnail. */
export const stripImage = (photo) => photo.editedThumb || photo.thumb || null

// ---- the editor ------------------------------------------------------------

/** A profile id as the editor's badge shows it: capitalised. */
export const presetBadge = (id) => (id ? String(id).charAt(0).toUpperCase() + String(id).slice(1) : '')

/** Whether an aspect button is lit for the shown aspect (a 32-bit stored value still matches). */
export function aspectLit(shown, value) {
  const a = shown ?? null
  if (value == null) return a == null
  return a === value || (typeof a === 'number' && Math.abs(a - value) < 0.001)
}

/** The label of the aspect the settings show, or null. */
export const aspectLabel = (shown) => ASPECTS.find((a) => aspectLit(shown, a.value))?.label ?? null

/** The first automatic-edit button: "Auto nesta", or "Auto (n)" for several marked targets. */
export const autoLabel = (n) => (n > 1 ? `Auto (${n})` : 'Auto nesta')

/** The scope line's bold part: "esta foto", or "n fotos marcadas". */
export const scopeText = (n) => (n > 1 ? `${n} fotos marcadas` : 'esta foto')

/** The straightening value: one decimal and a degree sign. */
export function angleText(v) {
  const r = Math.round((Number(v) || 0) * 10) / 10 || 0
  return `${r.toFixed(1)}°`
}

/**
 * A slider's background without a gradient of its own: an accent band from
 * the zero point to the value, over the track's colour.
 */
export function sliderBand(value, min, max) {
  const span = max - min
  const at = (v) => (span > 0 ? Math.min(100, Math.max(0, ((v - min) / span) * 100)) : 0)
  const a = Math.min(at(value), at(0))
  const b = Math.max(at(value), at(0))
  return (
    `linear-gradient(90deg, transparent ${a}%, var(--accent) ${a}%, var(--accent) ${b}%, transparent ${b}%), ` +
    'var(--surface-3)'
  )
}

/** A retouch value: a whole number without a sign. */
export const wholeText = (v) => String(Math.round(Number(v) || 0) || 0)

// ---- the compare view ------------------------------------------------------

/**
 * The ids compared: the first six marked when two or more are marked, else
 * the active photo's duplicate group (in group order) when it has more than
 * one photo, else the active photo alone; ids without a photo are dropped.
 * `batch` tells which of the two it is.
 */
export function comparedIds({ marked, activeId, photoById, ai }) {
  const has = (id) => photoById.has(id)
  if (marked.length >= 2) return { batch: true, ids: marked.slice(0, MAX_COMPARED).filter(has) }
  const rec = activeId == null ? null : ai.byId[activeId]
  const group = rec?.groupId != null ? ai.groups.find((g) => g[0] === rec.groupId) : null
  const ids = group && group.length > 1 ? group.slice(0, MAX_COMPARED) : activeId == null ? [] : [activeId]
  return { batch: false, ids: ids.filter(has) }
}

/** The compare header's line. */
export function compareLine(count, batch) {
  return (
    `${count} ${plural(count, 'foto', 'fotos')} · ` +
    (batch ? 'seleção em lote' : 'fotos parecidas') +
    ' · clique para dar zoom no mesmo ponto em todas'
  )
}

/** "Foco n%": the relative sharpness over 1.4, at most 100 %. */
export function focusText(sharpRel) {
  const v = Math.min(1, (Number(sharpRel) || 0) / 1.4)
  return `Foco ${Math.round(v * 100)}%`
}

/** The eyes figure of a compared photo. */
export function eyesText(rec) {
  if (!rec?.faces) return 'Sem rostos'
  return rec.eyesClosed ? 'Olhos fechados' : 'Olhos abertos'
}

/** "Nota n": the score out of 100. */
export const scoreText = (score) => `Nota ${Math.round((Number(score) || 0) * 100)}`
