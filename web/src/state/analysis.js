// The analysis of the open album: the native phase (`analyze_album` and its
// events), then the face phase; the key faces and the people they give.

import { computed } from 'vue'
import { errorText } from '@/native/bridge.js'
import { onAnalysis } from '@/native/events.js'
import { shallowPhoto, prepareAlbum } from './album.js'

export const KEY_FACES_PREFIX = 'quorvel:key:'
export const MERGE_DELAY = 300

export function initialState() {
  return {
    analysis: { running: false, phase: '', done: 0, total: 0 },
    keyFaces: [],
  }
}

export function install(store, { api, bridge, storage, clusterFaces, analyzeFaces }) {
  const { state } = store

  const people = computed(() => clusterFaces(store.photos))

  /** The key faces stored for an album; anything but a list of lists reads as none. */
  function readKeyFaces(albumId) {
    const list = storage.json(KEY_FACES_PREFIX + albumId, [])
    return Array.isArray(list) && list.every(Array.isArray) ? list : []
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
    const run = store.nextVisit()
    const albumId = state.album.id
    const need = store.photos.filter((p) => force || !p.metrics || !p.thumb).length
    if (need > 0) {
      Object.assign(state.analysis, { running: true, phase: 'images', done: 0, total: need })
      let answered
      try {
        answered = await api.analyzeAlbum(albumId, force)
      } catch (err) {
        if (store.isLatest(run)) state.analysis.running = false
        store.toast('Falha na análise: ' + errorText(err), 'error', 6000)
        return
      }
      if (!store.isLatest(run)) return
      if (answered && answered.id === albumId && state.album?.id === albumId) takeAnalysedAlbum(answered)
    }
    try {
      await analyzeFaces(store, run)
    } catch (err) {
      if (store.isLatest(run)) store.toast(errorText(err), 'error')
    }
    if (!store.isLatest(run)) return
    state.analysis.running = false
    await store.refreshAlbums()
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

  // Subscribed at once, for the whole life of the page.
  const listening = onAnalysis(bridge, { photo: onPhotoAnalyzed, progress: onProgress })

  return {
    get people() { return people.value },
    readKeyFaces,
    runAnalysis,
    listening,
  }
}
