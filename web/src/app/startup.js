// The start-up step of a signed-in page: the folder named at start (command
// line or environment) opened with its view, then the face models loaded a
// little later. It runs at most once while the page lives: signing out and
// in again does not reopen the start-up folder.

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
