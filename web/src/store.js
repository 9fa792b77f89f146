// The UI store: the one reactive state of the web application, the user's
// preferences in local storage, the album operations over the native
// commands, the analysis events, the batched saves of photo changes and the
// user's marks.
//
// Photo records are shallow reactive: a screen changes a photo by replacing a
// whole field (`photo.user = {...}`), never by writing inside one. This keeps
// faces, metrics and edits plain objects, which the classifier reads fast.

import { reactive, computed, watch, shallowReactive, toRaw } from 'vue'
import { bridge as defaultBridge, errorText } from './bridge.js'
import { createApi } from './api.js'
import { classify, normalizeCull, defaultCull, cullSummary, matches, naturalCompare, formatDuration } from './culling.js'

export const PREFS_KEY = 'quorvel:prefs'
export const CULL_KEY = 'quorvel:cull'
export const KEY_FACES_PREFIX = 'quorvel:key:'
export const SAVE_DELAY = 400
export const MERGE_DELAY = 300
export const TOAST_MS = 3200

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

const plural = (n, one, many) => (n > 1 ? many : one)

/** Local storage with every read and write guarded. */
export function guardedStorage(getStorage = () => globalThis.localStorage) {
  const storage = () => {
    try {
      return getStorage() ?? null
    } catch {
      return null
    }
  }
  return {
    get(key) {
      try {
        return storage()?.getItem(key) ?? null
      } catch {
        return null
      }
    },
    set(key, value) {
      try {
        storage()?.setItem(key, value)
      } catch {
        // a full or refused storage loses the value, nothing else
      }
    },
    json(key, fallback) {
      const text = this.get(key)
      if (text == null) return fallback
      try {
        return JSON.parse(text)
      } catch {
        return fallback
      }
    },
  }
}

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

const shallowPhoto = (p) => shallowReactive({ ...toRaw(p) })

function prepareAlbum(album) {
  const raw = toRaw(album)
  return { ...raw, photos: (raw.photos ?? []).map(shallowPhoto) }
}

function sortValue(photo, key, rec) {
  switch (key) {
    case 'name': return (photo.name ?? '').toLowerCase()
    case 'score': return rec?.score ?? 0
    case 'sharp': return photo.metrics?.sharpness ?? 0
    default: return photo.capturedAt ?? photo.mtime ?? 0
  }
}

function compareValues(a, b) {
  if (typeof a === 'string' && typeof b === 'string') return naturalCompare(a, b)
  return a < b ? -1 : a > b ? 1 : 0
}

/**
 * Makes the store. deps (all optional): bridge, api, storage (a Storage-like
 * object), analyzeFaces(store, run) for the face phase of an analysis run,
 * clusterFaces(photos) for the people of an album, document and matchMedia
 * for the theme.
 */
