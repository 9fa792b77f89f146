// The culling classifier: from the photos of one album and its selection
// preferences (a `Cull`) it works out one classification record per photo,
// the duplicate stacks and the number of photos in each filter category.
// Pure functions only; nothing here touches the store or the page.

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value)) deepFreeze(v)
    Object.freeze(value)
  }
  return value
}

const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)))

export const DUP_LEVELS = deepFreeze([
  { label: 'Pequenos', bits: 6, window: 10_000 },
  { label: 'Padrão', bits: 10, window: 30_000 },
  { label: 'Grandes', bits: 14, window: 90_000 },
  { label: 'Muito grandes', bits: 18, window: 300_000 },
])

export const BLUR_LEVELS = deepFreeze([
  { label: 'Tolerante', rel: 0.32, abs: 12 },
  { label: 'Moderado', rel: 0.48, abs: 22 },
  { label: 'Rigoroso', rel: 0.62, abs: 35 },
])

export const EAR_LIMIT = 0.19
export const MIN_SCORE = 0.32
export const HIGHLIGHT_TOP = 0.15
export const MIN_FACE = 0.05

export const COLORS = deepFreeze(['red', 'yellow', 'green', 'blue', 'purple'])

/** How each colour label is drawn. */
export const COLOR_FILLS = deepFreeze({
  red: 'var(--red)',
  yellow: 'var(--amber)',
  green: 'var(--green)',
  blue: 'var(--accent)',
  purple: 'var(--purple)',
})

export const DEFAULT_MARKS = deepFreeze({
  highlights: { stars: 5, color: 'blue' },
  selected: { stars: 4, color: null },
  duplicates: { stars: 3, color: 'yellow' },
  blurry: { stars: 2, color: 'red' },
  eyes: { stars: 1, color: 'purple' },
  rest: { stars: 0, color: null },
})

const on = (level) => ({ on: true, level })

export const SHOOT_TYPES = deepFreeze([
  { key: 'wedding', label: 'Casamento', set: { duplicates: on(1), blur: on(1), eyes: true } },
  { key: 'portrait', label: 'Retrato / ensaio', set: { duplicates: on(2), blur: on(2), eyes: true } },
  { key: 'graduation', label: 'Formatura', set: { duplicates: on(1), blur: on(1), eyes: true } },
  { key: 'event', label: 'Evento / festa', set: { duplicates: on(1), blur: on(0), eyes: true } },
  { key: 'family', label: 'Família / infantil', set: { duplicates: on(2), blur: on(1), eyes: true } },
  { key: 'newborn', label: 'Newborn', set: { duplicates: on(2), blur: on(1), eyes: false } },
  { key: 'sports', label: 'Esporte', set: { duplicates: on(2), blur: on(0), eyes: false } },
  { key: 'product', label: 'Produto / still', set: { duplicates: on(0), blur: on(2), eyes: false } },
  { key: 'others', label: 'Outros', set: {} },
])

export const CATEGORIES = deepFreeze([
  { key: 'all', label: 'Todas', color: 'var(--text)', mark: null },
  { key: 'selected', label: 'Selecionadas', color: 'var(--green)', mark: 'selected' },
  { key: 'highlights', label: 'Destaques', color: 'var(--accent)', mark: 'highlights' },
  { key: 'blurry', label: 'Desfocadas', color: 'var(--red)', mark: 'blurry' },
  { key: 'eyes', label: 'Olhos fechados', color: 'var(--purple)', mark: 'eyes' },
  { key: 'duplicates', label: 'Duplicadas', color: 'var(--muted)', mark: 'duplicates' },
  { key: 'warnings', label: 'Avisos', color: 'var(--amber)', mark: null },
])

export const BASE_CULL = deepFreeze({
  shootType: 'others',
  mode: 'custom',
  target: 0,
  highlights: true,
  duplicates: { on: true, level: 1 },
  blur: { on: true, level: 1 },
  eyes: true,
  overwrite: true,
  marks: DEFAULT_MARKS,
})

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)

