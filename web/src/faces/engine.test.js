import { describe, it, expect, vi } from 'vitest'
import { createFaceEngine } from './engine.js'
import { isModelFailure } from '@/logic/faces/models.js'
import { fakeFaceWorker } from '@/testing/faceWorker.js'

const FACE = { x: 0.3, y: 0.2, w: 0.2, h: 0.2, score: 0.95 }

// An engine whose workers come from `make` (one fake a start), reading
// previews from a Map of bytes.
function engine(make = () => fakeFaceWorker({ load: { backend: 'wasm' }, detect: [FACE] }), files = {}) {
  const workers = []
  const e = createFaceEngine({
    readCached: async (path) => {
      if (!(path in files)) throw `${path}: No such file or directory (os error 2)`
      return files[path]
    },
    startWorker: () => {
      const w = make()
      workers.push(w)
      return w
    },
  })
  return { e, workers }
}

const failure = (p) => p.then(() => 'resolved', (err) => (isModelFailure(err) ? 'model failure' : `other: ${err.message}`))

describe('loadModels', () => {
  it('starts one worker and loads the networks in it once, for every caller', async () => {
    const { e, workers } = engine()
    const [a, b] = await Promise.all([e.loadModels(), e.loadModels()])
    await e.loadModels()
    expect(a).toEqual({ backend: 'wasm' })
    expect(b).toBe(a)
    expect(workers).toHaveLength(1)
    expect(workers[0].requests.map((r) => r.type)).toEqual(['load'])
  })

  it.each([
    ['a worker that cannot start', () => { throw new DOMException('Refused to load the script', 'SecurityError') }],
    ['a worker whose script fails', () => { const w = fakeFaceWorker(); w.postMessage = () => setTimeout(() => w.die()); return w }],
    ['a worker that cannot load the models', () => fakeFaceWorker({ load: Object.assign(new Error('face models unavailable: 404'), { name: 'ModelsUnavailable' }) })],
  ])('fails on %s as a model failure; the next call starts a new worker', async (_, start) => {
    let first = true
    const { e, workers } = engine(() => {
      if (first) {
        first = false
        return start()
      }
      return fakeFaceWorker({ load: { backend: 'wasm' } })
    })
    expect(await failure(e.loadModels())).toBe('model failure')
    expect(workers.every((w) => w.terminated !== false)).toBe(true)
    await expect(e.loadModels()).resolves.toEqual({ backend: 'wasm' })
  })
})

describe('detectFaces', () => {
  it('reads the preview on the page and hands its bytes over to the worker without a copy', async () => {
    const bytes = Uint8Array.of(0xff, 0xd8, 0xff)
    const { e, workers } = engine(undefined, { '/cache/a_p.jpg': bytes })
    await expect(e.detectFaces({ id: 'a', preview: '/cache/a_p.jpg' }, false)).resolves.toEqual([FACE])
    const [, detect] = workers[0].requests
    expect(detect).toMatchObject({ type: 'detect', precise: false })
    expect(detect.bytes).toBe(bytes)
    expect(workers[0].transfers[1]).toEqual([bytes.buffer])
  })

  it.each([
    ['no preview', { id: 'a', preview: null }],
    ['a preview that cannot be read, under a folder named "modelos"', { id: 'a', preview: '/home/ana/modelos/a_p.jpg' }],
  ])('fails that photo alone for %s, without asking the worker', async (_, photo) => {
    const { e, workers } = engine()
    expect(await failure(e.detectFaces(photo))).toMatch(/^other/)
    expect(workers[0].requests.map((r) => r.type)).toEqual(['load'])
  })

  it.each([
    ['a preview the worker cannot decode', { name: 'ImageUnreadable', message: 'The source image could not be decoded.' }, 'other: The source image could not be decoded.'],
    ['a network that names its model', { name: 'Error', message: 'TinyFaceDetector - load model before inference' }, 'model failure'],
    ['any other error of the networks', { name: 'Error', message: 'Tensor is disposed.' }, 'other: Tensor is disposed.'],
  ])('tells %s apart as the face phase needs', async (_, err, want) => {
    const { e } = engine(() => fakeFaceWorker({ load: {}, detect: Object.assign(new Error(err.message), { name: err.name }) }), { '/p.jpg': Uint8Array.of(1) })
    expect(await failure(e.detectFaces({ id: 'a', preview: '/p.jpg' }))).toBe(want)
  })

  it('fails a waiting detection as a model failure when the worker dies, and starts a new one next time', async () => {
    vi.useFakeTimers()
    try {
      let n = 0
      const { e, workers } = engine(() => fakeFaceWorker({ load: {}, detect: () => (n++ ? [FACE] : new Promise(() => {})) }), { '/p.jpg': Uint8Array.of(1) })
      const waiting = failure(e.detectFaces({ id: 'a', preview: '/p.jpg' }))
      await vi.advanceTimersByTimeAsync(1)
      workers[0].die('out of memory')
      expect(await waiting).toBe('model failure')
      expect(workers[0].terminated).toBe(true)
      const next = e.detectFaces({ id: 'a', preview: '/p.jpg' })
      await vi.advanceTimersByTimeAsync(1)
      await expect(next).resolves.toEqual([FACE])
      expect(workers).toHaveLength(2)
    } finally {
      vi.useRealTimers()
    }
  })

  it('dispose ends the worker', async () => {
    const { e, workers } = engine()
    await e.loadModels()
    e.dispose()
    expect(workers[0].terminated).toBe(true)
  })
})
