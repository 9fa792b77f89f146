// Batched saves of the open album's photo changes: every change goes into
// the photo's pending patch, and the patches reach the native side in one
// `update_photos` call after a quiet spell. The calls run one after another
// on one save chain, and an answer is applied only while the album it was
// sent for is still open.

import { errorText } from '@/native/bridge.js'

export const SAVE_DELAY = 400

export function install(store, { api }) {
  const { state } = store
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
          const byId = store.photoById
          for (const [id, path] of Object.entries(answer)) {
            const p = byId.get(id)
            if (p) p.editedThumb = path ?? null
          }
        },
        (err) => {
          store.toast('Erro ao salvar: ' + errorText(err), 'error')
        },
      )
      .catch(() => {})
    return saving
  }

  const pendingPatches = () => [...dirty.values()]

  return { markDirty, scheduleSave, flushSaves, pendingPatches }
}
