// The dialogs: `state.modal` names the one open, and each is opened through
// a function here that settles when that dialog closes, with the result given
// to `closeDialog` (null when it was closed any other way: Escape, the
// overlay, another dialog taking its place).

import { watch } from 'vue'

export const DIALOGS = Object.freeze(['cull', 'export', 'settings', 'shortcuts', 'close'])

export function initialState() {
  return { modal: null }
}

export function install({ state }) {
  let waiting = [] // {name, resolve}
  let result = null

  watch(
    () => state.modal,
    (now, before) => {
      if (before == null || now === before) return
      const value = result
      result = null
      const settled = waiting.filter((w) => w.name === before)
      waiting = waiting.filter((w) => w.name !== before)
      for (const w of settled) w.resolve(value)
    },
    { flush: 'sync' },
  )

  /** Opens a dialog; resolves with its result when it closes. */
  function openDialog(name) {
    const closed = new Promise((resolve) => waiting.push({ name, resolve }))
    if (state.modal === name) return closed
    result = null
    state.modal = name
    return closed
  }

  /** Closes the open dialog, settling its opener with `value`. */
  function closeDialog(value = null) {
    if (state.modal == null) return
    result = value
    state.modal = null
  }

  return {
    openDialog,
    closeDialog,
    openCull: () => openDialog('cull'),
    openExport: () => openDialog('export'),
    openSettings: () => openDialog('settings'),
    openShortcuts: () => openDialog('shortcuts'),
  }
}
