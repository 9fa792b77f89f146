// The page's side of the grouping's worker (people-worker.js): start() begins
// a grouping in it, which takes the album's packs in order (add) and answers
// the grouped() numbers once ended (end; `answer` settles then). With the
// grouping's worker start the shard workers it shares its groupings out over
// (people-shard.js; one a core but for the page's, as many as start), each
// given a channel to it. The workers start with the first grouping and stay
// for the next; a grouping started while one runs ends them (its answer would
// be of older faces, and it fails) and starts others. A worker that cannot
// start or dies fails its grouping, and the next one starts new workers; a
// shard that cannot start is done without.

/** The grouping's worker of the web build, a module of its own. */
export const startPeopleWorker = () => new Worker(new URL('./people-worker.js', import.meta.url), { type: 'module' })
/** A shard worker of the web build. */
export const startPeopleShard = () => new Worker(new URL('./people-shard.js', import.meta.url), { type: 'module' })

/** Shard workers to start: one a core but for the page's. */
export const defaultShards = () => Math.max(0, (globalThis.navigator?.hardwareConcurrency ?? 1) - 1)

/**
 * deps: startWorker() and startShard() → a Worker-like object (postMessage,
 * onmessage, onerror, terminate); shards, how many shard workers to start.
 */
export function createPeopleEngine(deps = {}) {
  const startWorker = deps.startWorker ?? startPeopleWorker
  const startShard = deps.startShard ?? startPeopleShard
  const shardCount = deps.shards ?? defaultShards()
  let worker = null
  let shards = []
  let job = null // the grouping running: {id, resolve, reject}
  let next = 0

  const end = (w) => {
    try {
      w?.terminate()
    } catch {
      // a worker that never started has nothing to end
    }
  }

  /** Ends the workers, failing the grouping they still owed. */
  function stop(cause) {
    const ended = [worker, ...shards]
    const j = job
    worker = null
    shards = []
    job = null
    ended.forEach(end)
    j?.reject(new Error(cause))
  }

  /** Stops the workers when `w`, one of them, fails. */
  function watch(w) {
    w.onerror = (e) => {
      e?.preventDefault?.()
      if (worker === w || shards.includes(w)) stop(e?.message || 'o agrupamento de rostos parou')
    }
    w.onmessageerror = w.onerror
  }

  /** The shard workers that start, each with its end of a channel; their other ends, to hand the grouping's worker. */
  function startShards() {
    const ports = []
    for (let i = 0; i < shardCount && typeof MessageChannel === 'function'; i++) {
      let shard
      try {
        shard = startShard()
        const channel = new MessageChannel()
        shard.postMessage({ port: channel.port1 }, [channel.port1])
        ports.push(channel.port2)
      } catch {
        end(shard)
        break
      }
      watch(shard)
      shards.push(shard)
    }
    return ports
  }

  function connect() {
    const w = startWorker()
    w.onmessage = ({ data }) => {
      const j = job
      if (!j || data?.id !== j.id) return
      job = null
      if (data.err) j.reject(new Error(data.err))
      else j.resolve(data.ok)
    }
    watch(w)
    const ports = startShards()
    try {
      if (ports.length) w.postMessage({ shards: ports }, ports)
    } catch {
      shards.splice(0).forEach(end) // it groups alone
    }
    return w
  }

  /**
   * A new grouping: {answer, add(pack), end(), cancel()}. A pack's
   * descriptors go to the worker (its buffer is handed over); cancel() fails
   * the grouping, ending the workers.
   */
  function start() {
    if (job) stop('agrupamento substituído')
    const id = ++next
    let settle
    const answer = new Promise((resolve, reject) => (settle = { id, resolve, reject }))
    try {
      worker ??= connect()
      job = settle
    } catch (err) {
      settle.reject(err)
    }
    const post = (message, transfer) => {
      if (job?.id !== id) return
      try {
        worker.postMessage({ id, ...message }, transfer)
      } catch (err) {
        stop(String(err?.message ?? err))
      }
    }
    return {
      answer,
      add: (pack) => post({ pack }, [pack.values.buffer]),
      end: () => post({ end: true }),
      cancel: () => {
        if (job?.id === id) stop('agrupamento cancelado')
      },
    }
  }

  return { start, dispose: () => stop('fim') }
}
