import { describe, expect, it } from 'vitest'
import { dravoFields, dravoProfile, layProfile, ovFields, ovProfile } from './profiles.js'

describe('dravo profile', () => {
  it.each([
    [{ user: { name: 'Ana', first_name: 'A', email: 'e' } }, 'Ana'],
    [{ user: { name: '', first_name: 'Ana', last_name: 'Lima' } }, 'Ana Lima'],
    [{ user: { last_name: 'Lima', username: 'al' } }, 'Lima'],
    [{ user: { username: 'al', email: 'a@d' } }, 'al'],
    [{ user: { email: 'a@d' } }, 'a@d'],
    [{ user: { name: { first: 'x' }, username: 'al' } }, 'al'],
    [{}, null],
  ])('of %j is named %j', (record, name) => {
    expect(dravoProfile(record).name).toBe(name)
  })

  it('copies the listed fields and nothing else of the record', () => {
    const record = {
      access_token: 'secret',
      user: { email: 'a@d', avatar_url: 'u', token: 'secret', name: 'A' },
      tenant: { name: 'Org', key: 'secret' },
      roles: ['admin', { id: 'secret' }],
    }
    const profile = dravoProfile(record)
    expect(profile).toEqual({ name: 'A', email: 'a@d', avatar: 'u', org: 'Org', roles: ['admin'] })
    expect(JSON.stringify(profile)).not.toContain('secret')
  })

  it('gives missing fields their defaults', () => {
    expect(dravoProfile(null)).toEqual({ name: null, email: null, avatar: null, org: null, roles: [] })
  })
})

describe('olvo profile', () => {
  it.each([
    [{ nome: 'Bia', nomeEstudio: 'S', username: 'b' }, { name: 'Bia', org: 'S' }],
    [{ nomeEstudio: 'Estúdio', username: 'b' }, { name: 'Estúdio', org: 'Estúdio' }],
    [{ username: 'b', email: 'b@o', emailUsuario: '' }, { name: 'b', email: 'b@o' }],
    [{ emailUsuario: 'u@o', email: 'b@o', avatarUrl: 'av', logoEstudio: 'lg' }, { email: 'u@o', avatar: 'av', logo: 'lg' }],
  ])('of %j has %j', (user, fields) => {
    expect(ovProfile(user)).toMatchObject(fields)
  })

  it('has exactly its five fields, none of them a record', () => {
    const profile = ovProfile({ nome: 'B', token: 't', senha: 'p', avatarUrl: { big: 'x' } })
    expect(profile).toEqual({ name: 'B', email: null, avatar: null, org: null, logo: null })
  })
})

describe('a fresh profile laid over the stored one', () => {
  const stored = { name: 'Old', email: 'old@d', avatar: 'a.png', org: 'Org', roles: ['owner'] }
  it.each([
    ['fresh values win', { name: 'New', email: 'new@d' }, { ...stored, name: 'New', email: 'new@d' }],
    ['missing fresh fields keep the stored ones', { name: 'New' }, { ...stored, name: 'New' }],
    ['null fresh fields clear the stored ones', { avatar: null, org: null, name: 'New' }, { ...stored, avatar: null, org: null, name: 'New' }],
    ['no fresh profile keeps the stored one', null, stored],
  ])('%s', (_, fresh, expected) => {
    expect(layProfile(stored, fresh)).toEqual(expected)
  })

  it('over a stored profile that is not a record, gives the fresh fields', () => {
    expect(layProfile('texto', { name: 'N' })).toEqual({ name: 'N' })
  })
})

describe('the fields a fresh answer speaks of', () => {
  // [answer, fields]: a source answered as null or empty gives null, one left out gives no field
  it.each([
    [{ user: { name: 'Ana', avatar_url: null }, tenant: null }, { name: 'Ana', avatar: null, org: null }],
    [{ user: { name: 'Ana', avatar_url: '' }, tenant: { name: null } }, { name: 'Ana', avatar: null, org: null }],
    [{ user: { email: 'a@d' } }, { name: 'a@d', email: 'a@d' }],
    [{ user: { name: 'Ana' }, tenant: undefined }, { name: 'Ana' }],
    [{ user: { name: 'Ana' }, tenant: { id: 3 } }, { name: 'Ana' }],
    [{ user: {}, roles: [] }, { roles: [] }],
  ])('dravo %j gives %j', (answer, fields) => {
    expect(dravoFields(answer)).toEqual(fields)
  })

  it.each([
    [{ nome: 'Bia', avatarUrl: null, nomeEstudio: null }, { name: 'Bia', avatar: null, org: null }],
    [{ nome: 'Bia', logoEstudio: '' }, { name: 'Bia', logo: null }],
    [{ email: 'b@o' }, { email: 'b@o' }],
    [{}, {}],
  ])('olvo %j gives %j', (user, fields) => {
    expect(ovFields(user)).toEqual(fields)
  })

  it('laid over the stored profile, clears the avatar and the studio the answer no longer has and keeps the rest', () => {
    const stored = { name: 'Bia', email: 'b@o', avatar: 'a.png', org: 'Estúdio', logo: 'l.png' }
    const fresh = ovFields({ nome: 'Bia Lima', avatarUrl: null, nomeEstudio: null })
    expect(layProfile(stored, fresh)).toEqual({ name: 'Bia Lima', email: 'b@o', avatar: null, org: null, logo: 'l.png' })
  })
})
