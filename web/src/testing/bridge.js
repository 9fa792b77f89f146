// A scripted native bridge for tests: commands stay pending until the test
// answers them, events are sent with `emit`.

/**
 * A bridge whose commands stay pending until the test answers them, unless an
 * automatic answer is set for the command in `auto`. Framework services
 * answer from `plugins` (name -> function of the arguments; "app|version"
 * answers "1.0.0"), null for any other.
 */
export function fakeBridge() {
  const calls = []
  const handlers = new Map()
  const auto = {}
  const plugins = { 'app|version': () => '1.0.0' }
  const pluginCalls = []
  return {
    calls,
    auto,
    plugins,
    /** Framework service calls, in order: [name, args]. */
    pluginCalls,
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
      if (!handlers.has(event)) handlers.set(event, new Set())
      const own = (e) => handler(e) // one entry per listen, even for the same handler
      handlers.get(event).add(own)
      return () => handlers.get(event).delete(own)
    },
    /** Sends an event to every listener of it; answers what the listeners returned. */
    emit(event, payload) {
      return [...(handlers.get(event) ?? [])].map((handler) => handler({ event, payload }))
    },
    /** Number of listeners of an event. */
    listeners: (event) => handlers.get(event)?.size ?? 0,
    async plugin(name, args) {
      pluginCalls.push([name, args])
      return name in plugins ? plugins[name](args) : null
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

/** Lets every pending promise callback run. */
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
