// The selection-preferences dialog's rules, apart from any screen: the
// working copy of the preferences, the photo base of the automatic target,
// the shares, the shoot types' defaults, the live counts and the tables the
// dialog draws (criteria, categories, the duplicate illustration).

import { classify, defaultCull, normalizeCull } from './culling.js'

const freeze = (rows) => Object.freeze(rows.map((r) => Object.freeze(r)))

/** The criteria rows of the custom mode, in order. `badge` is the category whose stars the badge shows. */
export const CRITERIA = freeze([
  { key: 'highlights', badge: 'highlights', label: 'Destaques', description: 'A IA marca as melhores entre as selecionadas', tone: '#3d63e8' },
  { key: 'duplicates', badge: 'duplicates', label: 'Fotos parecidas', description: 'A IA agrupa imagens semelhantes em pilhas', tone: '#a3901c' },
  { key: 'blur', badge: 'blurry', label: 'Detecção de desfoque', description: 'A IA identifica e marca as fotos desfocadas', tone: '#c2412f' },
  { key: 'eyes', badge: 'eyes', label: 'Olhos fechados', description: 'A IA identifica e marca quem piscou', tone: '#7a4cc4' },
])

/** The categories of the marks page, in order. */
export const MARK_ROWS = freeze([
  { key: 'highlights', label: 'Destaques' },
  { key: 'selected', label: 'Selecionadas' },
  { key: 'duplicates', label: 'Parecidas (fora da seleção)' },
  { key: 'blurry', label: 'Desfocadas' },
  { key: 'eyes', label: 'Olhos fechados' },
  { key: 'rest', label: 'Demais fotos' },
])

/** The share buttons of the automatic mode. */
export const SHARES = freeze([0.1, 0.2, 0.3, 0.5].map((share) => ({ share, label: `${Math.round(share * 100)}%` })))

const copy = (value) => JSON.parse(JSON.stringify(value ?? {}))

/** Whether a criterion is switched on in a `Cull`. */
export function criterionOn(cull, key) {
  if (key === 'duplicates' || key === 'blur') return !!cull[key]?.on
  return !!cull[key]
}

/** The `Cull` with a criterion switched. */
export function toggleCriterion(cull, key) {
  if (key === 'duplicates' || key === 'blur') return { ...cull, [key]: { ...cull[key], on: !cull[key]?.on } }
  return { ...cull, [key]: !cull[key] }
}

/** The photo base S: the analysed photos, or every photo while none is analysed. */
export function photoBase(photos) {
  const analysed = photos.filter((p) => p.metrics != null).length
  return analysed || photos.length
}

/** A share of the photo base as a number of photos: at least 1. */
export const shareTarget = (base, share) => Math.max(1, Math.round(base * share))

/** The automatic target of a `Cull` that has none. */
export const defaultTarget = (base) => shareTarget(base, 0.3)

const hasTarget = (target) => typeof target === 'number' && target > 0

/** The target as a whole percentage of the photo base (0 for an empty field). */
export function percentOf(target, base) {
  const t = typeof target === 'number' && Number.isFinite(target) ? target : 0
  return Math.round((t / Math.max(1, base)) * 100)
}

/** A share button shows as active when the percentage is within 1 of it. */
export const shareActive = (target, base, share) => Math.abs(percentOf(target, base) - share * 100) < 1

/**
 * The dialog's working copy when it opens: a complete copy of the
 * preferences in force, with a concrete target.
 */
export function workingCopy(cull, base) {
  const work = normalizeCull(copy(cull))
  if (!hasTarget(work.target)) work.target = defaultTarget(base)
  return work
}

/** The `Cull` in automatic mode: a target that was cleared or is 0 becomes 30 % of the base. */
export function toAuto(cull, base) {
  return { ...cull, mode: 'auto', target: hasTarget(cull.target) ? cull.target : defaultTarget(base) }
}

/**
 * The `Cull` of another shoot type: its duplicate, blur and closed-eye
 * settings come from the type's defaults; mode, target, highlights,
 * overwrite and marks stay.
 */
export function withShootType(cull, key) {
  const d = defaultCull(key)
  return { ...cull, shootType: d.shootType, duplicates: d.duplicates, blur: d.blur, eyes: d.eyes }
}

/**
 * The counts the working copy would give: the user's marks count only when
 * it does not overwrite them.
 */
export function previewCounts(photos, cull, keyFaces) {
  return classify(photos, { cull, useMine: !cull.overwrite, keyFaces }).counts
}

const DUP_GROUPS = Object.freeze([
  [1, 2, 1, 2, 1, 2, 1, 2],
  [3, 3, 3, 3],
  [4, 4, 4],
  [6, 6],
])

/**
 * The duplicate-level illustration: one entry per group, its size and the
 * 0-based place of its best photo (the middle one, ⌈n/2⌉ counting from 1).
 */
export function dupIllustration(level) {
  const groups = DUP_GROUPS[level] ?? DUP_GROUPS[1]
  return groups.map((size) => ({ size, best: Math.ceil(size / 2) - 1 }))
}
