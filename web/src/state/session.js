// The application's own facts and the sign-in: the version, the signed-in
// account ({provider, profile, offline}; never a token) and whether the
// stored sign-in has been checked. The provider clients (store.signin) are
// what the sign-in screen drives.

import { createSignin } from '@/signin/index.js'

export function initialState() {
  return {
    version: '',
    session: null,
    authReady: false,
  }
}

export function install(store, { api }) {
  const { state } = store
  const signin = createSignin(api)

  /** The sign-in to start with: the stored one checked with its provider, or null. Never throws. */
  const restoreSession = () => signin.restoreSession()

  /**
   * Sends the pending changes, clears the stored sign-in and goes back to the
   * sign-in screen. A record that could not be cleared would sign the user in
   * again at the next start, so that failure is shown.
   */
  async function signOut() {
    await store.flushSaves()
    const failure = await signin.logout()
    store.goHome()
    state.session = null
    if (failure) store.toast('Não foi possível apagar a sessão salva: ' + failure, 'error', 6000)
  }

  return { signin, restoreSession, signOut }
}
