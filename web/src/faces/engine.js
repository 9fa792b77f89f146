// The face engine of the page: face detection handed to the face worker
// (worker.js, the face library on its WebAssembly back end, off the page's
// thread), and the colour histogram of a cached image. One engine serves the
// whole page; the worker starts with the first load (loadModels), keeps the
// networks loaded and goes with dispose().
//
// The page reads the preview's bytes (read_cached) and hands them over; the
// worker decodes them, so the page's thread never decodes, draws or runs a
// network for a detection. A worker that cannot start, dies, or cannot load
// the models fails every waiting request as a model failure; the next load
// starts a new worker.

import { ModelsUnavailable, ImageUnreadable } from '@/logic/faces/models.js'
import { histogramSize, histogramBins } from '@/logic/faces/histogram.js'
import { makeCanvas } from './canvas.js'

/** The face worker of the web build, a module of its own. */
export const startFaceWorker = () => new Worker(new URL('./worker.js', import.meta.url), { type: 'module' })

/** A failure as the worker reported it ({name, message}), as the page's error classes. */
function workerError(err) {
  const message = err?.message ?? String(err)
  if (err?.name === 'ModelsUnavailable') {
    const e = new ModelsUnavailable(message)
    e.message = message // the worker's text already names the models
    return e
  }
  if (err?.name === 'ImageUnreadable') return new ImageUnreadable(message)
  const e = new Error(message)
  if (err?.name) e.name = err.name
  return e
}

/**
 * deps: readCached(path) → the file's bytes (Uint8Array), loadBitmap(path) →
 * ImageBitmap (for histograms), document (for canvases), startWorker() → a
 * Worker-like object (postMessage, onmessage, onerror, terminate).
 */
export function createFaceEngine(deps = {}) {
  const readCached = deps.readCached
  const loadBitmap = deps.loadBitmap
  const startWorker = deps.startWorker ?? startFaceWorker
  const doc = deps.document ?? globalThis.document

  let worker = null
  let loading = null
  let next = 0
  const pending = new Map() // request id -> {resolve, reject}

  /** Ends the worker and fails what it still owed, as a model failure. */
  function stop(cause) {
    const w = worker
    worker = null
    loading = null
    try {
      w?.terminate()
    } catch {
      // a worker that never started has nothing to end
    }
    const waiting = [...pending.values()]
    pending.clear()
    for (const p of waiting) p.reject(new ModelsUnavailable(cause))
  }

  function connect() {
    const w = startWorker()
    w.onmessage = ({ data }) => {
      const p = pending.get(data?.id)
      if (!p) return
      pending.delete(data.id)
      if (data.err) p.reject(workerError(data.err))
      else p.resolve(data.ok)
    }
    w.onerror = (e) => {
      e?.preventDefault?.()
      if (worker === w) stop(e?.message || 'o processo de análise de rostos parou')
    }
    w.onmessageerror = w.onerror
    return w
  }

  function request(type, body = {}, transfer = []) {
    return new Promise((resolve, reject) => {
      const id = ++next
      pending.set(id, { resolve, reject })
      try {
        worker.postMessage({ id, type, ...body }, transfer)
      } catch (err) {
        pending.delete(id)
        reject(err)
      }
    })
  }

  /**
   * Starts the worker and loads the three networks in it once: every call
   * gets the same pending or finished load; a failed load is forgotten (and
   * its worker ended), so the next call starts anew.
   */
  function loadModels() {
    if (loading) return loading
    const load = (async () => {
      try {
        worker ??= connect()
      } catch (err) {
        throw new ModelsUnavailable(err)
      }
      return request('load')
    })().catch((err) => {
      if (loading === load) stop(err)
      throw err instanceof ModelsUnavailable ? err : new ModelsUnavailable(err)
    })
    loading = load
    return load
  }

  async function readBytes(path) {
    try {
      if (!path) throw new Error('sem imagem em cache')
      return await readCached(path)
    } catch (err) {
      throw new ImageUnreadable(err)
    }
  }

  /** The faces of a photo's preview as stored face records, largest first. */
  async function detectFaces(photo, precise = true) {
    await loadModels()
    const bytes = await readBytes(photo?.preview)
    if (!worker) await loadModels() // the worker went while the bytes were read
    // The page's buffer of the preview goes over to the worker, without a copy.
    return request('detect', { bytes, precise }, [bytes.buffer])
  }

  /** What the worker's runtime holds: {backend, tensors, bytes}; nothing before a load. */
  async function memory() {
    if (!loading) return { backend: null, tensors: 0, bytes: 0 }
    await loadModels()
    return request('memory')
  }

  /** The colour histogram {r, g, b} of a cached image, read at most 320 pixels wide. */
  async function histogram(path) {
    let bitmap
    try {
      if (!path) throw new Error('sem imagem em cache')
      bitmap = await loadBitmap(path)
    } catch (err) {
      throw new ImageUnreadable(err)
    }
    const { width, height } = histogramSize(bitmap.width, bitmap.height)
    const c = makeCanvas(doc, width, height)
    const ctx = c.getContext('2d', { willReadFrequently: true })
    try {
      ctx.drawImage(bitmap, 0, 0, width, height)
    } finally {
      bitmap.close?.()
    }
    return histogramBins(ctx.getImageData(0, 0, width, height).data)
  }

  /** Ends the worker, freeing the networks with it. */
  function dispose() {
    stop('o motor de rostos foi encerrado')
  }

  return { loadModels, detectFaces, memory, histogram, dispose }
}
