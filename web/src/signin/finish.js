// The end of a successful sign-in: the tokens of the provider's answer go
// straight to the native sign-in record and nowhere else; what comes back is
// the sign-in the app keeps, {provider, profile}.

import { NO_SESSION, SigninError, textOf } from './failure.js'
import { dravoProfile, ovProfile } from './profiles.js'

export function createFinishers(api) {
  /** Finishes a "dravo" sign-in from the answer's `data`. */
  async function dravoFinish(data) {
    const accessToken = textOf(data?.access_token)
    if (accessToken == null) throw new SigninError(NO_SESSION)
    const profile = dravoProfile(data)
    await api.sessionSave('dravo', accessToken, textOf(data.refresh_token), profile)
    return { provider: 'dravo', profile }
  }

  /** Finishes an "olvo" sign-in from the whole answer body. */
  async function ovFinish(body) {
    const accessToken = textOf(body?.token)
    if (accessToken == null) throw new SigninError(NO_SESSION)
    const profile = ovProfile(body.user)
    await api.sessionSave('olvo', accessToken, null, profile)
    return { provider: 'olvo', profile }
  }

  return { dravoFinish, ovFinish }
}
