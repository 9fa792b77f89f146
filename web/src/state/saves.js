// Batched saves of the photos' changes: every change goes into the photo's
// pending patch, kept under the id of the album it was made in, and the
// patches reach the native side in one `update_photos` call per album after a
// quiet spell. The calls run one after another on one save chain, each step
// taking what is pending when its turn comes, and an answer is applied only
// while the album it was sent for is still open.
//
// A call that fails puts its patches back (a change of the same field made
// while it was out wins over the failed one) and they are sent again after a
// growing pause, to their own album also once it was left. Until they are
// stored `state.saveFailure` says so, and the close of the window asks.

import { errorText } from '@/native/bridge.js'

export const SAVE_DELAY = 400
/** The pause before the first retry of a failed save; it doubles up to RETRY_MAX_MS. */
export const RETRY_FIRST_MS = 1000
export const RETRY_MAX_MS = 30000

export function initialState() {
  return {
    // While changes wait for a retry: {error: the last failure's text, photos: how many photos}.
    saveFailure: null,
  }
}

/**
 * Merges patch fields into a pending patch, later values winning. An edit
 * given after a reset replaces it; a reset given after an edit drops it.
 */
function mergePatch(patch, fields) {
  Object.assign(patch, fields)
  if (fields.clearEdit) delete patch.edit
  else if ('edit' in fields && fields.edit != null) delete patch.clearEdit
  return patch
}

export function install(store, { api }) {
  const { state } = store
  let pending = new Map() // album id -> Map(photo id -> patch), in the order the photos first changed
  const unstored = new Map() // album id -> Set of photo ids whose save failed and is not yet stored
  let saveTimer = null
  let retryTimer = null
  let retryDelay = RETRY_FIRST_MS
  let saving = Promise.resolve()
  let sending = false
  const gone = new Set() // albums taken off the list

  /** Merges patch fields into the pending patch of a photo of the open album. */
  function markDirty(id, fields) {
    if (!state.album) return // no album: nothing the change could be saved to
    const albumId = state.album.id
    gone.delete(albumId) // opened again
    let patches = pending.get(albumId)
    if (!patches) pending.set(albumId, (patches = new Map()))
    patches.set(id, mergePatch(patches.get(id) ?? { id }, fields))
  }

  function scheduleSave(delay = SAVE_DELAY) {
    clearTimeout(saveTimer)
    saveTimer = setTimeout(() => {
      saveTimer = null
      flushSaves()
    }, delay)
  }

  const unstoredCount = () => [...unstored.values()].reduce((n, ids) => n + ids.size, 0)

  /**
   * A failed call's patches go back under their album, before the changes
   * made since, which are merged over them.
   */
  function putBack(albumId, sent) {
    const back = new Map(sent.map((p) => [p.id, { ...p }]))
    for (const [id, newer] of pending.get(albumId) ?? []) {
      const older = back.get(id)
      back.set(id, older ? mergePatch(older, newer) : newer)
    }
    pending.set(albumId, back)
    const ids = unstored.get(albumId) ?? new Set()
    for (const p of sent) ids.add(p.id)
    unstored.set(albumId, ids)
  }

  function stored(albumId, sent, answer) {
    const ids = unstored.get(albumId)
    if (ids) {
      for (const p of sent) ids.delete(p.id)
      if (!ids.size) unstored.delete(albumId)
    }
    // Answers for an album that was left are dropped, whatever its photo ids.
    if (state.album?.id !== albumId || !answer || typeof answer !== 'object') return
    const byId = store.photoById
    for (const [id, path] of Object.entries(answer)) {
      const p = byId.get(id)
      if (p) p.editedThumb = path ?? null
    }
  }

  /** One step of the save chain: one call per album with pending patches. */
  async function sendPending() {
    const batches = [...pending]
    pending = new Map()
    if (!batches.length) return
    sending = true
    let failure = null
    for (const [albumId, patches] of batches) {
      const sent = [...patches.values()]
      try {
        stored(albumId, sent, await api.updatePhotos(albumId, sent))
      } catch (err) {
        if (gone.has(albumId)) continue
        putBack(albumId, sent)
        failure = errorText(err)
      }
    }
    sending = false
    if (failure != null) failed(failure)
    else if (!unstored.size) recovered()
  }

  function failed(text) {
    if (!state.saveFailure) store.toast('Erro ao salvar: ' + text, 'error')
    state.saveFailure = { error: text, photos: unstoredCount() }
    clearTimeout(retryTimer)
    retryTimer = setTimeout(() => {
      retryTimer = null
      flushSaves()
    }, retryDelay)
    retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS)
  }

  function recovered() {
    retryDelay = RETRY_FIRST_MS
    if (!state.saveFailure) return
    state.saveFailure = null
    store.toast('Alterações salvas.', 'info')
  }

  /**
   * Sends every pending patch now; resolves (never rejects) when this save
   * and every earlier one have ended, stored or not.
   */
  function flushSaves() {
    clearTimeout(saveTimer)
    saveTimer = null
    if (pending.size === 0) return saving
    clearTimeout(retryTimer)
    retryTimer = null
    saving = saving.then(sendPending).catch(() => {})
    return saving
  }

  /**
   * Sends every pending patch and waits until nothing is left to send or
   * out: true when all is stored, false when a save failed (its patches
   * then wait for their retry).
   */
  async function storeAll() {
    for (;;) {
      const step = flushSaves()
      await step
      if (step !== saving) continue // another step was added meanwhile
      if (unstored.size) return false
      if (pending.size === 0) return true
      // changes made while the save was out: send them too
    }
  }

  /** Whether some change is not stored yet: pending, failed or on its way. */
  const hasUnsaved = () => pending.size > 0 || sending

  const pendingPatches = () => [...pending.values()].flatMap((patches) => [...patches.values()])

  /**
   * Forgets the changes of an album taken off the list: there is no album
   * file left to store them in (also not for a call still out).
   */
  function dropSaves(albumId) {
    pending.delete(albumId)
    unstored.delete(albumId)
    gone.add(albumId)
    if (!state.saveFailure) return
    if (unstored.size) state.saveFailure = { ...state.saveFailure, photos: unstoredCount() }
    else {
      state.saveFailure = null
      retryDelay = RETRY_FIRST_MS
    }
  }

  return { markDirty, scheduleSave, flushSaves, storeAll, hasUnsaved, pendingPatches, dropSaves }
}
