// Face detection where the face library lives: inside the face worker
// (worker.js), on the library's WebAssembly back end. A detection decodes the
// preview's bytes, runs the three networks and turns what they find into the
// stored face records. Nothing here touches the page: canvases are offscreen
// and the library comes from loadLibrary().

import { MODELS_PATH, WASM_PATH, ModelsUnavailable, ImageUnreadable } from '@/logic/faces/models.js'
import { inputSize, SCORE_THRESHOLD, SHARP_SIZE, largestFaces, faceRecord, laplacianVariance } from '@/logic/faces/measure.js'

/**
 * deps: loadLibrary() → {faceapi, tf, setWasmPaths} (the face library built
 * without its own runtime, the runtime's core and the WebAssembly back end's
 * path setter), canvas(width, height) → an offscreen canvas, decode(bytes) →
 * an ImageBitmap, modelsPath, wasmPath.
 */
export function createDetector(deps = {}) {
  const loadLibrary = deps.loadLibrary
  const canvas = deps.canvas ?? ((w, h) => new OffscreenCanvas(w, h))
  const decode = deps.decode ?? ((bytes) => createImageBitmap(new Blob([bytes], { type: 'image/jpeg' })))
  const modelsPath = deps.modelsPath ?? MODELS_PATH
  const wasmPath = deps.wasmPath ?? WASM_PATH

  let loading = null
  let lib = null
  let sharpCanvas = null
  // One detection at a time: the mask builder may ask beside the face phase.
  let queue = Promise.resolve()

  async function start() {
    const loaded = await loadLibrary()
    const { faceapi, tf } = loaded
    // The library finds no page here: its canvases are offscreen ones.
    faceapi.env.setEnv(workerEnv())
    loaded.setWasmPaths(wasmPath)
    if (!(await tf.setBackend('wasm'))) throw new Error('the WebAssembly back end did not start')
    await tf.ready()
    const { tinyFaceDetector, faceLandmark68Net, faceRecognitionNet } = faceapi.nets
    await Promise.all([
      tinyFaceDetector.loadFromUri(modelsPath),
      faceLandmark68Net.loadFromUri(modelsPath),
      faceRecognitionNet.loadFromUri(modelsPath),
    ])
    lib = loaded
    return { backend: tf.getBackend() }
  }

  /** Loads the runtime and the three networks once; a failed load is forgotten. */
  function load() {
    loading ??= start().catch((err) => {
      loading = null
      throw new ModelsUnavailable(err)
    })
    return loading
  }

  /** Sharpness of a face box of the image, measured on a 160 x 160 crop. */
  function faceSharpness(image, box) {
    sharpCanvas ??= canvas(SHARP_SIZE, SHARP_SIZE)
    const ctx = sharpCanvas.getContext('2d', { willReadFrequently: true })
    ctx.fillStyle = '#000'
    ctx.fillRect(0, 0, SHARP_SIZE, SHARP_SIZE)
    if (box.width > 0 && box.height > 0) {
      ctx.drawImage(image, box.x, box.y, box.width, box.height, 0, 0, SHARP_SIZE, SHARP_SIZE)
    }
    return laplacianVariance(ctx.getImageData(0, 0, SHARP_SIZE, SHARP_SIZE).data, SHARP_SIZE, SHARP_SIZE)
  }

  async function run(bytes, precise) {
    await load()
    const { faceapi } = lib
    let bitmap
    try {
      bitmap = await decode(bytes)
    } catch (err) {
      throw new ImageUnreadable(err)
    }
    const image = canvas(bitmap.width, bitmap.height)
    try {
      try {
        image.getContext('2d').drawImage(bitmap, 0, 0)
      } finally {
        bitmap.close?.()
      }
      const options = new faceapi.TinyFaceDetectorOptions({
        inputSize: inputSize(precise),
        scoreThreshold: SCORE_THRESHOLD,
      })
      // The library's tasks are run with run(): awaited as they are, a task
      // that fails never settles.
      const boxes = await faceapi.detectAllFaces(image, options).run()
      if (!boxes.length) return []
      const base = boxes.map((d) => faceapi.extendWithFaceDetection({}, d))
      const marked = await new faceapi.DetectAllFaceLandmarksTask(Promise.resolve(base), image, false).run()
      const found = await new faceapi.ComputeAllFaceDescriptorsTask(Promise.resolve(marked), image).run()
      const detections = found.map((r) => ({
        score: r.detection.score,
        box: r.detection.box,
        points: r.landmarks.positions,
        descriptor: r.descriptor,
      }))
      return largestFaces(detections).map((d) =>
        faceRecord(d, image.width, image.height, faceSharpness(image, d.box)),
      )
    } finally {
      image.width = image.height = 0 // lets the pixels go at once
    }
  }

  /** The face records of an encoded preview, largest first; one detection at a time. */
  function detect(bytes, precise = true) {
    const job = queue.then(() => run(bytes, precise))
    queue = job.catch(() => {})
    return job
  }

  /** What the runtime holds: its back end, tensors and their bytes. */
  function memory() {
    if (!lib) return { backend: null, tensors: 0, bytes: 0 }
    const m = lib.tf.memory()
    return { backend: lib.tf.getBackend(), tensors: m.numTensors, bytes: m.numBytes }
  }

  return { load, detect, memory }
}

/** The face library's view of this global scope: offscreen canvases, no elements. */
function workerEnv() {
  const none = (what) => () => {
    throw new Error(`${what} is not available in the face worker`)
  }
  return {
    Canvas: globalThis.OffscreenCanvas,
    CanvasRenderingContext2D: globalThis.OffscreenCanvasRenderingContext2D,
    Image: class {},
    ImageData: globalThis.ImageData,
    Video: class {},
    createCanvasElement: () => new OffscreenCanvas(1, 1),
    createImageElement: none('an image element'),
    createVideoElement: none('a video element'),
    fetch: (url, init) => fetch(url, init),
    readFile: none('reading files'),
  }
}
