import { describe, it, expect } from 'vitest'
import { isModelFailure, ModelsUnavailable, ImageUnreadable, FACE_MODELS, modelFiles } from './models.js'

describe('isModelFailure', () => {
  it.each([
    ['a failed model load', new ModelsUnavailable(new Error('failed to fetch: (404)')), true],
    ['a load failure without the word in its cause', new ModelsUnavailable('rede indisponível'), true],
    ['an error naming a model', new Error('TinyFaceDetector - load model before inference'), true],
    ['the word in capitals, as plain text', 'MODEL NOT LOADED', true],
    ['the word inside another', 'faceLandmark68Net: no Models', true],
    ['an unrelated error', new Error('WebGL readPixels failed'), false],
    ['a preview that cannot be read, whatever its path', new ImageUnreadable('/home/ana/modelos/x_p.jpg: No such file'), false],
    ['nothing', undefined, false],
  ])('%s', (_, err, want) => {
    expect(isModelFailure(err)).toBe(want)
  })
})

it('names the six model files the library reads', () => {
  expect(FACE_MODELS.flatMap((m) => Object.values(modelFiles(m)))).toEqual([
    'tiny_face_detector_model-weights_manifest.json', 'tiny_face_detector_model.bin',
    'face_landmark_68_model-weights_manifest.json', 'face_landmark_68_model.bin',
    'face_recognition_model-weights_manifest.json', 'face_recognition_model.bin',
  ])
})
