// The face engine: the face library's three networks on its WebGL back end,
// face detection on a photo's preview with the measures of each face, and the
// colour histogram of a cached image. One engine serves the whole page; the
// networks load once (loadModels) and stay loaded until dispose().
//
// The library is imported on the first load, so it stays out of the start-up
// script and out of tests that never detect.

import { MODELS_PATH, ModelsUnavailable, ImageUnreadable } from '@/logic/faces/models.js'
import { inputSize, SCORE_THRESHOLD, SHARP_SIZE, largestFaces, faceRecord, laplacianVariance } from '@/logic/faces/measure.js'
import { histogramSize, histogramBins } from '@/logic/faces/histogram.js'
import { makeCanvas } from './canvas.js'

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))

/**
 * deps: loadBitmap(path) → ImageBitmap (the bytes read with read_cached),
 * loadLibrary() → the face library module, document (for canvases),
 * modelsPath.
 */
export function createFaceEngine(deps = {}) {
  const loadBitmap = deps.loadBitmap
  const loadLibrary = deps.loadLibrary ?? (() => import('@vladmandic/face-api'))
  const doc = deps.document ?? globalThis.document
  const modelsPath = deps.modelsPath ?? MODELS_PATH

  let loading = null
  let library = null
  let sharpCanvas = null

  const canvas = (width, height) => makeCanvas(doc, width, height)

  async function load() {
    const faceapi = await loadLibrary()
    const tf = faceapi.tf
    try {
      await tf.setBackend('webgl')
    } catch {
      // the runtime keeps its default back end
    }
    await tf.ready()
    const { tinyFaceDetector, faceLandmark68Net, faceRecognitionNet } = faceapi.nets
    await Promise.all([
      tinyFaceDetector.loadFromUri(modelsPath),
      faceLandmark68Net.loadFromUri(modelsPath),
      faceRecognitionNet.loadFromUri(modelsPath),
    ])
    library = faceapi
    return faceapi
  }

  /**
   * Loads the three networks once: every call gets the same pending or
   * finished load; a failed load is forgotten, so the next call starts anew.
   */
  function loadModels() {
    loading ??= load().catch((err) => {
      loading = null
      throw new ModelsUnavailable(err)
    })
    return loading
  }

  async function readImage(path) {
    try {
      if (!path) throw new Error('sem imagem em cache')
      return await loadBitmap(path)
    } catch (err) {
      throw new ImageUnreadable(err)
    }
  }

  /** Sharpness of a face box of the image: measured on a 160 x 160 crop. */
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

  /** The faces of a photo's preview as stored face records, largest first. */
  async function detectFaces(photo, precise = true) {
    const faceapi = await loadModels()
    const bitmap = await readImage(photo?.preview)
    // A canvas of its own per detection: the mask builder may detect beside the face phase.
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
      // The three networks one after another, the page getting a turn
      // between them (each holds the thread while the GPU works).
      const boxes = await faceapi.detectAllFaces(image, options)
      if (!boxes.length) return []
      await nextTurn()
      const base = boxes.map((d) => faceapi.extendWithFaceDetection({}, d))
      const marked = await new faceapi.DetectAllFaceLandmarksTask(Promise.resolve(base), image, false)
      await nextTurn()
      const found = await new faceapi.ComputeAllFaceDescriptorsTask(Promise.resolve(marked), image)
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

  /** The colour histogram {r, g, b} of a cached image, read at most 320 pixels wide. */
  async function histogram(path) {
    const bitmap = await readImage(path)
    const { width, height } = histogramSize(bitmap.width, bitmap.height)
    const c = canvas(width, height)
    const ctx = c.getContext('2d', { willReadFrequently: true })
    try {
      ctx.drawImage(bitmap, 0, 0, width, height)
    } finally {
      bitmap.close?.()
    }
    return histogramBins(ctx.getImageData(0, 0, width, height).data)
  }

  /** Frees the networks' tensors and the canvases. */
  function dispose() {
    if (library) {
      for (const net of Object.values(library.nets)) {
        try {
          if (net.isLoaded) net.dispose()
        } catch {
          // a net that cannot be freed keeps its tensors until the page goes
        }
      }
    }
    library = null
    loading = null
    sharpCanvas = null
  }

  return { loadModels, detectFaces, faceSharpness, histogram, dispose }
}
