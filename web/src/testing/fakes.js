// Test doubles for the store: a scripted native bridge and a Map-backed storage.

/**
 * A bridge whose commands stay pending until the test answers them, unless an
 * automatic answer is set for the command in `auto`.
 */
export function fakeBridge() {
  const calls = []
  const handlers = new Map()
  const auto = {}
  return {
    calls,
    auto,
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const call = { cmd, args, resolve, reject }
        calls.push(call)
        if (cmd in auto) {
          try {
            resolve(auto[cmd](args))
          } catch (err) {
            reject(err)
          }
        }
      })
    },
    async listen(event, handler) {
      handlers.set(event, handler)
      return () => handlers.delete(event)
    },
    emit(event, payload) {
      handlers.get(event)?.({ event, payload })
    },
    async plugin(name) {
      if (name === 'app|version') return '1.0.0'
      return null
    },
    fileSrc: (path) => (path ? `qvfile://localhost${path}` : ''),
    async readCached(path) {
      return this.invoke('read_cached', { path })
    },
    loadBitmap: async () => null,
    available: () => true,
    /** Calls of one command, in order. */
    of(cmd) {
      return calls.filter((c) => c.cmd === cmd)
    },
  }
}

/** A Storage-like object over a Map. */
export function mapStorage(entries = {}) {
  const map = new Map(Object.entries(entries))
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => void map.set(k, String(v)),
    removeItem: (k) => void map.delete(k),
  }
}

/** Lets every pending promise callback run. */
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