/** A complete `Cull` from any stored or edited value; never shares the constants. */
export function normalizeCull(value) {
  const given = isObject(value) ? value : {}
  const base = copy(BASE_CULL)
  const out = { ...base, ...given }
  out.duplicates = { ...base.duplicates, ...(isObject(given.duplicates) ? given.duplicates : {}) }
  out.blur = { ...base.blur, ...(isObject(given.blur) ? given.blur : {}) }
  const marks = {}
  const givenMarks = isObject(given.marks) ? given.marks : {}
  for (const key of Object.keys(DEFAULT_MARKS)) {
    marks[key] = { ...base.marks[key], ...(isObject(givenMarks[key]) ? givenMarks[key] : {}) }
  }
  out.marks = marks
  return out
}

export function defaultCull(shootType = 'others') {
  const type = SHOOT_TYPES.find((t) => t.key === shootType) ?? SHOOT_TYPES[SHOOT_TYPES.length - 1]
  return normalizeCull({ ...copy(BASE_CULL), ...copy(type.set), shootType: type.key })
}

const positiveNumber = (v) => typeof v === 'number' && v > 0

export function cullSummary(cull) {
  const c = cull ?? {}
  if (c.mode === 'auto') return 'Automática · ' + (positiveNumber(c.target) ? c.target : '30%')
  return SHOOT_TYPES.find((t) => t.key === c.shootType)?.label ?? 'Personalizada'
}

export function matches(category, rec) {
  switch (category) {
    case 'selected': return !!rec.selected
    case 'highlights': return !!rec.highlight
    case 'blurry': return !!rec.blurry
    case 'eyes': return !!rec.eyesClosed
    case 'duplicates': return !!rec.duplicate
    case 'warnings': return rec.warning != null
    default: return true
  }
}

export function exposureIssue(m) {
  if (m.highlights > 0.12) return 'Altas luzes estouradas'
  if (m.shadows > 0.35) return 'Sombras muito fechadas'
  if (m.brightness < 0.1) return 'Muito escura'
  if (m.brightness > 0.92) return 'Muito clara'
  return null
}

export function clamp(x, lo = 0, hi = 1) {
  return Math.min(hi, Math.max(lo, x))
}

export function median(values) {
  if (!values.length) return 0
  const s = Float64Array.from(values).sort()
  const mid = s.length >> 1
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2
}

const HASH = /^[0-9a-fA-F]{16}$/

/** The two 32-bit halves of a 64-bit hash text, or null for a missing or malformed one. */
export function hashHalves(hash) {
  if (typeof hash !== 'string' || !HASH.test(hash)) return null
  return [parseInt(hash.slice(0, 8), 16), parseInt(hash.slice(8), 16)]
}

function popcount32(x) {
  x -= (x >>> 1) & 0x55555555
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333)
  x = (x + (x >>> 4)) & 0x0f0f0f0f
  return Math.imul(x, 0x01010101) >>> 24
}

function halvesDistance(a, b) {
  if (!a || !b) return 64
  return popcount32((a[0] ^ b[0]) >>> 0) + popcount32((a[1] ^ b[1]) >>> 0)
}

/** Differing bits of two 64-bit hashes written as 16 hexadecimal digits (64 when one is missing). */
export function hamming(a, b) {
  return halvesDistance(hashHalves(a), hashHalves(b))
}

export function ear(face) {
  return (face.leftEar + face.rightEar) / 2
}

export function faceDistance(a, b) {
  let sum = 0
  for (let i = 0; i < a.length; i++) {
    const d = a[i] - (b[i] ?? 0)
    sum += d * d
  }
  return Math.sqrt(sum)
}

const NO_FACES = Object.freeze([])

function bigOf(faces) {
  if (!faces || !faces.length) return NO_FACES
  return faces.filter((f) => f.w >= MIN_FACE && f.score >= 0.5)
}

export function bigFaces(photo) {
  return bigOf(photo.faces).slice()
}

export function judgedFaces(photo, keyFaces, big = bigFaces(photo)) {
  // \`big\`: the photo's big faces when the caller has them already
  if (!keyFaces || !keyFaces.length) return big
  return big.filter(
    (f) => f.descriptor && f.descriptor.length && keyFaces.some((k) => faceDistance(f.descriptor, k) < 0.52),
  )
}

