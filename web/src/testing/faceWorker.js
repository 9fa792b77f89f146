// A stand-in for the face worker: answers the engine's requests on the next
// turn from `answers[type]` (a value, an Error to fail with, or a function of
// the request), records every request and what was transferred, and can die.

export function fakeFaceWorker(answers = {}) {
  const worker = {
    requests: [],
    transfers: [],
    terminated: false,
    onmessage: null,
    onerror: null,
    postMessage(msg, transfer = []) {
      worker.requests.push(msg)
      worker.transfers.push(transfer)
      setTimeout(async () => {
        if (worker.terminated) return
        let a = answers[msg.type]
        try {
          if (typeof a === 'function') a = await a(msg)
          if (a instanceof Error) throw a
          worker.onmessage?.({ data: { id: msg.id, ok: a } })
        } catch (err) {
          worker.onmessage?.({ data: { id: msg.id, err: { name: err.name, message: err.message } } })
        }
      }, 0)
    },
    /** The worker's script fails or the worker is killed. */
    die(message = 'Script error.') {
      worker.onerror?.({ message, preventDefault() {} })
    },
    terminate() {
      worker.terminated = true
    },
  }
  return worker
}
