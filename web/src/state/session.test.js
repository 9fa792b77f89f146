import { describe, it, expect } from 'vitest'
import { album, apart, storedSession, profile } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

useStoreHarness()

describe('sign-in', () => {
  it.each([
    ['no record', () => null, null],
    ['an unreadable record', () => { throw 'registro ilegível' }, null],
    ['a stored record', () => storedSession(), { provider: 'dravo', profile: profile(), offline: false }],
  ])('restoreSession with %s', async (_, answer, want) => {
    make()
    bridge.auto.session_load = answer
    await expect(store.restoreSession()).resolves.toEqual(want)
  })

  it('signOut sends the pending changes first, then clears the record and goes home', async () => {
    make()
    await enter(album('A', apart(['p1'])))
    store.state.session = { provider: 'olvo', profile: profile() }
    store.setUser(['p1'], { pick: 1 })
    bridge.auto.session_clear = () => { throw 'cofre do sistema: bloqueado' }
    await store.signOut()
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== 'list_albums').slice(-2)).toEqual(['update_photos', 'session_clear'])
    expect(store.state).toMatchObject({ session: null, screen: 'home', album: null })
    expect(store.state.toasts).toEqual([])
  })
})
