import { describe, it, expect } from 'vitest'
import { createDetector } from './detector.js'
import { isModelFailure } from '@/logic/faces/models.js'

// The face library, its runtime and the back end's path setter, as the worker
// loads them: three networks that load from a URI (failing on cue), a back
// end that starts or not, and detection tasks scripted by `detect`.
function fakeLibrary({ failures = 0, backend = true, detect = async () => [] } = {}) {
  const lib = { imports: 0, loads: [], backends: [], paths: [], envs: [] }
  const net = (name) => ({
    async loadFromUri(uri) {
      lib.loads.push([name, uri])
      if (lib.failures-- > 0) throw new Error('failed to fetch: (404) Not Found')
    },
  })
  lib.failures = failures
  const tf = {
    setBackend: async (b) => {
      lib.backends.push(b)
      return backend
    },
    ready: async () => {},
    getBackend: () => 'wasm',
    memory: () => ({ numTensors: 185, numBytes: 24659012 }),
  }
  const faceapi = {
    env: { setEnv: (e) => lib.envs.push(e) },
    nets: { tinyFaceDetector: net('detector'), faceLandmark68Net: net('landmarks'), faceRecognitionNet: net('descriptor') },
    TinyFaceDetectorOptions: class {
      constructor(o) {
        Object.assign(this, o)
      }
    },
    // A task settles only through run(), as the library's own do.
    detectAllFaces: (image, options) => ({ run: () => detect(image, options), then() {} }),
  }
  lib.load = async () => {
    lib.imports++
    return { tf, faceapi, setWasmPaths: (p) => lib.paths.push(p) }
  }
  return lib
}

const canvas = (width, height) => ({ width, height, getContext: () => ({ drawImage() {} }) })
const decode = async (bytes) => {
  if (!bytes.length) throw new Error('The source image could not be decoded.')
  return { width: 640, height: 480, close() {} }
}

describe('load', () => {
  it('starts the WebAssembly back end and loads the three networks from /models once, for every caller', async () => {
    const lib = fakeLibrary()
    const detector = createDetector({ loadLibrary: lib.load, canvas, decode })
    const [a, b] = await Promise.all([detector.load(), detector.load()])
    await detector.load()
    expect(a).toEqual({ backend: 'wasm' })
    expect(b).toBe(a)
    expect(lib.imports).toBe(1)
    expect(lib.paths).toEqual(['/wasm/'])
    expect(lib.backends).toEqual(['wasm'])
    expect(lib.envs).toHaveLength(1)
    expect(lib.loads).toEqual([['detector', '/models'], ['landmarks', '/models'], ['descriptor', '/models']])
    expect(detector.memory()).toEqual({ backend: 'wasm', tensors: 185, bytes: 24659012 })
  })

  it.each([
    ['a network that cannot be fetched once', { failures: 1 }, []],
    ['a back end that does not start', { backend: false }, 'model failure'],
  ])('fails on %s as a model failure, and the next call loads anew', async (_, o, then) => {
    const lib = fakeLibrary(o)
    const detector = createDetector({ loadLibrary: lib.load, canvas, decode })
    expect(isModelFailure(await detector.load().catch((e) => e))).toBe(true)
    const next = await detector.detect(Uint8Array.of(1)).catch((e) => (isModelFailure(e) ? 'model failure' : e))
    expect(next).toEqual(then)
    expect(lib.imports).toBe(2)
  })

  it('reports a library that does not import as a model failure', async () => {
    const detector = createDetector({ loadLibrary: async () => { throw new TypeError('Importing a module script failed.') } })
    expect(isModelFailure(await detector.load().catch((e) => e))).toBe(true)
  })
})

describe('detect', () => {
  it('fails that photo alone when its bytes do not decode', async () => {
    const detector = createDetector({ loadLibrary: fakeLibrary().load, canvas, decode })
    const err = await detector.detect(new Uint8Array(0)).catch((e) => e)
    expect(err.name).toBe('ImageUnreadable')
    expect(isModelFailure(err)).toBe(false)
  })

  it('answers an empty list when the detector finds nothing, at the input size asked for', async () => {
    const asked = []
    const lib = fakeLibrary({ detect: async (_, options) => (asked.push(options.inputSize), []) })
    const detector = createDetector({ loadLibrary: lib.load, canvas, decode })
    expect(await detector.detect(Uint8Array.of(1), true)).toEqual([])
    expect(await detector.detect(Uint8Array.of(1), false)).toEqual([])
    expect(asked).toEqual([608, 416])
  })

  it('rejects when a network fails, and runs one detection at a time', async () => {
    let running = 0
    let most = 0
    const lib = fakeLibrary({
      detect: async () => {
        most = Math.max(most, ++running)
        await new Promise((r) => setTimeout(r, 5))
        running--
        throw new Error('Tensor is disposed.')
      },
    })
    const detector = createDetector({ loadLibrary: lib.load, canvas, decode })
    const errs = await Promise.all([1, 2, 3].map(() => detector.detect(Uint8Array.of(1)).catch((e) => e.message)))
    expect(errs).toEqual(['Tensor is disposed.', 'Tensor is disposed.', 'Tensor is disposed.'])
    expect(most).toBe(1)
  })
})
