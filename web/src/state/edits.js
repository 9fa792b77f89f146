// The develop settings of the open album's photos: setting slider values,
// resetting, the automatic edit, the profiles (built-in and the user's own),
// copying and pasting. Every change shows at once in the working copy, goes
// into the photo's pending patch and reaches the native side through the
// store's batched saves.

import { computed, watch } from 'vue'
import { errorText } from '@/native/bridge.js'
import {
  BUILTIN_PRESETS,
  DEFAULT_EDIT,
  combine,
  hasRetouch,
  stripPreset,
  tonalOnly,
} from '@/logic/develop/model.js'
import { MIN_MASK_FACE } from '@/logic/masks/geometry.js'
import { plural } from '@/logic/text.js'
import { SAVE_DELAY } from './saves.js'

/** Photos whose retouch masks an automatic edit makes at a time. */
export const MASK_GROUP = 4
/** More photos with faces than this get the "mapping faces" toast first. */
export const MAPPING_TOAST_ABOVE = 3

const hasBigFace = (photo) => (photo?.faces ?? []).some((f) => f.w >= MIN_MASK_FACE)

/**
 * A user profile id: "u" and the time in base 36, moved on by a millisecond
 * while another profile has it, so two profiles saved in the same
 * millisecond never share one.
 */
export function newPresetId(taken, now = Date.now()) {
  const used = new Set(taken)
  let t = Math.max(0, Math.floor(now))
  while (used.has('u' + t.toString(36))) t++
  return 'u' + t.toString(36)
}

export function initialState() {
  return {
    presets: [],
    clipboard: null,
    editing: false,
  }
}

