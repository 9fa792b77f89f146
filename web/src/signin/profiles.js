// The account profile kept with a sign-in, built from a provider's answer.
// Only the fields listed here are copied, and only as plain values: an answer
// record never ends up whole in the profile (it may carry tokens).
//
// Each builder has a partial form that leaves out what the answer lacks, so
// that a fresh profile laid over a stored one never erases a stored field.

import { textOf } from './failure.js'

const recordOf = (v) => (v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {})

const first = (...values) => {
  for (const v of values) {
    const t = textOf(v)
    if (t != null) return t
  }
  return null
}

/** Drops the fields whose value is null. */
const present = (fields) => Object.fromEntries(Object.entries(fields).filter(([, v]) => v != null))

const rolesOf = (roles) =>
  Array.isArray(roles) && roles.length > 0
    ? roles.filter((r) => typeof r === 'string' || typeof r === 'number').map(String)
    : null

/** The "dravo" fields that a record of `user`, `tenant` and `roles` carries. */
export function dravoFields(record) {
  const r = recordOf(record)
  const user = recordOf(r.user)
  const tenant = recordOf(r.tenant)
  const fullName = [textOf(user.first_name), textOf(user.last_name)].filter(Boolean).join(' ')
  return present({
    name: first(user.name, fullName, user.username, user.email),
    email: first(user.email),
    avatar: first(user.avatar_url),
    org: first(tenant.name),
    roles: rolesOf(r.roles),
  })
}

/** The "olvo" fields of an answer's `user` record. */
export function ovFields(user) {
  const u = recordOf(user)
  return present({
    name: first(u.nome, u.nomeEstudio, u.username),
    email: first(u.emailUsuario, u.email),
    avatar: first(u.avatarUrl),
    org: first(u.nomeEstudio),
    logo: first(u.logoEstudio),
  })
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
 * A stored profile with a fresh one laid over it: the fresh fields win, the
 * stored ones the fresh profile lacks remain. With no fresh profile, the
 * stored one alone.
 */
export function layProfile(stored, fresh) {
  if (fresh == null) return stored
  const base = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}
  return { ...base, ...present(fresh) }
}
