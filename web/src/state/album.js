// The album list, the open album and its working copy of photos, the visible
// list the grid shows, grid navigation and the album visit counter.
//
// The photo records are those of records.js: a whole field is replaced to
// change a photo; only `user`, `faces`, `edit`, `editedThumb` and `mask` are
// ever replaced on a record; anything else (id, path, name, times, measures,
// thumbnails) comes with a new record, so a pass over the album reads those
// past the record's proxy (`toRaw(p)`).

import { computed, toRaw } from 'vue'
import { errorText } from '@/native/bridge.js'
import { INVALID_FOLDER } from '@/native/commands.js'
import { normalizeCull, matches, naturalCompare } from '@/logic/culling.js'
import { prepareAlbum } from './records.js'

/** Title of the folder dialog of an import. */
export const IMPORT_TITLE = 'Escolha a pasta do ensaio'

function sortValue(photo, key, rec) {
  switch (key) {
    case 'name': return (photo.name ?? '').toLowerCase()
    case 'score': return rec?.score ?? 0
    case 'sharp': return photo.metrics?.sharpness ?? 0
    default: return photo.capturedAt ?? photo.mtime ?? 0
  }
}

// Numbers by value; names by their UTF-16 code units, as a plain comparison
// of texts does (no locale: "abc", "zebra", "ábaco").
const compareValues = (a, b) => (a < b ? -1 : a > b ? 1 : 0)

export function initialState() {
  return {
    screen: 'home',
    albums: [],
    album: null,
    loadingAlbum: false,
    view: 'grid',
    filter: 'all',
    person: null,
    search: '',
    activeId: null,
    expanded: new Set(),
    spray: false,
  }
}

