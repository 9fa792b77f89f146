// The UI store: the one reactive state of the web application and the
// actions that change it, composed from one part per concern. Each part
// module exports `initialState(deps)`, the state fields it owns, and
// `install(store, deps)`, which answers its actions and computed values
// (getters); a part reaches another's through `store` when it runs, so the
// order below only matters for what a part does while it is installed.

import { inject, reactive } from 'vue'
import { bridge as defaultBridge } from '@/native/bridge.js'
import { createApi } from '@/native/commands.js'
import { formatDuration } from '@/logic/culling.js'
import { guardedStorage } from '@/logic/storage.js'
import * as prefs from './prefs.js'
import * as toasts from './toasts.js'
import * as album from './album.js'
import * as marks from './marks.js'
import * as saves from './saves.js'
import * as analysis from './analysis.js'
import * as edits from './edits.js'
import * as session from './session.js'
import * as dialogs from './dialogs.js'
import * as exporting from './export.js'
import * as closing from './closing.js'

export { PREFS_KEY, PREF_KEYS, readPrefs } from './prefs.js'
export { guardedStorage }
export { TOAST_MS } from './toasts.js'
export { SAVE_DELAY, RETRY_FIRST_MS, RETRY_MAX_MS } from './saves.js'
export { CLOSE_DIALOG } from './closing.js'
export { CULL_KEY } from './marks.js'
export { KEY_FACES_PREFIX, MERGE_DELAY } from './analysis.js'
export { DIALOGS } from './dialogs.js'

const PARTS = [prefs, toasts, album, marks, saves, analysis, edits, session, dialogs, exporting, closing]

/**
 * Runs `run` once the page's changes so far are on the screen: at the third
 * animation frame from now, the first one painting them and the second
 * starting once they were presented (at the next turn where the page draws
 * no frames).
 */
function afterNextPaint(run) {
  if (typeof requestAnimationFrame !== 'function') setTimeout(run, 0)
  else requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(run)))
}

/** Injection key of the application's store (provided by main.js). */
export const STORE_KEY = Symbol('quorvel.store')

/**
 * Makes the store. deps (all optional): bridge, api, storage (a Storage-like
 * object), faceEngine, maskBuilder and peopleEngine (the grouping's worker; made
 * on first use otherwise, none where the page has no workers), now()
 * for the face phase's duration, document and matchMedia for the theme,
 * afterPaint(run) to run `run` once the page's changes so far are on the screen.
 */
export function createStore(deps = {}) {
  const bridge = deps.bridge ?? defaultBridge
  const ctx = {
    bridge,
    api: deps.api ?? createApi(bridge),
    storage: guardedStorage('storage' in deps ? () => deps.storage : () => globalThis.localStorage),
    document: 'document' in deps ? deps.document : globalThis.document,
    matchMedia: deps.matchMedia ?? globalThis.matchMedia,
    faceEngine: deps.faceEngine,
    maskBuilder: deps.maskBuilder,
    peopleEngine: deps.peopleEngine,
    now: deps.now,
  }

  const state = reactive(Object.assign({}, ...PARTS.map((part) => part.initialState?.(ctx) ?? {})))
  const store = {
    state,
    api: ctx.api,
    bridge,
    formatDuration,
    fileSrc: (path) => bridge.fileSrc(path),
    loadBitmap: (path) => bridge.loadBitmap(path),
    readCached: (path) => bridge.readCached(path),
    afterPaint: deps.afterPaint ?? afterNextPaint,
  }
  for (const part of PARTS) {
    const members = part.install(store, ctx)
    for (const name of Object.keys(members)) {
      if (name in store) throw new Error(`store member ${name} is defined twice`)
    }
    Object.defineProperties(store, Object.getOwnPropertyDescriptors(members))
  }
  return store
}

/** The store provided to the component tree. */
export function useStore() {
  const store = inject(STORE_KEY, null)
  if (!store) throw new Error('no store provided: createStore() and provide it under STORE_KEY')
  return store
}