function widest(faces) {
  let best = null
  for (const f of faces) if (!best || f.w > best.w) best = f
  return best
}

const NATURAL = new Intl.Collator('pt-BR', { numeric: true })

/** Natural order of texts: runs of digits compare by their numeric value. */
export function naturalCompare(a, b) {
  return NATURAL.compare(a ?? '', b ?? '')
}

const levelAt = (levels, index) =>
  Number.isInteger(index) && index >= 0 && index < levels.length ? levels[index] : levels[1]

const EMPTY_MARK = Object.freeze({})

/**
 * Classifies the photos of one album (in album order).
 * options: { cull, useMine = true, keyFaces = [] }.
 * Returns { byId, records, groups, counts } (records: one per photo, in album
 * order); the photos are not changed.
 */
export function classify(photos, options = {}) {
  return applyMarks(judgeShots(photos, options), photos, options.useMine !== false)
}

/**
 * The part of the classification that the user's marks do not change:
 * measures, stacks and the AI's choice of each photo, with the selection
 * preferences and key faces of `options`. Read nothing of the photos' `user`,
 * so a screen can keep it while only marks change and redo applyMarks alone.
 */
export function judgeShots(photos, options = {}) {
  const P = normalizeCull(options.cull)
  const keyFaces = options.keyFaces ?? []
  const blurLevel = levelAt(BLUR_LEVELS, P.blur.level)
  const dupLevel = levelAt(DUP_LEVELS, P.duplicates.level)
  const blurOn = !!P.blur.on
  const n = photos.length

  // Each photo field is read once: the store hands reactive records, whose
  // reads cost more than plain ones.
  const ids = new Array(n)
  const metrics = new Array(n)
  const faces = new Array(n)
  const errors = new Array(n)
  const times = new Array(n)
  for (let i = 0; i < n; i++) {
    const p = photos[i]
    ids[i] = p.id
    metrics[i] = p.metrics ?? null
    faces[i] = p.faces ?? null
    errors[i] = p.error ?? null
    times[i] = metrics[i] ? (p.capturedAt ?? null) : null
  }

  // Per-photo facts used more than once.
  const analysed = [] // indices of analysed photos, album order
  const big = new Array(n)
  const wide = new Array(n)
  const faceSharp = []
  const globalSharp = []
  for (let i = 0; i < n; i++) {
    const m = metrics[i]
    if (!m) continue
    analysed.push(i)
    big[i] = bigOf(faces[i])
    wide[i] = widest(big[i])
    if (wide[i] && wide[i].sharpness > 0) faceSharp.push(wide[i].sharpness)
    if (m.sharpness > 0) globalSharp.push(m.sharpness)
  }
  const F = median(faceSharp) || 1
  const D = median(globalSharp) || 1

  const recs = new Array(n)
  for (let i = 0; i < n; i++) {
    const rec = { score: 0, blurry: false, eyesClosed: false, warning: null, faces: 0 }
    recs[i] = rec
    if (errors[i] != null) {
      rec.warning = errors[i]
      continue
    }
    const m = metrics[i]
    if (!m) continue
    const w = wide[i]
    const sharpRel = w && w.sharpness > 0 ? w.sharpness / F : m.sharpness / D
    rec.sharpRel = sharpRel
    rec.blurry = blurOn && (sharpRel < blurLevel.rel || m.sharpness < blurLevel.abs)
    const J = judgedFaces(null, keyFaces, big[i])
    rec.faces = faces[i] ? faces[i].length : 0
    let closed = false
    if (P.eyes) for (let k = 0; k < J.length && !closed; k++) closed = ear(J[k]) < EAR_LIMIT
    rec.eyesClosed = closed
    rec.warning = exposureIssue(m)
    const S = clamp(sharpRel / 1.4)
    const E = 1 - clamp(4 * m.highlights + 2 * Math.max(0, m.shadows - 0.12) + 0.7 * Math.abs(m.brightness - 0.47))
    let A = 0.55
    if (J.length) {
      let eyes = 0
      let area = 0
      for (const f of J) {
        eyes += clamp((ear(f) - 0.14) / 0.14)
        area = Math.max(area, f.w * f.h)
      }
      A = 0.7 * (eyes / J.length) + 0.3 * clamp(9 * area)
    }
    let score = 0.5 * S + 0.2 * E + 0.3 * A
    if (rec.blurry) score *= 0.5
    if (rec.eyesClosed) score *= 0.45
    if (rec.warning != null) score *= 0.85
    rec.score = score
  }

  // Duplicate stacks over the analysed photos in time order.
  const rels = new Array(n)
  for (const i of analysed) rels[i] = photos[i].relPath
  const timeOrder = analysed.slice().sort((a, b) => {
    const d = (times[a] ?? 0) - (times[b] ?? 0)
    return d !== 0 ? d : naturalCompare(rels[a], rels[b])
  })
  const halves = new Array(n)
  for (const i of analysed) halves[i] = hashHalves(metrics[i].hash)
  const stacks = []
  let current = null
  let prev = -1
  for (const i of timeOrder) {
    let joins = false
    if (P.duplicates.on && prev >= 0) {
      const t = times[i]
      const tp = times[prev]
      const closeInTime = t == null || tp == null || Math.abs(t - tp) <= dupLevel.window
      joins = closeInTime && halvesDistance(halves[i], halves[prev]) <= dupLevel.bits
    }
    if (joins) current.push(i)
    else stacks.push((current = [i]))
    prev = i
  }

  const clean = (r) => !r.blurry && !r.eyesClosed
  for (const stack of stacks) {
    let best = stack[0]
    for (let k = 1; k < stack.length; k++) {
      const r = recs[stack[k]]
      const b = recs[best]
      if ((clean(r) && !clean(b)) || (clean(r) === clean(b) && r.score > b.score)) best = stack[k]
    }
    const groupId = ids[stack[0]]
    for (const i of stack) {
      const r = recs[i]
      r.groupId = groupId
      r.groupSize = stack.length
      r.isBest = i === best
      r.duplicate = i !== best
    }
  }

  // AI selection.
  if (P.mode === 'auto') {
    const N = positiveNumber(P.target) ? P.target : Math.floor((3 * analysed.length + 5) / 10)
    const tier = (r) => (clean(r) ? (r.isBest ? 0 : 1) : 2)
    const ranked = analysed.slice().sort((a, b) => tier(recs[a]) - tier(recs[b]) || recs[b].score - recs[a].score)
    ranked.forEach((i, rank) => (recs[i].aiSelected = rank < N))
  } else {
    for (const i of analysed) {
      const r = recs[i]
      r.aiSelected = r.isBest && clean(r) && r.score >= MIN_SCORE
    }
  }

  // Highlight cut: the score at rank ceil(15 % of the selected) - 1.
  const selectedScores = []
  for (const i of analysed) if (recs[i].aiSelected) selectedScores.push(recs[i].score)
  selectedScores.sort((a, b) => b - a)
  const K = Math.max(0, Math.floor((15 * selectedScores.length + 99) / 100) - 1)
  const cut = selectedScores.length ? selectedScores[K] : 1
  const highlightMin = Math.max(cut, 0.55)

  for (let i = 0; i < n; i++) {
    const r = recs[i]
    r.aiHighlight = !!P.highlights && !!r.aiSelected && r.score >= highlightMin
  }

  const groups = stacks.map((s) => s.map((i) => ids[i]))
  const analysedAt = new Array(n)
  for (let i = 0; i < n; i++) analysedAt[i] = metrics[i] != null
  return { P, ids, recs, analysed: analysedAt, groups, stacks }
}

