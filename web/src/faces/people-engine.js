// The page's side of the grouping's worker (people-worker.js): group(packed)
// answers groupPacked(packed) as the worker made it. The worker starts with
// the first grouping and stays for the next; a grouping asked for while one
// runs ends that worker (its answer would be of older faces, and it fails) and
// starts another. A worker that cannot start or dies fails its grouping, and
// the next one starts a new worker.

/** The grouping's worker of the web build, a module of its own. */
export const startPeopleWorker = () => new Worker(new URL('./people-worker.js', import.meta.url), { type: 'module' })

/** deps: startWorker() → a Worker-like object (postMessage, onmessage, onerror, terminate). */
export function createPeopleEngine(deps = {}) {
  const startWorker = deps.startWorker ?? startPeopleWorker
  let worker = null
  let job = null // {id, resolve, reject}
  let next = 0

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
    return w
  }

  /** groupPacked(packed), in the worker; the descriptors' buffer goes to it. */
  function group(packed) {
    if (job) stop('agrupamento substituído')
    return new Promise((resolve, reject) => {
      try {
        worker ??= connect()
        job = { id: ++next, resolve, reject }
        worker.postMessage({ id: job.id, packed }, [packed.values.buffer])
      } catch (err) {
        job = null
        reject(err)
      }
    })
  }

  return { group, dispose: () => stop('fim') }
}