export function install(store, { api }) {
  const { state } = store

  const allPresets = computed(() => [...BUILTIN_PRESETS, ...state.presets])

  // Grows whenever the open album changes (left, or another opened), so an
  // answer that arrives later knows it belongs to an album no longer shown.
  let entry = 0
  watch(
    () => state.album?.id,
    () => entry++,
    { flush: 'sync' },
  )

  const editTargets = () => store.targets()

  /**
   * Sets the settings of the given photos: `change` is a partial edit laid
   * over each photo's settings, or a function from the photo's settings (a
   * copy, the neutral edit when it has none) to the new ones. Answers how
   * many photos changed.
   */
  function setEdit(ids, change, delay = SAVE_DELAY) {
    const byId = store.photoById
    const needMask = []
    let changed = 0
    for (const id of ids ?? []) {
      const p = byId.get(id)
      if (!p) continue
      const next =
        typeof change === 'function'
          ? change({ ...DEFAULT_EDIT, ...(p.edit ?? {}) })
          : { ...DEFAULT_EDIT, ...(p.edit ?? {}), ...change }
      p.edit = next
      store.markDirty(id, { edit: { ...next }, clearEdit: false })
      changed++
      if (hasRetouch(next) && !p.mask) needMask.push(id)
    }
    store.scheduleSave(delay)
    if (needMask.length) store.ensureMasks(needMask)
    return changed
  }

  /** Removes the settings of the given photos; their retouch masks stay. */
  function resetEdit(ids) {
    const byId = store.photoById
    for (const id of ids ?? []) {
      const p = byId.get(id)
      if (!p) continue
      p.edit = null
      p.editedThumb = null
      store.markDirty(id, { edit: null, clearEdit: true })
    }
    store.scheduleSave(0)
  }

  const presetById = (id) => (id == null ? null : (allPresets.value.find((p) => p.id === id) ?? null))

  /**
   * Asks the native side for automatic settings of the given photos and
   * applies them, with the profile `presetId` over them when given.
   */
  async function autoEdit(ids, presetId = null) {
    const asked = [...(ids ?? [])]
    if (!asked.length || !state.album) return
    state.editing = true
    const albumId = state.album.id
    const visit = entry
    const here = () => entry === visit && state.album?.id === albumId
    try {
      const faced = asked.filter((id) => hasBigFace(store.photoById.get(id)))
      if (faced.length > MAPPING_TOAST_ABOVE) {
        store.toast(`Mapeando rostos de ${faced.length} ${plural(faced.length, 'foto', 'fotos')}…`, 'info')
      }
      for (let i = 0; i < faced.length && here(); i += MASK_GROUP) {
        await store.ensureMasks(faced.slice(i, i + MASK_GROUP))
      }
      // Once the album was left nothing more is asked, applied or said: the
      // settings answered would belong to photos no longer shown.
      if (!here()) return
      await store.flushSaves()
      const answer = (await api.autoEdit(albumId, asked)) ?? {}
      if (!here()) return
      const profile = presetById(presetId)
      const byId = store.photoById
      for (const id of asked) {
        const p = byId.get(id)
        const got = Object.hasOwn(answer, id) ? answer[id] : null
        if (!p || !got || typeof got !== 'object') continue
        const next = profile
          ? combine(got, profile.edit, profile.id)
          : { ...DEFAULT_EDIT, ...got, preset: null }
        next.angle = p.edit?.angle ?? 0
        next.aspect = p.edit?.aspect ?? null
        next.auto = true
        p.edit = next
        store.markDirty(id, { edit: { ...next }, clearEdit: false })
      }
      await store.flushSaves()
      const n = asked.length
      store.toast(n > 1 ? `${n} fotos editadas automaticamente.` : 'Edição automática aplicada.', 'info')
    } catch (err) {
      store.toast('Falha na edição automática: ' + errorText(err), 'error')
    } finally {
      state.editing = false
    }
  }

  /**
   * Applies a profile: over an automatic edit (its previous profile taken
   * out first), or in place of the manual settings; crop, straightening and
   * the automatic flag stay.
   */
  function applyPreset(ids, profile) {
    if (!profile) return 0
    return setEdit(
      ids,
      (E) => {
        const base = E.auto ? stripPreset(E, state.presets) : null
        const next = combine(base, profile.edit, profile.id)
        next.angle = E.angle ?? 0
        next.aspect = E.aspect ?? null
        next.auto = E.auto ?? false
        return next
      },
      0,
    )
  }

  function copyEdit() {
    const edit = store.active?.edit
    if (!edit) {
      store.toast('Esta foto não tem ajustes para copiar.', 'info')
      return
    }
    state.clipboard = tonalOnly(edit)
    store.toast('Ajustes copiados.', 'info')
  }

  /** Pastes the copied settings; each photo keeps its crop, straightening and automatic flag. */
  function pasteEdit(ids = editTargets()) {
    const copied = state.clipboard
    if (!copied) {
      store.toast('Nada copiado ainda.', 'info')
      return
    }
    const n = setEdit(ids, (E) => ({ ...E, ...copied, preset: null }), 0)
    if (n > 1) store.toast(`Ajustes colados em ${n} fotos.`, 'info')
    else if (n === 1) store.toast('Ajustes colados.', 'info')
  }

  /**
   * Copies the active photo's settings onto every photo of the final
   * selection but itself, each keeping its crop and straightening.
   */
  function syncSelected() {
    const source = store.active
    if (!source?.edit) return 0
    const settings = tonalOnly(source.edit)
    const preset = source.edit.preset ?? null
    const ids = store.finalSelection.map((p) => p.id).filter((id) => id !== source.id)
    return setEdit(ids, (E) => ({ ...E, ...settings, preset, auto: false }), 0)
  }

  async function sendPresets(list) {
    try {
      await api.savePresets(list)
      return true
    } catch (err) {
      store.toast(errorText(err), 'error')
      return false
    }
  }

  // Whether `presets` holds the list last read from the native side (with
  // the changes made since). After a failed read it is empty, and writing it
  // would wipe every stored profile: a change then reads the list first.
  let presetsRead = false
  // Grows at every read and change, so a read answered after a later change
  // does not lay the older list over it.
  let presetsEpoch = 0
  // Changes of the profiles one after another: each reads the list (when
  // needed) and writes it whole, so two of them never write over each other.
  let presetWork = Promise.resolve()
  const queuePresets = (work) => {
    const next = presetWork.then(work)
    presetWork = next.catch(() => {})
    return next
  }

  /** Fills `presets` from the native side; answers the error when it cannot be read. */
  async function readPresets() {
    const epoch = ++presetsEpoch
    try {
      const list = await api.listPresets()
      if (epoch === presetsEpoch) {
        state.presets = Array.isArray(list) ? list.filter(isPreset) : []
        presetsRead = true
      }
      return null
    } catch (err) {
      if (epoch === presetsEpoch) {
        state.presets = []
        presetsRead = false
      }
      return err
    }
  }

  /** Makes sure `presets` is the stored list before it is changed; false (and the error shown) when it cannot be read. */
  async function presetsToChange() {
    if (presetsRead) return true
    const err = await readPresets()
    if (err == null) return true
    store.toast(errorText(err), 'error')
    return false
  }

  /** Saves the active photo's settings as a user profile named `name` (trimmed). */
  function savePresetFromActive(name) {
    const edit = store.active?.edit
    const trimmed = String(name ?? '').trim()
    if (!edit || !trimmed) return Promise.resolve(null)
    const settings = tonalOnly(edit)
    return queuePresets(async () => {
      if (!(await presetsToChange())) return null
      presetsEpoch++
      const ids = [...BUILTIN_PRESETS, ...state.presets].map((p) => p.id)
      const profile = { id: newPresetId(ids), name: trimmed, edit: settings }
      state.presets = [...state.presets, profile]
      if (await sendPresets(state.presets.map(plainPreset))) store.toast(`Perfil "${trimmed}" salvo.`, 'info')
      return profile
    })
  }

  /** Deletes the user profile with that id (only the first, should a stored list repeat an id). */
  function deletePreset(id) {
    return queuePresets(async () => {
      if (!(await presetsToChange())) return
      const i = state.presets.findIndex((p) => p.id === id)
      if (i < 0) return
      presetsEpoch++
      state.presets = state.presets.filter((_, j) => j !== i)
      await sendPresets(state.presets.map(plainPreset))
    })
  }

  /** Fills the user's profiles from the native side; none on any failure. */
  async function loadPresets() {
    const err = await readPresets()
    if (err != null) store.toast(errorText(err), 'error')
  }

  return {
    get allPresets() { return allPresets.value },
    editTargets,
    setEdit,
    resetEdit,
    autoEdit,
    applyPreset,
    copyEdit,
    pasteEdit,
    syncSelected,
    savePresetFromActive,
    deletePreset,
    loadPresets,
  }
}

const isPreset = (p) => p && typeof p === 'object' && typeof p.id === 'string' && typeof p.name === 'string'

/** A profile as the native side stores it: id, name and its settings. */
const plainPreset = (p) => ({ id: p.id, name: p.name, edit: { ...(p.edit ?? {}) } })
