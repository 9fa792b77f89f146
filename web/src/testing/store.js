// A store over the scripted bridge and a Map-backed storage, for state and
// component tests.

import { createStore } from '@/state/index.js'
import { fakeBridge } from './bridge.js'
import { mapStorage } from './storage.js'

/**
 * Makes a store with no page around it. `entries` fill local storage; other
 * options go to createStore (a bridge, analyzeFaces, document…).
 * Answers {store, bridge, storage}.
 */
export function testStore({ entries = {}, ...deps } = {}) {
  const bridge = deps.bridge ?? fakeBridge()
  const storage = mapStorage(entries)
  const store = createStore({ document: null, ...deps, bridge, storage })
  return { store, bridge, storage }
}
