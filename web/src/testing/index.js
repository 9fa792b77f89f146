// Test helpers in one import: `import { photo, testStore } from '@/testing'`.
// The mount helper is imported from '@/testing/mount.js' (DOM tests only).

export { fakeBridge, settle } from './bridge.js'
export { mapStorage } from './storage.js'
export { testStore } from './store.js'
export { fakeFaceEngine, fakeMaskBuilder } from './faces.js'
export * from './fixtures.js'
