import { describe, expect, it } from 'vitest'
import { scriptedAuthApi } from '../testing/authApi.js'
import { createSignin } from './index.js'

const STORED = {
  provider: 'dravo',
  profile: { name: 'Ana', email: 'ana@d', avatar: 'a.png', org: 'Org', roles: ['owner'] },
  savedAt: 5,
}
const ME = { dravo: 'GET /api/membership/auth/me', olvo: 'GET /api/quorvel/auth/me' }

const setup = (answer, stored = STORED) => {
  const api = scriptedAuthApi({ [ME[stored?.provider] ?? ME.olvo]: answer }, { stored })
  return { api, signin: createSignin(api) }
}

describe('restoring the stored sign-in at start', () => {
  it.each([
    ['200 lays the fresh profile over the stored one', { status: 200, body: { data: { user: { name: 'Ana Lima' } } } },
      { provider: 'dravo', profile: { ...STORED.profile, name: 'Ana Lima' }, offline: false }],
    ['200 with a fresh tenant keeps the stored roles', { status: 200, body: { data: { user: { email: 'n@d' }, tenant: { name: 'Org 2' } } } },
      { provider: 'dravo', profile: { ...STORED.profile, name: 'n@d', email: 'n@d', org: 'Org 2' }, offline: false }],
    ['200 without avatar and tenant clears the stored ones', { status: 200, body: { data: { user: { name: 'Ana', avatar_url: null }, tenant: null } } },
      { provider: 'dravo', profile: { ...STORED.profile, avatar: null, org: null }, offline: false }],
    ['500 opens with the stored profile, online', { status: 500, body: 'erro' },
      { provider: 'dravo', profile: STORED.profile, offline: false }],
    ['a rejected auth_api opens with the stored profile, offline', { reject: 'sem conexão com o servidor' },
      { provider: 'dravo', profile: STORED.profile, offline: true }],
  ])('%s', async (_, answer, expected) => {
    const { api, signin } = setup(answer)
    expect(await signin.restoreSession()).toEqual(expected)
    expect(api.clears).toBe(0)
    expect(api.saves).toEqual([])
  })

  it.each([401, 403])('%i clears the stored sign-in and answers null', async (status) => {
    const { api, signin } = setup({ status, body: {} })
    expect(await signin.restoreSession()).toBeNull()
    expect(api.clears).toBe(1)
    expect(api.stored).toBeNull()
  })

  it('a 401 whose clear is rejected still answers null', async () => {
    const { api, signin } = setup({ status: 401, body: {} })
    api.rejectClear = 'cofre do sistema: falhou'
    expect(await signin.restoreSession()).toBeNull()
  })

  it('asks the stored provider with the bearer token', async () => {
    const stored = { provider: 'olvo', profile: { name: 'B' }, savedAt: 1 }
    const { api, signin } = setup({ status: 200, body: { user: { nome: 'Bia' } } }, stored)
    expect(await signin.restoreSession()).toEqual({ provider: 'olvo', profile: { name: 'Bia' }, offline: false })
    expect(api.requests).toEqual([{ provider: 'olvo', method: 'GET', path: '/api/quorvel/auth/me', body: null, auth: true }])
  })

  it.each([
    ['no stored sign-in', null, null],
    ['a rejected session_load', STORED, 'cofre do sistema: falhou'],
  ])('%s answers null without asking the provider', async (_, stored, rejectLoad) => {
    const { api, signin } = setup({ status: 200, body: {} }, stored)
    api.rejectLoad = rejectLoad
    expect(await signin.restoreSession()).toBeNull()
    expect(api.requests).toEqual([])
  })
})

describe('logout', () => {
  it('clears the record and answers null', async () => {
    const { api, signin } = setup({})
    expect(await signin.logout()).toBeNull()
    expect(api.clears).toBe(1)
  })

  it('answers the text of a rejected clear instead of throwing', async () => {
    const { api, signin } = setup({})
    api.rejectClear = 'cofre do sistema: Couldn\'t access platform secure storage'
    expect(await signin.logout()).toBe('cofre do sistema: Couldn\'t access platform secure storage')
  })
})