/**
 * Which photo stands for each stack while stacks are folded: its best photo,
 * unless the best is out of the final selection while another member is in
 * (the user chose another frame, or rejected the best): then the first
 * selected member in stack order, so a chosen photo is never hidden behind a
 * card that is not. `selected(i)` tells the final selection of photo i.
 * Answers one flag per photo, true for the stack's card (undefined for
 * photos in no stack).
 */
function stackHeads(stacks, recs, selected, n) {
  const heads = new Array(n)
  for (const stack of stacks) {
    let best = stack[0]
    for (const i of stack) {
      heads[i] = false
      if (recs[i].isBest) best = i
    }
    let head = best
    if (stack.length > 1 && !selected(best)) {
      const chosen = stack.find(selected)
      if (chosen !== undefined) head = chosen
    }
    heads[head] = true
  }
  return heads
}

/**
 * The classification of `photos` (the same list judgeShots was given) from
 * its judged shots, with the user's own marks applied when `useMine`. A photo
 * whose mark object is the one of the previous call on the same shots keeps
 * its record (records are never changed), so a screen redraws only the photos
 * whose marks changed; every other photo gets a new record.
 */
export function applyMarks(shots, photos, useMine = true) {
  const { P, ids, recs, analysed, groups, stacks } = shots
  const n = recs.length
  const last = shots.last?.useMine === useMine ? shots.last : null
  const users = new Array(n)
  const out = new Array(n)
  const byId = {}
  const counts = { all: n, selected: 0, highlights: 0, blurry: 0, eyes: 0, duplicates: 0, warnings: 0 }
  for (let i = 0; i < n; i++) users[i] = photos[i].user
  // A stack's card follows the marks of all its members, so a record is
  // kept only while both its own mark and its card flag stay the same.
  const heads = stackHeads(stacks, recs, (i) => isSelected(recs[i], (useMine && users[i]) || EMPTY_MARK), n)
  for (let i = 0; i < n; i++) {
    const user = users[i]
    let r = last && last.users[i] === user && last.heads[i] === heads[i] ? last.out[i] : null
    if (!r) r = markedRecord(P, recs[i], analysed[i], (useMine && user) || EMPTY_MARK, heads[i])
    out[i] = r
    byId[ids[i]] = r
    if (r.selected) counts.selected++
    if (r.highlight) counts.highlights++
    if (r.blurry) counts.blurry++
    if (r.eyesClosed) counts.eyes++
    if (r.duplicate) counts.duplicates++
    if (r.warning != null) counts.warnings++
  }
  shots.last = { useMine, users, heads, out }
  return { byId, records: out, groups, counts }
}

