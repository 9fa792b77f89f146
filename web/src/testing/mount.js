// Mounting a component for a test, with the store and bridge provided as
// main.js provides them. Only for tests that run in the DOM environment.

import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { STORE_KEY } from '@/state/index.js'
import { BRIDGE_KEY } from '@/native/bridge.js'
import { settle } from './bridge.js'
import { album } from './fixtures.js'
import { testStore } from './store.js'

/**
 * Mounts `component` with the given mount options (props, slots, attachTo…);
 * `store` (from testStore) defaults to a fresh one, and its bridge is the one
 * provided. The wrapper carries `store` and `bridge` for the test.
 */
export function mountWith(component, { store = testStore().store, global = {}, ...options } = {}) {
  const provide = { [STORE_KEY]: store, [BRIDGE_KEY]: store.bridge, ...global.provide }
  const wrapper = mount(component, { ...options, global: { ...global, provide } })
  return Object.assign(wrapper, { store, bridge: store.bridge })
}

/**
 * Mounts `component` attached to the document over a fresh store with the
 * album "A" of `photos` open, its bridge accepting album-list refreshes and
 * saves: `state` is laid over the store's state as the album opens, the
 * album's start-up calls answer, then it mounts (other options as for
 * mountWith) and renders. Answers the wrapper.
 */
export async function mountInAlbum(component, photos, { state = {}, ...options } = {}) {
  const { store, bridge } = testStore()
  Object.assign(bridge.auto, { list_albums: () => [], update_photos: () => ({}) })
  store.enterAlbum(album('A', photos))
  Object.assign(store.state, state)
  await settle()
  const wrapper = mountWith(component, { store, attachTo: document.body, ...options })
  await nextTick()
  return wrapper
}
