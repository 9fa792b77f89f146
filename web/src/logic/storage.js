// Local storage with every access guarded: the preferences and the sign-in
// screen's remembered names read and write through it.

/**
 * A Storage-like object (`getStorage()` gives it) whose reads of anything but
 * a text, and whose failures (no storage, a refused read), read as null, and
 * whose refused writes are skipped.
 */
export function guardedStorage(getStorage = () => globalThis.localStorage) {
  const storage = () => {
    try {
      return getStorage() ?? null
    } catch {
      return null
    }
  }
  return {
    get(key) {
      try {
        const v = storage()?.getItem(key)
        return typeof v === 'string' ? v : null
      } catch {
        return null
      }
    },
    set(key, value) {
      try {
        storage()?.setItem(key, value)
      } catch {
        // a full or refused storage loses the value, nothing else
      }
    },
    json(key, fallback) {
      const text = this.get(key)
      if (text == null) return fallback
      try {
        return JSON.parse(text)
      } catch {
        return fallback
      }
    },
  }
}
