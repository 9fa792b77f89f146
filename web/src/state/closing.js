// Closing the window. The window asks the page before it goes and waits for
// its answer (a second close of the user, once the dialog below has been on
// screen for a moment, closes it whatever the page holds; a quicker repeat,
// such as a double click, is the same ask).
// With nothing unsaved and no export under way the page answers at once;
// otherwise the close dialog says what the window waits for (an export, a
// save, or a save that failed and waits for its retry) and offers to close
// anyway; the window goes by itself once everything is done, and stays when
// the user closes the dialog.

import { reactive, watch } from 'vue'

/** The close dialog's name in `state.modal`, and the result of its "close anyway". */
export const CLOSE_DIALOG = 'close'
export const CLOSE_ANYWAY = 'close-anyway'

export function initialState() {
  return {
    // While the window waits to close: {phase: 'export' | 'saving' | 'failed'}.
    closing: null,
  }
}

export function install(store) {
  const { state } = store
  let asked = null // the answer given to the window, while it is pending

  /** Resolves once `test()` is true or the close is over. */
  function until(test, over) {
    return new Promise((resolve) => {
      let stop = null
      stop = watch(
        () => over.done || test(),
        (yes) => {
          if (!yes) return
          stop?.()
          resolve()
        },
        { immediate: true, flush: 'sync' },
      )
      if (over.done || test()) stop()
    })
  }

  /** Waits for the export, then for the saves, as often as it takes; true once all is stored. */
  async function settle(over) {
    for (;;) {
      if (over.done) return false
      if (state.exportRun) {
        state.closing = { phase: 'export' }
        await until(() => !state.exportRun, over)
        continue
      }
      state.closing = { phase: 'saving' }
      if (await store.storeAll()) return !over.done
      if (over.done) return false
      state.closing = { phase: 'failed' }
      // The retries go on by themselves; one that stores everything clears the failure.
      await until(() => !state.saveFailure || !!state.exportRun, over)
    }
  }

  async function decide() {
    if (!state.exportRun && !store.hasUnsaved()) return true
    const before = state.modal
    const over = reactive({ done: false })
    const choice = store.openDialog(CLOSE_DIALOG).then((result) => result === CLOSE_ANYWAY)
    const close = await Promise.race([choice, settle(over)])
    over.done = true
    state.closing = null
    if (state.modal === CLOSE_DIALOG) store.closeDialog()
    // Staying: the dialog the close covered comes back.
    else if (!close && state.modal == null && before != null && before !== CLOSE_DIALOG) state.modal = before
    return close
  }

  /**
   * The user asked to close the window: resolves true when the window may
   * go, false when it stays. Never rejects.
   */
  function requestClose() {
    if (!asked) {
      asked = decide()
        .catch(() => true)
        .finally(() => (asked = null))
    }
    return asked
  }

  const closeAnyway = () => store.closeDialog(CLOSE_ANYWAY)
  const stayOpen = () => store.closeDialog()

  return { requestClose, closeAnyway, stayOpen }
}