export function createStore(deps = {}) {
  const bridge = deps.bridge ?? defaultBridge
  const api = deps.api ?? createApi(bridge)
  const storage = guardedStorage(
    'storage' in deps ? () => deps.storage : () => globalThis.localStorage,
  )
  const doc = 'document' in deps ? deps.document : globalThis.document
  const matchMedia = deps.matchMedia ?? globalThis.matchMedia
  const clusterFaces = deps.clusterFaces ?? (() => [])
  const analyzeFaces = deps.analyzeFaces ?? (async () => {})

  const prefs = readPrefs(storage.json(PREFS_KEY, {}))

  const state = reactive({
    version: '',
    screen: 'home',
    albums: [],
    album: null,
    loadingAlbum: false,
    view: 'grid',
    filter: 'all',
    person: null,
    search: '',
    sort: prefs.sort,
    sortDesc: prefs.sortDesc,
    cardSize: prefs.cardSize,
    cull: defaultCull('others'),
    useMine: prefs.useMine,
    stack: prefs.stack,
    faceAnalysis: prefs.faceAnalysis,
    precise: prefs.precise,
    theme: prefs.theme,
    showNames: prefs.showNames,
    userName: prefs.userName,
    activeId: null,
    marked: new Set(),
    expanded: new Set(),
    spray: false,
    analysis: { running: false, phase: '', done: 0, total: 0 },
    keyFaces: [],
    toasts: [],
    session: null,
    authReady: false,
    presets: [],
    clipboard: null,
    editing: false,
    modal: null,
  })

  // ---- preferences and theme -------------------------------------------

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

  // ---- toasts ------------------------------------------------------------

  function toast(text, kind = 'info', ms = TOAST_MS) {
    let id
    do id = Math.random().toString(36).slice(2, 10)
    while (state.toasts.some((t) => t.id === id))
    state.toasts.push({ id, text: String(text), kind })
    setTimeout(() => {
      const i = state.toasts.findIndex((t) => t.id === id)
      if (i >= 0) state.toasts.splice(i, 1)
    }, ms)
    return id
  }

  // ---- computed values ---------------------------------------------------

  const photos = computed(() => state.album?.photos ?? [])
  const photoById = computed(() => new Map(photos.value.map((p) => [p.id, p])))
  const ai = computed(() =>
    classify(photos.value, { cull: state.cull, useMine: state.useMine, keyFaces: toRaw(state.keyFaces) }),
  )
  const people = computed(() => clusterFaces(photos.value))
  const active = computed(() => (state.activeId == null ? null : (photoById.value.get(state.activeId) ?? null)))
  const finalSelection = computed(() => photos.value.filter((p) => ai.value.byId[p.id]?.selected))
  const cullLabel = computed(() => cullSummary(state.cull))

  const visible = computed(() => {
    const byId = ai.value.byId
    const term = state.search.trim().toLowerCase()
    const person = state.person == null ? null : (people.value.find((p) => p.id === state.person) ?? null)
    const folded = state.stack && state.filter !== 'duplicates' && state.filter !== 'warnings' && !term
    const expanded = state.expanded
    const list = photos.value.filter((p) => {
      const rec = byId[p.id]
      if (!rec || !matches(state.filter, rec)) return false
      if (term && !(p.name ?? '').toLowerCase().includes(term)) return false
      if (person && !person.photos.has(p.id)) return false
      if (folded && rec.duplicate && !expanded.has(rec.groupId)) return false
      return true
    })
    const key = state.sort
    const sign = state.sortDesc ? -1 : 1
    const values = new Map(list.map((p) => [p, sortValue(p, key, byId[p.id])]))
    list.sort(
      (a, b) => sign * (compareValues(values.get(a), values.get(b)) || naturalCompare(a.relPath, b.relPath)),
    )
    if (!folded || expanded.size === 0) return list

    // Members of an unfolded stack follow its best photo.
    const inList = new Set(list)
    const members = new Map() // groupId -> members in stack order
    for (const g of ai.value.groups) {
      const gid = g[0]
      if (expanded.has(gid)) members.set(gid, g.map((id) => photoById.value.get(id)).filter((p) => inList.has(p)))
    }
    const placed = new Set()
    const out = []
    for (const p of list) {
      if (placed.has(p)) continue
      const rec = byId[p.id]
      const unfolded = rec.groupId != null && expanded.has(rec.groupId)
      if (unfolded && rec.isBest) {
        out.push(p)
        placed.add(p)
        for (const m of members.get(rec.groupId) ?? []) {
          if (!placed.has(m)) {
            out.push(m)
            placed.add(m)
          }
        }
      } else if (!unfolded) {
        out.push(p)
        placed.add(p)
      }
    }
    for (const p of list) if (!placed.has(p)) out.push(p)
    return out
  })

  // ---- album visits ------------------------------------------------------

  let visit = 0
  const isLatest = (run) => run === visit

  // ---- saving ------------------------------------------------------------

  let dirty = new Map()
  let saveTimer = null
  let saving = Promise.resolve()

  /** Merges patch fields into the pending patch of a photo. */
  function markDirty(id, fields) {
    if (!state.album) return // no album: nothing the change could be saved to
    const patch = dirty.get(id) ?? { id }
    Object.assign(patch, fields)
    // An edit given after a reset replaces it; a reset given after an edit drops it.
    if (fields.clearEdit) delete patch.edit
    else if ('edit' in fields && fields.edit != null) delete patch.clearEdit
    dirty.set(id, patch)
  }

  function scheduleSave(delay = SAVE_DELAY) {
    clearTimeout(saveTimer)
    saveTimer = setTimeout(() => {
      saveTimer = null
      flushSaves()
    }, delay)
  }

  /** Sends every pending patch now; resolves when this save and every earlier one have ended. */
  function flushSaves() {
    clearTimeout(saveTimer)
    saveTimer = null
    if (!state.album || dirty.size === 0) return saving
    const albumId = state.album.id
    const patches = [...dirty.values()]
    dirty = new Map()
    saving = saving
      .then(() => api.updatePhotos(albumId, patches))
      .then(
        (answer) => {
          // Answers for an album that was left are dropped, whatever its photo ids.
          if (state.album?.id !== albumId || !answer || typeof answer !== 'object') return
          const byId = photoById.value
          for (const [id, path] of Object.entries(answer)) {
            const p = byId.get(id)
            if (p) p.editedThumb = path ?? null
          }
        },
        (err) => {
          toast('Erro ao salvar: ' + errorText(err), 'error')
        },
      )
      .catch(() => {})
    return saving
  }

  const pendingPatches = () => [...dirty.values()]

  // ---- marks -------------------------------------------------------------

  function targets() {
    if (state.marked.size) return [...state.marked]
    if (state.activeId != null) return [state.activeId]
    return []
  }

  /** Overlays the given mark fields on the user's mark of each photo; null clears a field. */
  function setUser(ids, fields) {
    const byId = photoById.value
    let changed = 0
    for (const id of ids) {
      const p = byId.get(id)
      if (!p) continue
      const mark = { ...(p.user ?? {}), ...fields }
      p.user = mark
      markDirty(id, { user: { ...mark } })
      changed++
    }
    if (!changed) return 0
    if (!state.useMine) state.useMine = true
    scheduleSave()
    return changed
  }

  const rate = (n) => setUser(targets(), { rating: n ? n : null })
  const pick = (v) => setUser(targets(), { pick: v === 1 || v === -1 ? v : null })

  function color(c) {
    const ids = targets().filter((id) => photoById.value.has(id))
    if (!ids.length) return
    const byId = ai.value.byId
    const all = ids.every((id) => byId[id]?.color === c)
    setUser(ids, { color: all ? '' : c })
  }

  const CLEARED = Object.freeze({ pick: null, rating: null, color: null })

  function resetMine() {
    const ids = photos.value
      .filter((p) => {
        const u = p.user ?? {}
        return (u.pick ?? 0) !== 0 || u.rating > 0 || (typeof u.color === 'string' && u.color !== '')
      })
      .map((p) => p.id)
    setUser(ids, CLEARED)
    toast('Suas marcações foram limpas; vale a seleção da IA.', 'info')
  }

  function lastCull() {
    const stored = storage.json(CULL_KEY, null)
    return stored !== null && typeof stored === 'object' && !Array.isArray(stored)
      ? normalizeCull(stored)
      : defaultCull('others')
  }

  async function applyCull(value) {
    const P = normalizeCull(value)
    state.cull = P
    storage.set(CULL_KEY, JSON.stringify(P))
    const run = visit
    const album = state.album
    if (album) {
      album.cull = P
      try {
        await api.setCull(album.id, P)
      } catch (err) {
        toast(errorText(err), 'error')
      }
    }
    // The marks cleared are those of the album the preferences were applied to.
    if (!isLatest(run)) return
    if (P.overwrite) {
      const ids = photos.value
        .filter((p) => {
          const u = p.user ?? {}
          return (u.pick ?? 0) !== 0 || u.rating != null || u.color != null
        })
        .map((p) => p.id)
      setUser(ids, { ...CLEARED })
    }
    state.filter = 'all'
    const n = ai.value.counts.selected
    toast(`Seleção refeita: ${n} ${plural(n, 'foto escolhida', 'fotos escolhidas')}.`, 'info')
  }

  // ---- grid navigation ---------------------------------------------------

  function toggleMarked(id, range = false) {
    const next = new Set(state.marked)
    if (range && state.activeId != null) {
      const list = visible.value
      const a = list.findIndex((p) => p.id === state.activeId)
      const b = list.findIndex((p) => p.id === id)
      if (a < 0 || b < 0) return
      const dir = b >= a ? 1 : -1
      for (let i = a; i !== b + dir; i += dir) next.add(list[i].id)
    } else if (next.has(id)) next.delete(id)
    else next.add(id)
    state.marked = next
  }

  function toggleStack(groupId) {
    const next = new Set(state.expanded)
    if (next.has(groupId)) next.delete(groupId)
    else next.add(groupId)
    state.expanded = next
  }

  function move(step) {
    const list = visible.value
    if (!list.length) return
    let i = list.findIndex((p) => p.id === state.activeId)
    if (i < 0) i = 0
    const j = Math.min(list.length - 1, Math.max(0, i + step))
    state.activeId = list[j].id
  }

  // ---- albums ------------------------------------------------------------

  async function refreshAlbums() {
    try {
      state.albums = (await api.listAlbums()) ?? []
    } catch (err) {
      toast(errorText(err), 'error')
    }
  }

  function readKeyFaces(albumId) {
    const list = storage.json(KEY_FACES_PREFIX + albumId, [])
    return Array.isArray(list) && list.every(Array.isArray) ? list : []
  }

  function enterAlbum(album) {
    flushSaves()
    visit++
    const open = prepareAlbum(album)
    state.album = open
    state.screen = 'album'
    state.view = 'grid'
    state.filter = 'all'
    state.person = null
    state.search = ''
    state.marked = new Set()
    state.expanded = new Set()
    state.keyFaces = readKeyFaces(open.id)
    if (open.cull != null) state.cull = normalizeCull(open.cull)
    else {
      state.cull = normalizeCull(lastCull())
      state.modal = 'cull'
    }
    state.activeId = open.photos[0]?.id ?? null
    return runAnalysis(false)
  }

  function goHome() {
    flushSaves()
    visit++
    state.screen = 'home'
    state.album = null
    state.analysis.running = false
    return refreshAlbums()
  }

  async function openFolder(path) {
    state.loadingAlbum = true
    try {
      const album = await api.openFolder(path)
      if (!album?.photos?.length) {
        toast('Nenhuma foto encontrada nessa pasta (JPEG, PNG, TIFF, WebP ou RAW).', 'warn', 4500)
      }
      enterAlbum(album)
    } catch (err) {
      toast('Não foi possível abrir a pasta: ' + errorText(err), 'error', 5000)
    } finally {
      state.loadingAlbum = false
    }
  }

  async function openAlbum(summary) {
    state.loadingAlbum = true
    try {
      let album
      try {
        album = await api.openFolder(summary.path)
      } catch {
        try {
          album = await api.getAlbum(summary.id)
        } catch (err) {
          toast(errorText(err), 'error')
          return
        }
      }
      enterAlbum(album)
    } finally {
      state.loadingAlbum = false
    }
  }

  /**
   * Takes an album that `analyze_album` answered for the open album: analysis
   * results come from the answer, while the marks, edits, edited thumbnails,
   * masks and selection preferences stay those of the page, which may have
   * changed them while the analysis ran.
   */
  function takeAnalysedAlbum(answered) {
    const local = state.album
    const mine = new Map(local.photos.map((p) => [p.id, p]))
    const next = prepareAlbum(answered)
    next.photos = next.photos.map((p) => {
      const l = mine.get(p.id)
      if (!l) return p
      p.user = l.user
      p.edit = l.edit
      p.editedThumb = l.editedThumb
      p.mask = l.mask
      return p
    })
    next.cull = local.cull
    state.album = next
  }

  /** The analysis run of the open album: the native analysis, then the face phase. */
  async function runAnalysis(force = false) {
    if (!state.album) return
    const run = ++visit
    const albumId = state.album.id
    const need = photos.value.filter((p) => force || !p.metrics || !p.thumb).length
    if (need > 0) {
      Object.assign(state.analysis, { running: true, phase: 'images', done: 0, total: need })
      let answered
      try {
        answered = await api.analyzeAlbum(albumId, force)
      } catch (err) {
        if (isLatest(run)) state.analysis.running = false
        toast('Falha na análise: ' + errorText(err), 'error', 6000)
        return
      }
      if (!isLatest(run)) return
      if (answered && answered.id === albumId && state.album?.id === albumId) takeAnalysedAlbum(answered)
    }
    try {
      await analyzeFaces(store, run)
    } catch (err) {
      if (isLatest(run)) toast(errorText(err), 'error')
    }
    if (!isLatest(run)) return
    state.analysis.running = false
    await refreshAlbums()
  }

  // ---- native events -----------------------------------------------------

  let queue = []
  let mergeTimer = null

  function mergeAnalysed() {
    mergeTimer = null
    const album = state.album
    const queued = queue
    queue = []
    if (!album) return
    const index = new Map(album.photos.map((p, i) => [p.id, i]))
    let next = null
    for (const { albumId, photo } of queued) {
      if (albumId !== album.id) continue
      const i = index.get(photo.id)
      if (i === undefined) continue
      next ??= album.photos.slice()
      const local = next[i]
      next[i] = shallowPhoto({
        ...photo,
        user: local.user,
        faces: local.faces,
        edit: local.edit,
        editedThumb: local.editedThumb,
        mask: local.mask,
      })
    }
    if (next) album.photos = next
  }

  function onPhotoAnalyzed(e) {
    const payload = e?.payload
    const album = state.album
    if (!album || !payload || payload.albumId !== album.id || !payload.photo) return
    queue.push({ albumId: payload.albumId, photo: payload.photo })
    if (!mergeTimer) mergeTimer = setTimeout(mergeAnalysed, MERGE_DELAY)
  }

  function onProgress(e) {
    const payload = e?.payload
    const album = state.album
    if (!album || !payload || payload.albumId !== album.id || state.analysis.phase !== 'images') return
    const a = state.analysis
    // Parallel workers may deliver the counts out of order: never step back within one run.
    const sameRun = payload.total === a.total
    a.done = sameRun ? Math.max(a.done, payload.done) : payload.done
    a.total = payload.total
  }

  const listening = Promise.all([
    bridge.listen('photo-analyzed', onPhotoAnalyzed),
    bridge.listen('analysis-progress', onProgress),
  ]).catch(() => {})

  const store = {
    state,
    api,
    bridge,
    // computed
    get photos() { return photos.value },
    get photoById() { return photoById.value },
    get ai() { return ai.value },
    get people() { return people.value },
    get visible() { return visible.value },
    get active() { return active.value },
    get finalSelection() { return finalSelection.value },
    get cullLabel() { return cullLabel.value },
    // bridge helpers
    toast,
    formatDuration,
    fileSrc: (path) => bridge.fileSrc(path),
    loadBitmap: (path) => bridge.loadBitmap(path),
    readCached: (path) => bridge.readCached(path),
    // albums
    refreshAlbums,
    openFolder,
    openAlbum,
    enterAlbum,
    goHome,
    runAnalysis,
    isLatest,
    get visit() { return visit },
    // marks and selection
    targets,
    setUser,
    rate,
    pick,
    color,
    resetMine,
    applyCull,
    lastCull,
    // grid
    toggleMarked,
    toggleStack,
    move,
    // saving
    markDirty,
    scheduleSave,
    flushSaves,
    pendingPatches,
    listening,
  }
  return store
}

let shared = null
/** The application's store, made on first use. */
export function useStore() {
  shared ??= createStore()
  return shared
}
