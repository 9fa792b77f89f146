import { describe, it, expect } from 'vitest'
import { createStore, readPrefs, guardedStorage, PREFS_KEY } from '@/state/index.js'
import { defaultCull } from '@/logic/culling.js'
import { mapStorage } from '@/testing'
import { useStoreHarness, make, store, bridge, storage } from '@/testing/harness.js'

useStoreHarness()

describe('preferences and storage', () => {
  it.each([
    ['nothing stored', undefined, {}],
    ['card size 0 and empty texts', { cardSize: 0, sort: '', theme: '', userName: '' }, {}],
    ['false flags stay false', { useMine: false, stack: false, showNames: false }, { useMine: false, stack: false, showNames: false }],
    ['null flags take the default', { useMine: null, precise: null }, {}],
    ['set values', { sort: 'score', sortDesc: true, cardSize: 180, theme: 'light', userName: 'Ana' }, { sort: 'score', sortDesc: true, cardSize: 180, theme: 'light', userName: 'Ana' }],
  ])('%s', (_, stored, want) => {
    expect(readPrefs(stored)).toEqual({ ...readPrefs({}), ...want })
  })

  it('reads the stored preferences once and writes all ten on any change', () => {
    make({ [PREFS_KEY]: JSON.stringify({ cardSize: 300, useMine: false }) })
    expect(store.state).toMatchObject({ cardSize: 300, useMine: false, sort: 'date' })
    store.state.sort = 'name'
    expect(JSON.parse(storage.getItem(PREFS_KEY))).toEqual({
      sort: 'name', sortDesc: false, cardSize: 300, useMine: false, stack: true, faceAnalysis: true,
      precise: true, theme: 'dark', showNames: true, userName: '',
    })
  })

  it('an unparsable, unreadable or refusing storage gives the defaults and no failure', async () => {
    make({ [PREFS_KEY]: '{not json' })
    expect(store.state.cardSize).toBe(240)
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('full') } }
    const s = createStore({ bridge, storage: broken, document: null })
    expect(s.state.sort).toBe('date')
    s.state.sort = 'name'
    await s.applyCull({})
    expect(s.lastCull()).toEqual(defaultCull('others'))
    const g = guardedStorage(() => { throw new Error('no storage') })
    expect([g.get('k'), g.json('k', 7)]).toEqual([null, 7])
  })

  it('the theme sets the root data attribute, following the system for "system"', () => {
    const root = { dataset: {} }
    let dark = true
    const s = createStore({ bridge, storage: mapStorage(), document: { documentElement: root }, matchMedia: () => ({ matches: dark }) })
    expect(root.dataset.theme).toBe('dark')
    s.state.theme = 'light'
    expect(root.dataset.theme).toBe('light')
    s.state.theme = 'system'
    expect(root.dataset.theme).toBe('dark')
    dark = false
    s.state.theme = 'dark'
    s.state.theme = 'system'
    expect(root.dataset.theme).toBe('light')
  })
})
