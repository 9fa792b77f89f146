// The application's own facts and the sign-in: the version, the signed-in
// account and whether the stored sign-in has been checked.

export function initialState() {
  return {
    version: '',
    session: null,
    authReady: false,
  }
}

export function install(store, { api }) {
  const { state } = store

  /** The sign-in to start with: the stored one, or null. Never throws. */
  async function restoreSession() {
    let stored
    try {
      stored = await api.sessionLoad()
    } catch {
      return null
    }
    if (!stored || typeof stored !== 'object') return null
    return { provider: stored.provider, profile: stored.profile ?? null, offline: false }
  }

  /** Clears the stored sign-in after the pending changes were sent and goes back to sign-in. */
  async function signOut() {
    await store.flushSaves()
    try {
      await api.sessionClear()
    } catch {
      // the record stays; signing out still ends this session
    }
    await store.goHome()
    state.session = null
  }

  return { restoreSession, signOut }
}
