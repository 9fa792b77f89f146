// The start-up step of a signed-in page: the folder named at start (command
// line or environment) opened with its view, then the face models loaded a
// little later. It runs at most once while the page lives: signing out and
// in again does not reopen the start-up folder. Also the notice of a page
// that the window loaded again after the page's process ended.

/** Delay between the end of the start-up opening and the models' load. */
export const MODELS_DELAY = 800

export function createStartup(store, { delay = MODELS_DELAY } = {}) {
  const { state, api } = store
  let started = false
  let timer = null

  const answerOf = async (ask) => {
    try {
      return await ask()
    } catch {
      return null
    }
  }

  function loadModelsLater() {
    timer = setTimeout(() => {
      timer = null
      // A failed load is the face analysis's to report when it runs.
      Promise.resolve()
        .then(() => store.loadModels())
        .catch(() => {})
    }, delay)
  }

  async function run() {
    if (started) return
    started = true
    const folder = await answerOf(() => api.startupFolder())
    if (typeof folder === 'string' && folder !== '') {
      await store.openFolder(folder)
      const view = await answerOf(() => api.startupView())
      if (typeof view === 'string' && view !== '') state.view = view
    }
    loadModelsLater()
  }

  function cancel() {
    if (timer) clearTimeout(timer)
    timer = null
  }

  return { run, cancel, get started() { return started } }
}

/** The query of the page the window loads again after the page's process ended. */
export const RELOAD_PARAM = 'reload'
export const RELOADED_TEXT = 'A janela foi recarregada depois de uma falha.'
export const RELOADED_MS = 8000

/**
 * When the window loaded this page again after the page's process ended,
 * says so in a toast, and drops the query so that a later reload is an
 * ordinary one. Answers whether it did.
 */
export function announceReload(store, win = window) {
  const params = new URLSearchParams(win.location.search)
  if (params.get(RELOAD_PARAM) !== 'crash') return false
  store.toast(RELOADED_TEXT, 'warn', RELOADED_MS)
  win.history.replaceState(win.history.state, '', win.location.pathname + win.location.hash)
  return true
}
