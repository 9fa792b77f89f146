// The sign-in module: both providers' clients over the native `auth_api`,
// the finishing of a sign-in, the start-up check of the stored sign-in and
// sign-out. `api` holds the native wrappers authApi, sessionSave,
// sessionLoad and sessionClear.

import { createDravoClient } from './dravo.js'
import { createFinishers } from './finish.js'
import { createOvClient } from './olvo.js'
import { layProfile } from './profiles.js'
import { messageOf } from './failure.js'

export { PROVIDERS, providerOf, isProviderKey } from './providers.js'
export { ok, fail, failureText, messageOf, SigninError } from './failure.js'
export { dravoProfile, ovProfile, layProfile } from './profiles.js'

export function createSignin(api) {
  /** One backend request through the native side; answers {status, body}. */
  const call = (provider, method, path, body = null, auth = false) =>
    api.authApi({ provider, method, path, body, auth })

  const { dravoFinish, ovFinish } = createFinishers(api)
  const dravo = createDravoClient(call, { dravoFinish })
  const ov = createOvClient(call, { ovFinish })

  /** The client of a provider key: "dravo", or "olvo" for any other key. */
  const client = (key) => (key === 'dravo' ? dravo : ov)

  /**
   * Clears the stored sign-in. Never throws: answers null, or the text of
   * the rejection when the record could not be cleared.
   */
  async function logout() {
    try {
      await api.sessionClear()
      return null
    } catch (err) {
      return messageOf(err)
    }
  }

  /**
   * The sign-in to start with, or null. The stored one is checked with the
   * provider: refused (401, 403) is cleared; unreachable opens offline with
   * the stored profile; otherwise the fresh profile is laid over the stored
   * one for this run. Never throws.
   */
  async function restoreSession() {
    let stored = null
    try {
      stored = await api.sessionLoad()
    } catch {
      return null
    }
    if (stored === null || typeof stored !== 'object' || typeof stored.provider !== 'string') return null
    const { provider } = stored
    const profile = stored.profile ?? null
    let me
    try {
      me = await client(provider).me()
    } catch {
      return { provider, profile, offline: true }
    }
    if (me.status === 401 || me.status === 403) {
      await logout()
      return null
    }
    return { provider, profile: layProfile(profile, me.profile), offline: false }
  }

  return { call, client, dravo, ov, dravoFinish, ovFinish, restoreSession, logout }
}
