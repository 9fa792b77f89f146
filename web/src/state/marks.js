// The user's marks (pick, stars, colour), the batch marks, the selection
// preferences in force and the classification they give the open album.

import { computed, toRaw } from 'vue'
import { errorText } from '@/native/bridge.js'
import { judgeShots, applyMarks, normalizeCull, defaultCull, cullSummary } from '@/logic/culling.js'
import { plural } from '@/logic/text.js'
import { replaced } from './records.js'

export const CULL_KEY = 'quorvel:cull'

const CLEARED = Object.freeze({ pick: null, rating: null, color: null })

export function initialState() {
  return {
    cull: defaultCull('others'),
    marked: new Set(),
  }
}

export function install(store, { api, storage }) {
  const { state } = store

  // Two steps, so that a mark redoes only the second: what the photos are
  // (measures, stacks, the AI's choice), then the user's marks over it.
  // Both read the records past their proxies and follow the counts of the
  // one field each reads that is replaced on a record (records.js): the
  // faces for the first, the marks for the second.
  const shots = computed(() => {
    void replaced.faces.value
    return judgeShots(store.rawPhotos, { cull: state.cull, keyFaces: toRaw(state.keyFaces) })
  })
  const ai = computed(() => {
    void replaced.user.value
    return applyMarks(shots.value, store.rawPhotos, state.useMine)
  })
  // Through the classification's own ids: a mark reads no photo record here.
  const finalSelection = computed(() => {
    const { byId } = ai.value
    const map = store.photoById
    return shots.value.ids.filter((id) => byId[id]?.selected).map((id) => map.get(id))
  })
  // The size of the final selection, from the classification's counts: a
  // screen that shows only the number reads no photo list for it.
  const chosenCount = computed(() => ai.value.counts.selected)
  const cullLabel = computed(() => cullSummary(state.cull))

  function targets() {
    if (state.marked.size) return [...state.marked]
    if (state.activeId != null) return [state.activeId]
    return []
  }

  /** Overlays the given mark fields on the user's mark of each photo; null clears a field. */
  function setUser(ids, fields) {
    const byId = store.photoById
    let changed = 0
    for (const id of ids) {
      const p = byId.get(id)
      if (!p) continue
      const mark = { ...(p.user ?? {}), ...fields }
      p.user = mark
      store.markDirty(id, { user: { ...mark } })
      changed++
    }
    if (!changed) return 0
    if (!state.useMine) state.useMine = true
    store.scheduleSave()
    return changed
  }

  const rate = (n) => setUser(targets(), { rating: n ? n : null })
  const pick = (v) => setUser(targets(), { pick: v === 1 || v === -1 ? v : null })

  function color(c) {
    const ids = targets().filter((id) => store.photoById.has(id))
    if (!ids.length) return
    const byId = ai.value.byId
    const all = ids.every((id) => byId[id]?.color === c)
    setUser(ids, { color: all ? '' : c })
  }

  function resetMine() {
    const ids = store.photos
      .filter((p) => {
        const u = p.user ?? {}
        return (u.pick ?? 0) !== 0 || u.rating > 0 || (typeof u.color === 'string' && u.color !== '')
      })
      .map((p) => p.id)
    setUser(ids, CLEARED)
    store.toast('Suas marcações foram limpas; vale a seleção da IA.', 'info')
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
    const run = store.visit
    const album = state.album
    if (album) {
      album.cull = P
      try {
        await api.setCull(album.id, P)
      } catch (err) {
        store.toast(errorText(err), 'error')
      }
    }
    // The marks cleared are those of the album the preferences were applied to.
    if (!store.isLatest(run)) return
    if (P.overwrite) {
      const ids = store.photos
        .filter((p) => {
          const u = p.user ?? {}
          return (u.pick ?? 0) !== 0 || u.rating != null || u.color != null
        })
        .map((p) => p.id)
      setUser(ids, { ...CLEARED })
    }
    state.filter = 'all'
    const n = ai.value.counts.selected
    store.toast(`Seleção refeita: ${n} ${plural(n, 'foto escolhida', 'fotos escolhidas')}.`, 'info')
  }

  /** Batch-marks a photo or unmarks it; with `range`, adds every visible photo from the active one to it. */
  function toggleMarked(id, range = false) {
    const next = new Set(state.marked)
    if (range && state.activeId != null) {
      const list = store.visible
      const a = list.findIndex((p) => p.id === state.activeId)
      const b = list.findIndex((p) => p.id === id)
      if (a < 0 || b < 0) return
      const dir = b >= a ? 1 : -1
      for (let i = a; i !== b + dir; i += dir) next.add(list[i].id)
    } else if (next.has(id)) next.delete(id)
    else next.add(id)
    state.marked = next
  }

  return {
    get shots() { return shots.value },
    get ai() { return ai.value },
    get finalSelection() { return finalSelection.value },
    get chosenCount() { return chosenCount.value },
    get cullLabel() { return cullLabel.value },
    targets,
    setUser,
    rate,
    pick,
    color,
    resetMine,
    applyCull,
    lastCull,
    toggleMarked,
  }
}