export function install(store, { api }) {
  const { state } = store

  // The open album's photos: its own array, read past the album's deep proxy,
  // so a pass over thousands of photos costs plain array reads; the items are
  // the shallow reactive records, whose fields are tracked as they are read.
  // The array is replaced as a whole; its length is read so that a push or a
  // splice is noticed too.
  const photos = computed(() => {
    const list = state.album?.photos
    if (!list) return []
    void list.length
    return toRaw(list)
  })
  // The same records past their proxies, for the passes over the whole album.
  const rawPhotos = computed(() => photos.value.map(toRaw))
  const photoById = computed(() => new Map(photos.value.map((p) => [toRaw(p).id, p])))
  const active = computed(() => (state.activeId == null ? null : (photoById.value.get(state.activeId) ?? null)))

  // Every photo in the grid's order. The score sort reads the judged shots
  // (in album order), which no mark changes, so a mark does not sort the
  // album again.
  const sorted = computed(() => {
    const key = state.sort
    const recs = key === 'score' ? store.shots.recs : null
    const sign = state.sortDesc ? -1 : 1
    const rows = photos.value.map((p, i) => {
      const raw = toRaw(p)
      return { p, i, value: sortValue(raw, key, recs?.[i]), path: raw.relPath }
    })
    return rows.sort((a, b) => sign * (compareValues(a.value, b.value) || naturalCompare(a.path, b.path)))
  })

  // What the grid keeps of the photos: the filter category, the search
  // term, the person, and whether stacks are folded behind their cards.
  function listing() {
    const term = state.search.trim().toLowerCase()
    const person = state.person == null ? null : (store.people.find((p) => p.id === state.person) ?? null)
    const folded = state.stack && state.filter !== 'duplicates' && state.filter !== 'warnings' && !term
    const filter = state.filter
    const passes = (p, rec) =>
      !!rec &&
      matches(filter, rec) &&
      (!term || (p.name ?? '').toLowerCase().includes(term)) &&
      (!person || person.photos.has(p.id))
    return { folded, passes }
  }
  // Folded behind the card of its stack: a member of a stack of several that
  // is not the stack's card, while its stack is not unfolded.
  const foldedAway = (rec, expanded) => rec.groupSize > 1 && !rec.head && !expanded.has(rec.groupId)

  const visible = computed(() => {
    const ai = store.ai
    const byId = ai.byId
    // The classification's records are in album order, as the sorted rows' indices.
    const records = ai.records
    const { folded, passes } = listing()
    // The set is replaced, never changed in place; its size is read so that a
    // change in place is noticed too, then it is read past its proxy.
    const expanded = toRaw(state.expanded)
    void state.expanded.size
    const list = []
    for (const { p, i } of sorted.value) {
      const rec = records[i]
      if (!passes(p, rec)) continue
      if (folded && foldedAway(rec, expanded)) continue
      list.push(p)
    }
    if (!folded || expanded.size === 0) return list

    // Members of an unfolded stack follow its card.
    const inList = new Set(list)
    const members = new Map() // groupId -> members in stack order
    for (const g of ai.groups) {
      const gid = g[0]
      if (expanded.has(gid)) members.set(gid, g.map((id) => photoById.value.get(id)).filter((p) => inList.has(p)))
    }
    const placed = new Set()
    const out = []
    for (const p of list) {
      if (placed.has(p)) continue
      const rec = byId[p.id]
      const unfolded = rec.groupId != null && expanded.has(rec.groupId)
      if (unfolded && rec.head) {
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

  // Grows at each entering and leaving of an album and at each analysis
  // start, so work begun for an album notices that it was left.
  let visit = 0
  const isLatest = (run) => run === visit
  const nextVisit = () => ++visit

  // ---- grid navigation ---------------------------------------------------

  function toggleStack(groupId) {
    const next = new Set(state.expanded)
    if (next.has(groupId)) next.delete(groupId)
    else next.add(groupId)
    state.expanded = next
  }

  /**
   * The active photo's place in the visible list; while it is folded away
   * behind the card of its stack, the card's place; -1 when it is not
   * listed (filtered out, or no photo is active).
   */
  const activeIndex = computed(() => {
    const list = visible.value
    const id = state.activeId
    if (id == null) return -1
    // Ids are read past the records' proxies: a tracked read of each
    // listed record's id costs more than the search.
    const i = list.findIndex((p) => toRaw(p).id === id)
    if (i >= 0) return i
    const { byId } = store.ai
    const rec = byId[id]
    // Looked for in the album rather than through the index by id, which an
    // album's first frame (this place found for its grid) does not need.
    const photo = photos.value.find((p) => toRaw(p).id === id)
    const { folded, passes } = listing()
    if (!photo || !folded || !passes(photo, rec) || !foldedAway(rec, toRaw(state.expanded))) return -1
    return list.findIndex((p) => {
      const r = byId[toRaw(p).id]
      return r.groupId === rec.groupId && r.head
    })
  })

  function move(step) {
    const list = visible.value
    if (!list.length) return
    const i = Math.max(0, activeIndex.value)
    const j = Math.min(list.length - 1, Math.max(0, i + step))
    state.activeId = list[j].id
  }

  // ---- albums ------------------------------------------------------------

  // Folders being read: the flag stays up until the last of them answers.
  let reading = 0
  function loading() {
    reading++
    state.loadingAlbum = true
    return () => {
      reading--
      if (reading === 0) state.loadingAlbum = false
    }
  }

  async function refreshAlbums() {
    try {
      state.albums = (await api.listAlbums()) ?? []
    } catch (err) {
      store.toast(errorText(err), 'error')
    }
  }

  function enterAlbum(album) {
    store.flushSaves()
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
    state.keyFaces = store.readKeyFaces(open.id)
    if (open.cull != null) state.cull = normalizeCull(open.cull)
    else {
      state.cull = normalizeCull(store.lastCull())
      store.openCull()
    }
    state.activeId = open.photos[0]?.id ?? null
    return store.runAnalysis(false)
  }

  // The list asked for by the latest return to the album list, until it is
  // answered: the list screen that return mounts takes it instead of asking
  // the native side again (each ask reads every album's file there, and a
  // second one would hold up an album opened at once).
  let homeList = null

  function goHome() {
    store.flushSaves()
    visit++
    state.screen = 'home'
    state.album = null
    state.analysis.running = false
    const asked = refreshAlbums()
    homeList = asked
    asked.finally(() => {
      if (homeList === asked) homeList = null
    })
    return asked
  }

  /** The album list for the list screen as it is shown: the one a return to it is reading, else a new read. */
  const showAlbums = () => homeList ?? refreshAlbums()

  /**
   * Opens a folder as an album. `orParent`: a folder to open instead when the
   * native side refuses `path` itself (it is no folder), as for a dropped file.
   */
  async function openFolder(path, { orParent = null } = {}) {
    const done = loading()
    try {
      let album
      try {
        album = await api.openFolder(path)
      } catch (err) {
        if (orParent == null || errorText(err) !== INVALID_FOLDER) throw err
        album = await api.openFolder(orParent)
      }
      if (!album?.photos?.length) {
        store.toast('Nenhuma foto encontrada nessa pasta (JPEG, PNG, TIFF, WebP ou RAW).', 'warn', 4500)
      }
      enterAlbum(album)
    } catch (err) {
      store.toast('Não foi possível abrir a pasta: ' + errorText(err), 'error', 5000)
    } finally {
      done()
    }
  }

  async function openAlbum(summary) {
    const done = loading()
    try {
      let album
      try {
        album = await api.openFolder(summary.path)
      } catch {
        try {
          album = await api.getAlbum(summary.id)
        } catch (err) {
          store.toast(errorText(err), 'error')
          return
        }
      }
      enterAlbum(album)
    } finally {
      done()
    }
  }

  /** Chooses a folder with the native dialog and opens it; a cancelled dialog does nothing. */
  async function importFolder() {
    let path
    try {
      path = await api.chooseFolder(IMPORT_TITLE)
    } catch (err) {
      store.toast(errorText(err), 'error')
      return
    }
    if (typeof path === 'string' && path) await openFolder(path)
  }

  /** Renames a listed album; a blank name or the current one changes nothing. */
  async function renameAlbum(summary, name) {
    const next = (name ?? '').trim()
    if (!next || next === summary.name) return
    try {
      await api.renameAlbum(summary.id, next)
    } catch (err) {
      store.toast(errorText(err), 'error')
    }
    await refreshAlbums()
  }

  /** Takes an album off the list (its photos stay in their folder). */
  async function removeAlbum(summary) {
    try {
      await api.removeAlbum(summary.id)
      store.dropSaves(summary.id)
      store.toast(`"${summary.name}" saiu da lista. As fotos originais continuam na pasta.`, 'info')
    } catch (err) {
      store.toast(errorText(err), 'error')
    }
    await refreshAlbums()
  }

  /** Shows an album's folder in the file manager; a failure is ignored. */
  function revealAlbum(summary) {
    return api.revealInFolder(summary.path).catch(() => {})
  }

  return {
    get photos() { return photos.value },
    get rawPhotos() { return rawPhotos.value },
    get photoById() { return photoById.value },
    get visible() { return visible.value },
    get active() { return active.value },
    get activeIndex() { return activeIndex.value },
    get visit() { return visit },
    isLatest,
    nextVisit,
    toggleStack,
    move,
    refreshAlbums,
    showAlbums,
    openFolder,
    openAlbum,
    importFolder,
    renameAlbum,
    removeAlbum,
    revealAlbum,
    enterAlbum,
    goHome,
  }
}
