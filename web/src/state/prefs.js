// The user's preferences: read once from local storage, written back whole
// whenever one changes, and the colour theme they choose.

import { watch } from 'vue'

export const PREFS_KEY = 'quorvel:prefs'

const PREF_DEFAULTS = Object.freeze({
  sort: 'date',
  sortDesc: false,
  cardSize: 240,
  useMine: true,
  stack: true,
  faceAnalysis: true,
  precise: true,
  theme: 'dark',
  showNames: true,
  userName: '',
})
export const PREF_KEYS = Object.freeze(Object.keys(PREF_DEFAULTS))

/** The ten preferences from their stored object, each falling back to its default. */
export function readPrefs(stored) {
  const s = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}
  const text = (v, d) => (typeof v === 'string' && v !== '' ? v : d)
  const flag = (v, d) => (typeof v === 'boolean' ? v : d)
  const size = Number.isFinite(s.cardSize) && s.cardSize > 0 ? s.cardSize : PREF_DEFAULTS.cardSize
  return {
    sort: text(s.sort, PREF_DEFAULTS.sort),
    sortDesc: flag(s.sortDesc, PREF_DEFAULTS.sortDesc),
    cardSize: size,
    useMine: flag(s.useMine, PREF_DEFAULTS.useMine),
    stack: flag(s.stack, PREF_DEFAULTS.stack),
    faceAnalysis: flag(s.faceAnalysis, PREF_DEFAULTS.faceAnalysis),
    precise: flag(s.precise, PREF_DEFAULTS.precise),
    theme: text(s.theme, PREF_DEFAULTS.theme),
    showNames: flag(s.showNames, PREF_DEFAULTS.showNames),
    userName: text(s.userName, PREF_DEFAULTS.userName),
  }
}

export function initialState({ storage }) {
  return readPrefs(storage.json(PREFS_KEY, {}))
}

export function install(store, { storage, document: doc, matchMedia }) {
  const { state } = store

  function savePrefs() {
    const out = {}
    for (const k of PREF_KEYS) out[k] = state[k]
    storage.set(PREFS_KEY, JSON.stringify(out))
  }
  watch(() => PREF_KEYS.map((k) => state[k]), savePrefs, { flush: 'sync' })

  function applyTheme() {
    let dark = state.theme === 'dark'
    if (state.theme === 'system') {
      try {
        dark = !!matchMedia?.('(prefers-color-scheme: dark)')?.matches
      } catch {
        dark = false
      }
    }
    const root = doc?.documentElement
    if (root?.dataset) root.dataset.theme = dark ? 'dark' : 'light'
  }
  applyTheme()
  watch(() => state.theme, applyTheme, { flush: 'sync' })

  return { applyTheme }
}
