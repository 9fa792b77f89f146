// The export run: it belongs to the store rather than to the dialog, so that
// an export keeps its outcome when the dialog is closed while it runs (the
// native export cannot be stopped). While the dialog is open the outcome
// replaces its form and may be handed to an editor; when it is closed the
// outcome is shown as a toast and nothing is handed over.

import { errorText } from '@/native/bridge.js'
import { onExportProgress } from '@/native/events.js'
import { handover, revealPath, storedTarget, summaryToast, TARGET_KEY } from '@/logic/export.js'

export const EXPORT_ERROR_MS = 6000
export const EXPORT_SUMMARY_MS = 8000
export const EXPORT_FOLDER_TITLE = 'Para onde exportar?'

export function initialState() {
  return {
    // The export under way: {target, render, done, total}, or null.
    exportRun: null,
    // The outcome shown by the open dialog: {summary, target, editor}, or null.
    exportResult: null,
  }
}

export function install(store, { api, storage }) {
  const { state } = store
  const dialogOpen = () => state.modal === 'export'

  /** The remembered destination ("jpeg" when none or unreadable). */
  const exportTarget = () => storedTarget(storage.get(TARGET_KEY))
  const rememberExportTarget = (target) => storage.set(TARGET_KEY, target)

  // The editors the last lookup found: the dialog shows them from its first
  // frame while it looks again.
  let editorsFound = []

  /** The installed editors; none when the lookup fails. */
  async function findEditors() {
    let list
    try {
      list = await api.findApps()
    } catch {
      list = []
    }
    editorsFound = Array.isArray(list) ? list : []
    return editorsFound
  }

  /** The editors found by the last lookup (none before the first). */
  const knownEditors = () => editorsFound

  /** Follows "export-progress" events; resolves with the function that stops. */
  function followExportProgress() {
    return onExportProgress(store.bridge, ({ payload }) => {
      const run = state.exportRun
      if (!run || !payload) return
      if (Number.isFinite(payload.done)) run.done = payload.done
      if (Number.isFinite(payload.total)) run.total = payload.total
    })
  }

  /** A new opening of the dialog shows its form, unless an export still runs. */
  function resetExport() {
    state.exportResult = null
  }

  /**
   * Hands an export's files to the editor: the folder for Lightroom Classic
   * and Bridge, at most the first 60 files for the others.
   */
  async function openInEditor(editor, summary) {
    if (!editor || !summary) return
    const { paths, warning } = handover(editor, summary)
    if (warning) store.toast(warning, 'warn')
    try {
      await api.openInApp(editor.path, paths)
    } catch (err) {
      store.toast(`Não foi possível abrir o ${editor.name}: ${errorText(err)}`, 'error')
    }
  }

  /**
   * Runs one export of the open album. `plan`: {options, target, render,
   * editor, openWhenDone}. Resolves with the summary, or null when the
   * export was refused or another one is under way.
   */
  async function startExport({ options, target, render, editor = null, openWhenDone = false }) {
    const album = state.album
    if (!album || state.exportRun) return null
    state.exportResult = null
    state.exportRun = { target, render: !!render, done: 0, total: options.photoIds.length }
    let summary
    try {
      // The native side reads the develop settings from the album file.
      await store.flushSaves()
      summary = await api.exportAlbum(album.id, options)
    } catch (err) {
      store.toast('Falha na exportação: ' + errorText(err), 'error', EXPORT_ERROR_MS)
      return null
    } finally {
      state.exportRun = null
    }
    if (!dialogOpen()) {
      const { text, kind } = summaryToast(summary)
      store.toast(text, kind, EXPORT_SUMMARY_MS)
      return summary
    }
    state.exportResult = { summary, target, editor }
    if (openWhenDone && editor && summary?.files?.length) await openInEditor(editor, summary)
    return summary
  }

  /** "Mostrar na pasta": the file manager shows the first file written, else the folder. */
  async function revealExported(summary) {
    const path = revealPath(summary)
    if (!path) return
    try {
      await api.revealInFolder(path)
    } catch (err) {
      store.toast(errorText(err), 'error')
    }
  }

  /** The destination folder from the native dialog, starting in `startIn`; null when cancelled. */
  async function chooseExportFolder(startIn) {
    try {
      const picked = await api.chooseFolder(EXPORT_FOLDER_TITLE, startIn)
      return typeof picked === 'string' && picked ? picked : null
    } catch (err) {
      store.toast(errorText(err), 'error')
      return null
    }
  }

  return {
    exportTarget,
    rememberExportTarget,
    findEditors,
    knownEditors,
    followExportProgress,
    resetExport,
    startExport,
    openInEditor,
    revealExported,
    chooseExportFolder,
  }
}
