// A store over the scripted bridge and a Map-backed storage, for state and
// component tests.

import { createStore } from '@/state/index.js'
import { fakeBridge } from './bridge.js'
import { mapStorage } from './storage.js'
import { fakeFaceEngine, fakeMaskBuilder } from './faces.js'

/**
 * Makes a store with no page around it. `entries` fill local storage; other
 * options go to createStore (a bridge, faceEngine, document…); the face
 * engine and mask builder are stand-ins that find no faces unless given; a
 * frame counts as painted at once (afterPaint runs its callback there and then).
 * Answers {store, bridge, storage}.
 */
export function testStore({ entries = {}, ...deps } = {}) {
  const bridge = deps.bridge ?? fakeBridge()
  const storage = mapStorage(entries)
  const store = createStore({
    document: null,
    faceEngine: fakeFaceEngine(),
    maskBuilder: fakeMaskBuilder(),
    afterPaint: (run) => run(),
    ...deps,
    bridge,
    storage,
  })
  return { store, bridge, storage }
}
