// The set-up shared by the store's tests: fake timers, a scripted bridge
// that accepts saves, selection preferences and album-list refreshes, and a
// store made on demand. `bridge`, `storage` and `store` are live bindings:
// each test file that imports them sees the ones of its current test.
//
//   import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'
//   useStoreHarness()

import { beforeEach, afterEach, vi } from 'vitest'
import { fakeBridge, settle } from './bridge.js'
import { testStore } from './store.js'

export let bridge
export let storage
export let store

/** Registers the per-test set-up: fake timers and a fresh bridge. */
export function useStoreHarness() {
  beforeEach(() => {
    vi.useFakeTimers()
    bridge = fakeBridge()
    bridge.auto.list_albums = () => []
    bridge.auto.update_photos = () => ({})
    bridge.auto.set_cull = () => null
  })
  afterEach(() => {
    vi.useRealTimers()
  })
}

/** Makes the test's store over the test's bridge, local storage holding `entries`. */
export function make(entries = {}, deps = {}) {
  ;({ store, storage } = testStore({ entries, bridge, ...deps }))
  return store
}

/** Enters an album and lets its start-up calls answer. */
export async function enter(album) {
  store.enterAlbum(album)
  await settle()
}