/** The final selection of a judged shot `b` under the user's mark `U`: the user's pick over the AI's. */
const isSelected = (b, U) => (U.pick === 1 ? true : U.pick === -1 ? false : !!b.aiSelected)

/**
 * One photo's record: its judged shot `b` with the user's mark `U` applied;
 * `head` tells whether it stands for its stack while stacks are folded.
 */
function markedRecord(P, b, analysed, U, head) {
  const selected = isSelected(b, U)
  const highlight = selected && (b.aiHighlight || (U.rating ?? 0) >= 5)
  let category = null
  if (analysed) {
    if (b.eyesClosed) category = 'eyes'
    else if (b.blurry) category = 'blurry'
    else if (b.duplicate && !selected) category = 'duplicates'
    else if (highlight) category = 'highlights'
    else if (selected) category = 'selected'
    else category = 'rest'
  }
  const mark = category ? P.marks[category] : null
  const aiRating = mark ? (mark.stars ?? 0) : 0
  const aiColor = mark ? (mark.color ?? null) : null
  // One literal of a fixed shape: far faster to make than a copy by spreading.
  return {
    score: b.score, blurry: b.blurry, eyesClosed: b.eyesClosed, warning: b.warning, faces: b.faces,
    sharpRel: b.sharpRel, groupId: b.groupId, groupSize: b.groupSize, isBest: b.isBest, duplicate: b.duplicate, head,
    aiSelected: b.aiSelected, aiHighlight: b.aiHighlight,
    pick: U.pick ?? 0, selected, highlight, aiRating, aiColor,
    rating: U.rating != null ? U.rating : aiRating,
    color: U.color != null ? (U.color === '' ? null : U.color) : aiColor,
  }
}

/** "—" for no time; "42 s"; "1 min 31 s". */
export function formatDuration(ms) {
  if (!ms) return '—'
  const s = Math.round(ms / 1000)
  if (s < 60) return `${s} s`
  return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`
}
