import { describe, it, expect } from 'vitest'
import { album, apart, storedSession, profile, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

useStoreHarness()

describe('restoreSession', () => {
  it.each([
    ['no record', () => null, undefined, null],
    ['an unreadable record', () => { throw 'registro ilegível' }, undefined, null],
    ['a stored record the provider accepts', () => storedSession(), () => ({ status: 200, body: { data: { user: { name: 'Ana Lima' } } } }),
      { provider: 'dravo', profile: profile({ name: 'Ana Lima' }), offline: false }],
    ['a stored record with the provider out of reach', () => storedSession(), () => { throw 'sem conexão com o servidor' },
      { provider: 'dravo', profile: profile(), offline: true }],
    ['a stored record the provider refuses', () => storedSession(), () => ({ status: 401, body: {} }), null],
  ])('with %s', async (_, load, me, want) => {
    make()
    bridge.auto.session_load = load
    if (me) bridge.auto.auth_api = me
    bridge.auto.session_clear = () => null
    await expect(store.restoreSession()).resolves.toEqual(want)
  })

  it('asks the stored provider with the stored token and clears a refused record', async () => {
    make()
    bridge.auto.session_load = () => storedSession({ provider: 'olvo' })
    bridge.auto.auth_api = () => ({ status: 403, body: {} })
    bridge.auto.session_clear = () => null
    await store.restoreSession()
    expect(bridge.of('auth_api').map((c) => c.args)).toEqual([
      { call: { provider: 'olvo', method: 'GET', path: '/api/quorvel/auth/me', body: null, auth: true } },
    ])
    expect(bridge.of('session_clear')).toHaveLength(1)
  })
})

describe('signOut', () => {
  it('sends the pending changes first, then clears the record and goes home', async () => {
    make()
    await enter(album('A', apart(['p1'])))
    store.state.session = { provider: 'olvo', profile: profile() }
    store.setUser(['p1'], { pick: 1 })
    bridge.auto.session_clear = () => null
    await store.signOut()
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== 'list_albums').slice(-2)).toEqual(['update_photos', 'session_clear'])
    expect(store.state).toMatchObject({ session: null, screen: 'home', album: null })
    expect(store.state.toasts).toEqual([])
  })

  it('still signs out when the record cannot be cleared, and says so', async () => {
    make()
    store.state.session = { provider: 'dravo', profile: profile() }
    bridge.auto.session_clear = () => { throw 'cofre do sistema: bloqueado' }
    await store.signOut()
    await settle()
    expect(store.state.session).toBeNull()
    expect(store.state.toasts).toMatchObject([
      { kind: 'error', text: 'Não foi possível apagar a sessão salva: cofre do sistema: bloqueado' },
    ])
  })
})
