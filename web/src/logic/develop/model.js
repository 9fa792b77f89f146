// The develop settings (`Edit`) as the web application handles them: the
// neutral edit, slider table, crop aspects, built-in profiles, and the
// functions that combine, compare and crop edits.

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value)) deepFreeze(v)
    Object.freeze(value)
  }
  return value
}

/** The neutral edit, keys in the stored order. */
export const DEFAULT_EDIT = deepFreeze({
  exposure: 0,
  contrast: 0,
  highlights: 0,
  shadows: 0,
  whites: 0,
  blacks: 0,
  temp: 0,
  tint: 0,
  vibrance: 0,
  saturation: 0,
  clarity: 0,
  vignette: 0,
  grayscale: false,
  skin: 0,
  eyeBags: 0,
  teeth: 0,
  eyes: 0,
  angle: 0,
  aspect: null,
  auto: false,
  preset: null,
})

export const TONAL = deepFreeze([
  'exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks',
  'temp', 'tint', 'vibrance', 'saturation', 'clarity', 'vignette',
  'skin', 'eyeBags', 'teeth', 'eyes',
])

export const RETOUCH = deepFreeze(['skin', 'eyeBags', 'teeth', 'eyes'])

/** Clamping range of `combine` per tonal key. */
export const LIMIT = deepFreeze(
  Object.fromEntries(
    TONAL.map((k) => [k, k === 'exposure' ? [-5, 5] : RETOUCH.includes(k) ? [0, 100] : [-100, 100]]),
  ),
)

/** Value text of a slider: whole number, "+" before positive values. */
export function signedWhole(value) {
  const r = Math.round(value) || 0
  return r > 0 ? `+${r}` : String(r)
}

/** Value text of the exposure slider: two decimals, "+" before positive values. */
export function signedTwoDecimals(value) {
  const r = Math.round(value * 100) / 100 || 0
  return (r > 0 ? '+' : '') + r.toFixed(2)
}

const slider = (key, label, min, max, more = {}) => ({ key, label, min, max, step: 1, ...more })

/** The develop panel's sliders, in four groups. */
export const SLIDERS = deepFreeze({
  light: [
    slider('exposure', 'Exposição', -5, 5, { step: 0.05, format: signedTwoDecimals }),
    slider('contrast', 'Contraste', -100, 100),
    slider('highlights', 'Altas luzes', -100, 100),
    slider('shadows', 'Sombras', -100, 100),
    slider('whites', 'Brancos', -100, 100),
    slider('blacks', 'Pretos', -100, 100),
  ],
  color: [
    slider('temp', 'Temperatura', -100, 100, { track: 'linear-gradient(90deg,#4f7dff,#e9e9e9,#ffb347)' }),
    slider('tint', 'Matiz', -100, 100, { track: 'linear-gradient(90deg,#3ecf74,#e9e9e9,#d65bd6)' }),
    slider('vibrance', 'Vibração', -100, 100),
    slider('saturation', 'Saturação', -100, 100, {
      track: 'linear-gradient(90deg,#888,#ff5a5a,#ffd84a,#3ecf74,#4f7dff)',
    }),
  ],
  retouch: [
    slider('skin', 'Suavizar pele', 0, 100),
    slider('eyeBags', 'Olheiras', 0, 100),
    slider('teeth', 'Clarear dentes', 0, 100),
    slider('eyes', 'Realçar olhos', 0, 100),
  ],
  presence: [
    slider('clarity', 'Claridade', -100, 100),
    slider('vignette', 'Vinheta', -100, 100),
  ],
})

/** Value text of a slider for a value. */
export function sliderText(s, value) {
  return (s.format ?? signedWhole)(value)
}

export const ASPECTS = deepFreeze([
  { label: 'Original', value: null },
  { label: '1:1', value: 1 },
  { label: '4:5', value: 4 / 5 },
  { label: '5:4', value: 5 / 4 },
  { label: '2:3', value: 2 / 3 },
  { label: '3:2', value: 3 / 2 },
  { label: '16:9', value: 16 / 9 },
  { label: '9:16', value: 9 / 16 },
])

const builtin = (id, name, edit) => ({ id, name, edit, builtin: true })

/** The nine built-in profiles; their `edit` holds amounts to add (and `grayscale` to set). */
export const BUILTIN_PRESETS = deepFreeze([
  builtin('natural', 'Natural', {}),
  builtin('vibrante', 'Vibrante', { contrast: 15, vibrance: 25, clarity: 10 }),
  builtin('quente', 'Quente', { temp: 18, vibrance: 10, shadows: 8 }),
  builtin('frio', 'Frio suave', { temp: -12, contrast: -5, saturation: -8 }),
  builtin('filme', 'Filme', { contrast: -10, blacks: 25, saturation: -12, temp: 6, vignette: -15 }),
  builtin('claro', 'Clean & claro', { exposure: 0.35, shadows: 30, highlights: -20, contrast: -10, vibrance: 8 }),
  builtin('retrato', 'Retrato', { skin: 45, eyeBags: 45, teeth: 30, eyes: 20, temp: 4, vibrance: 6 }),
  builtin('pb', 'P&B', { grayscale: true, contrast: 25, clarity: 15 }),
  builtin('pb-suave', 'P&B suave', { grayscale: true, contrast: -5, blacks: 20, highlights: -15 }),
])

export function hasRetouch(edit) {
  return !!edit && RETOUCH.some((k) => edit[k] > 0)
}

/** True when the edit changes nothing (null included). */
export function isIdentity(edit) {
  if (!edit) return true
  return TONAL.every((k) => !edit[k]) && !edit.grayscale && !edit.angle && !edit.aspect
}

/** The 16 tonal values (missing as 0) and `grayscale`: what copying and saving a profile take. */
export function tonalOnly(edit) {
  const out = {}
  for (const k of TONAL) out[k] = edit?.[k] ?? 0
  out.grayscale = !!edit?.grayscale
  return out
}

/** Base edit plus a profile's amounts, each key kept inside its range. */
export function combine(base, deltas, presetId) {
  const out = { ...DEFAULT_EDIT, ...(base ?? {}), preset: presetId ?? null }
  const d = deltas ?? {}
  for (const k of TONAL) {
    if (d[k] == null) continue
    const [lo, hi] = LIMIT[k]
    out[k] = Math.min(hi, Math.max(lo, (out[k] ?? 0) + d[k]))
  }
  if (d.grayscale != null) out.grayscale = d.grayscale
  return out
}

/** Takes the profile named by `edit.preset` out of the edit again (no clamping undone). */
export function stripPreset(edit, userPresets = []) {
  if (!edit || edit.preset == null) return edit
  const profile =
    BUILTIN_PRESETS.find((p) => p.id === edit.preset) ?? (userPresets ?? []).find((p) => p && p.id === edit.preset)
  if (!profile) return edit
  const out = { ...edit }
  const pe = profile.edit ?? {}
  for (const [k, v] of Object.entries(pe)) {
    if (typeof v === 'number') out[k] = (out[k] ?? 0) - v
  }
  if ('grayscale' in pe) out.grayscale = false
  return out
}

/** The crop of a width x height image: the largest rectangle of the aspect inside the turned image. */
export function cropRect(width, height, edit) {
  const a = edit?.aspect > 0.05 ? edit.aspect : width / height
  const th = ((edit?.angle ?? 0) * Math.PI) / 180
  const c = Math.abs(Math.cos(th))
  const s = Math.abs(Math.sin(th))
  const h = Math.min(width / (a * c + s), height / (a * s + c))
  return { cx: width / 2, cy: height / 2, w: a * h, h, angle: th }
}
