// The three networks of the face library, as the web build ships them under
// "/models": a weight manifest and one weight file each; and the compiled
// runtime of the WebAssembly back end they run on, under "/wasm". The build
// checks every file's size, so a library update that changes them is noticed.

export const MODELS_PATH = '/models'
export const WASM_PATH = '/wasm/'

export const FACE_MODELS = Object.freeze([
  Object.freeze({ name: 'tiny_face_detector_model', bytes: 193321 }),
  Object.freeze({ name: 'face_landmark_68_model', bytes: 356840 }),
  Object.freeze({ name: 'face_recognition_model', bytes: 6444032 }),
])

/**
 * The WebAssembly runtime of the back end: with SIMD (the one this web view
 * runs) and without, for a web view that has no SIMD. The threaded build needs
 * SharedArrayBuffer, which a page that is not cross-origin isolated lacks, so
 * it is not shipped.
 */
export const WASM_FILES = Object.freeze([
  Object.freeze({ name: 'tfjs-backend-wasm-simd.wasm', bytes: 424594 }),
  Object.freeze({ name: 'tfjs-backend-wasm.wasm', bytes: 311123 }),
])

/** The file names of one network: its manifest and its weight file. */
export const modelFiles = (model) => ({
  manifest: `${model.name}-weights_manifest.json`,
  weights: `${model.name}.bin`,
})

/** Failure of the face models themselves (not of one photo). */
export class ModelsUnavailable extends Error {
  constructor(cause) {
    super('face models unavailable: ' + errorMessage(cause))
    this.name = 'ModelsUnavailable'
    this.cause = cause
  }
}

/** A preview or image that could not be read or decoded: a failure of one photo. */
export class ImageUnreadable extends Error {
  constructor(cause) {
    super(errorMessage(cause))
    this.name = 'ImageUnreadable'
    this.cause = cause
  }
}

function errorMessage(err) {
  if (typeof err === 'string') return err
  if (err && typeof err.message === 'string') return err.message
  return String(err)
}

/**
 * Whether a detection failure means the models cannot be used, so that the
 * face phase stops instead of storing an empty face list for every photo: a
 * failed model load, or any error of the networks whose text names a model,
 * in any case. A preview that cannot be read fails that photo alone, even
 * when its path happens to hold the word.
 */
export function isModelFailure(err) {
  if (err?.name === 'ModelsUnavailable') return true
  if (err?.name === 'ImageUnreadable') return false
  return /model/i.test(errorMessage(err))
}
