// Mounting a component for a test, with the store and bridge provided as
// main.js provides them. Only for tests that run in the DOM environment.

import { mount } from '@vue/test-utils'
import { STORE_KEY } from '@/state/index.js'
import { BRIDGE_KEY } from '@/native/bridge.js'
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
