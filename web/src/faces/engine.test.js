import { describe, it, expect } from 'vitest'
import { createFaceEngine } from './engine.js'
import { isModelFailure } from '@/logic/faces/models.js'

// A face library whose three networks load from a URI, failing on cue.
function fakeLibrary({ failures = 0, backend = async () => true } = {}) {
  const lib = { imports: 0, loads: [], backends: [] }
  const net = (name) => ({
    isLoaded: false,
    async loadFromUri(uri) {
      lib.loads.push([name, uri])
      if (lib.failures-- > 0) throw new Error('failed to fetch: (404) Not Found')
    },
  })
  lib.failures = failures
  lib.module = {
    tf: {
      setBackend: async (b) => {
        lib.backends.push(b)
        return backend(b)
      },
      ready: async () => {},
    },
    nets: { tinyFaceDetector: net('detector'), faceLandmark68Net: net('landmarks'), faceRecognitionNet: net('descriptor') },
  }
  lib.load = async () => {
    lib.imports++
    return lib.module
  }
  return lib
}

describe('loadModels', () => {
  it('loads the three networks from /models once, on the WebGL back end, for every caller', async () => {
    const lib = fakeLibrary()
    const engine = createFaceEngine({ loadLibrary: lib.load })
    const [a, b] = await Promise.all([engine.loadModels(), engine.loadModels()])
    await engine.loadModels()
    expect(a).toBe(b)
    expect(lib.imports).toBe(1)
    expect(lib.backends).toEqual(['webgl'])
    expect(lib.loads).toEqual([['detector', '/models'], ['landmarks', '/models'], ['descriptor', '/models']])
  })

  it('ignores a refused back end', async () => {
    const lib = fakeLibrary({ backend: async () => { throw new Error('no WebGL') } })
    await expect(createFaceEngine({ loadLibrary: lib.load }).loadModels()).resolves.toBe(lib.module)
  })

  it('hands a failed load to its callers as a model failure, and the next call loads anew', async () => {
    const lib = fakeLibrary({ failures: 1 })
    const engine = createFaceEngine({ loadLibrary: lib.load })
    const first = await engine.loadModels().catch((e) => e)
    expect(isModelFailure(first)).toBe(true)
    await expect(engine.loadModels()).resolves.toBe(lib.module)
    expect(lib.imports).toBe(2)
  })

  it('reports a failing library import as a model failure', async () => {
    const engine = createFaceEngine({ loadLibrary: async () => { throw new TypeError('Importing a module script failed.') } })
    expect(isModelFailure(await engine.loadModels().catch((e) => e))).toBe(true)
  })
})

describe('detectFaces', () => {
  it.each([
    ['no preview', { id: 'a', preview: null }],
    ['a preview that cannot be read, under a folder named "modelos"', { id: 'a', preview: '/home/ana/modelos/a_p.jpg' }],
  ])('fails that photo alone for %s', async (_, photo) => {
    const lib = fakeLibrary()
    const engine = createFaceEngine({
      loadLibrary: lib.load,
      loadBitmap: async (path) => {
        throw `${path}: No such file or directory (os error 2)`
      },
    })
    const err = await engine.detectFaces(photo).catch((e) => e)
    expect(err).toBeInstanceOf(Error)
    expect(isModelFailure(err)).toBe(false)
  })
})
