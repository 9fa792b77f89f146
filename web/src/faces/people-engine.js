// The page's side of the grouping's worker (people-worker.js): start() begins
// a grouping in it, which takes the album's packs in order (add) and answers
// the grouped() numbers once ended (end; `answer` settles then). The worker
// is told how many shard workers to share its groupings out over (one a core
// but for the page's; it starts them itself). It starts with the first
// grouping and stays for the next; a grouping started while one runs ends it
// (its answer would be of older faces, and it fails) and starts another. A
// worker that cannot start or dies fails its grouping, and the next one
// starts a new worker. warm() starts the worker and its shards ahead of a
// grouping, so that a big album's first grouping does not wait for them.

/** The grouping's worker of the web build, a module of its own. */
export const startPeopleWorker = () => new Worker(new URL('./people-worker.js', import.meta.url), { type: 'module' })

/** Shard workers for the grouping's worker: one a core but for the page's. */
export const defaultShards = () => Math.max(0, (globalThis.navigator?.hardwareConcurrency ?? 1) - 1)

/**
 * deps: startWorker() → a Worker-like object (postMessage, onmessage,
 * onerror, terminate); shards, how many shard workers it is to start.
 */
export function createPeopleEngine(deps = {}) {
  const startWorker = deps.startWorker ?? startPeopleWorker
  const shards = deps.shards ?? defaultShards()
  let worker = null
  let job = null // the grouping running: {id, resolve, reject}
  let next = 0
  let warmed = false

  /** Ends the worker, failing the grouping it still owed. */
  function stop(cause) {
    const w = worker
    const j = job
    worker = null
    job = null
    try {
      w?.terminate()
    } catch {
      // a worker that never started has nothing to end
    }
    j?.reject(new Error(cause))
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
    w.onerror = (e) => {
      e?.preventDefault?.()
      if (worker === w) stop(e?.message || 'o agrupamento de rostos parou')
    }
    w.onmessageerror = w.onerror
    if (shards > 0) w.postMessage({ shards })
    return w
  }

  /**
   * A new grouping: {answer, add(pack), end(), cancel()}. A pack's
   * descriptors go to the worker (its buffer is handed over); cancel() fails
   * the grouping, ending its worker.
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

  /**
   * Starts the worker (and its shards) now, where none runs, once: a worker
   * that could not start is left to the next grouping.
   */
  function warm() {
    if (worker || warmed) return
    warmed = true
    try {
      worker = connect()
    } catch {
      // start() tries again, and fails its grouping there
    }
  }

  return { start, warm, dispose: () => stop('fim') }
}
