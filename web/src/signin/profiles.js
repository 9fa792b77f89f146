// The account profile kept with a sign-in, built from a provider's answer.
// Only the fields listed here are copied, and only as plain values: an answer
// record never ends up whole in the profile (it may carry tokens).
//
// Each builder has a partial form that holds only the fields the answer
// speaks of: a field whose source the answer carries, set or null (no avatar,
// no studio any more), and none for a source the answer leaves out. A fresh
// profile laid over a stored one thus clears what the backend now answers as
// empty and keeps what it does not mention.

import { textOf } from './failure.js'

const recordOf = (v) => (v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {})
// A key the answer carries (JSON has no undefined: that is a key left out).
const has = (record, key) => record !== null && typeof record === 'object' && record[key] !== undefined && Object.hasOwn(record, key)

const first = (...values) => {
  for (const v of values) {
    const t = textOf(v)
    if (t != null) return t
  }
  return null
}

/**
 * The fields whose sources the answer carries: each entry is [field, the
 * keys it is read from, its value]; a field none of whose keys is present
 * is left out.
 */
const answered = (entries) => Object.fromEntries(entries.filter(([, sources]) => sources.some(Boolean)).map(([k, , v]) => [k, v]))

const rolesOf = (roles) =>
  Array.isArray(roles) ? roles.filter((r) => typeof r === 'string' || typeof r === 'number').map(String) : []

/** The "dravo" fields that a record of `user`, `tenant` and `roles` speaks of. */
export function dravoFields(record) {
  const r = recordOf(record)
  const user = recordOf(r.user)
  const tenant = recordOf(r.tenant)
  const fullName = [textOf(user.first_name), textOf(user.last_name)].filter(Boolean).join(' ')
  const nameKeys = ['name', 'first_name', 'last_name', 'username', 'email'].map((k) => has(user, k))
  return answered([
    ['name', nameKeys, first(user.name, fullName, user.username, user.email)],
    ['email', [has(user, 'email')], first(user.email)],
    ['avatar', [has(user, 'avatar_url')], first(user.avatar_url)],
    // A tenant answered as null (or as no record) is no studio.
    ['org', [has(r, 'tenant') && (r.tenant === null || typeof r.tenant !== 'object' || has(tenant, 'name'))], first(tenant.name)],
    ['roles', [has(r, 'roles')], rolesOf(r.roles)],
  ])
}

/** The "olvo" fields that an answer's `user` record speaks of. */
export function ovFields(user) {
  const u = recordOf(user)
  return answered([
    ['name', ['nome', 'nomeEstudio', 'username'].map((k) => has(u, k)), first(u.nome, u.nomeEstudio, u.username)],
    ['email', [has(u, 'emailUsuario'), has(u, 'email')], first(u.emailUsuario, u.email)],
    ['avatar', [has(u, 'avatarUrl')], first(u.avatarUrl)],
    ['org', [has(u, 'nomeEstudio')], first(u.nomeEstudio)],
    ['logo', [has(u, 'logoEstudio')], first(u.logoEstudio)],
  ])
}

/** The whole "dravo" profile: every field, the missing ones at their defaults. */
export const dravoProfile = (record) => ({
  name: null,
  email: null,
  avatar: null,
  org: null,
  roles: [],
  ...dravoFields(record),
})

/** The whole "olvo" profile. */
export const ovProfile = (user) => ({ name: null, email: null, avatar: null, org: null, logo: null, ...ovFields(user) })

/**
 * A stored profile with a fresh one laid over it: every field the fresh
 * profile holds wins, null included (the backend cleared it); the stored
 * fields it lacks remain. With no fresh profile, the stored one alone.
 */
export function layProfile(stored, fresh) {
  if (fresh == null) return stored
  const base = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}
  return { ...base, ...fresh }
}
