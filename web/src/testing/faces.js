// Stand-ins for the face engine and the mask builder: scripted answers per
// photo id, every call recorded.

/**
 * A face engine whose detectFaces answers `answers[photo.id]`: a list of
 * faces, an Error or text to reject with, or a function (photo, precise)
 * returning either (or a promise of either). Photos not named have no faces.
 */
export function fakeFaceEngine(answers = {}) {
  const detections = []
  const engine = {
    detections,
    loads: 0,
    loadModels: async () => {
      engine.loads++
    },
    async detectFaces(photo, precise = true) {
      detections.push({ id: photo.id, precise })
      let a = answers[photo.id] ?? []
      if (typeof a === 'function') a = await a(photo, precise)
      if (a instanceof Error || typeof a === 'string') throw a
      return a
    },
    histogram: async () => ({ r: [], g: [], b: [] }),
    memory: async () => ({ backend: null, tensors: 0, bytes: 0 }),
    dispose() {},
  }
  return engine
}

/** A mask builder answering `png` (bytes, null, an Error, or a function of the photo). */
export function fakeMaskBuilder(png = Uint8Array.of(137, 80, 78, 71)) {
  const built = []
  return {
    built,
    async buildMask(photo) {
      built.push(photo.id)
      const a = typeof png === 'function' ? await png(photo) : png
      if (a instanceof Error) throw a
      return a
    },
    dispose() {},
  }
}
