// Puts the face library's three networks (weight manifest and weight file
// each) under "/models" of the web build, straight from the installed npm
// package: they are neither committed nor fetched at run time. The dev server
// serves the same files. A missing file or a weight file of another size
// stops the build.

import { readFileSync, statSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { FACE_MODELS, MODELS_PATH, modelFiles } from '../src/logic/faces/models.js'

function modelDir() {
  const require = createRequire(import.meta.url)
  return join(dirname(require.resolve('@vladmandic/face-api/package.json')), 'model')
}

/** [{name, path}] of the six files, checked. */
export function faceModelFiles(dir = modelDir()) {
  const files = []
  for (const model of FACE_MODELS) {
    const { manifest, weights } = modelFiles(model)
    let size
    try {
      size = statSync(join(dir, weights)).size
      statSync(join(dir, manifest))
    } catch (err) {
      throw new Error(`face model ${model.name} not found in ${dir} (run npm ci in web/): ${err.message}`)
    }
    if (size !== model.bytes) {
      throw new Error(`face model ${weights} has ${size} bytes, expected ${model.bytes}`)
    }
    files.push({ name: manifest, path: join(dir, manifest) }, { name: weights, path: join(dir, weights) })
  }
  return files
}

export default function faceModels() {
  const base = MODELS_PATH.replace(/^\//, '')
  return {
    name: 'quorvel-face-models',
    buildStart() {
      faceModelFiles() // fails early, before the bundle is made
    },
    generateBundle() {
      for (const f of faceModelFiles()) {
        this.emitFile({ type: 'asset', fileName: `${base}/${f.name}`, source: readFileSync(f.path) })
      }
    },
    configureServer(server) {
      const files = new Map(faceModelFiles().map((f) => [`${MODELS_PATH}/${f.name}`, f]))
      server.middlewares.use((req, res, next) => {
        const f = files.get((req.url ?? '').split('?')[0])
        if (!f) return next()
        res.setHeader('Content-Type', f.name.endsWith('.json') ? 'application/json' : 'application/octet-stream')
        res.end(readFileSync(f.path))
      })
    },
  }
}
