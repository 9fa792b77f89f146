// The face worker: the face library and its runtime on the WebAssembly back
// end, away from the page's thread, so that the page keeps answering while
// the networks run. The page (engine.js) sends requests {id, type, ...} and
// gets {id, ok} or {id, err: {name, message}} back:
//   load                      → {backend}: the runtime and the three networks
//   detect {bytes, precise}   → the face records of an encoded preview
//   memory                    → {backend, tensors, bytes} the runtime holds

import { createDetector } from './detector.js'

const detector = createDetector({
  loadLibrary: async () => {
    const [tf, wasm, faceapi] = await Promise.all([
      import('@tensorflow/tfjs-core'),
      import('@tensorflow/tfjs-backend-wasm'),
      import('@vladmandic/face-api/dist/face-api.esm-nobundle.js'),
      // The tensor methods the library calls (t.as3D(), …), which the whole
      // runtime would register.
      import('@tensorflow/tfjs-core/dist/public/chained_ops/register_all_chained_ops.js'),
    ])
    return { tf, faceapi, setWasmPaths: wasm.setWasmPaths }
  },
})

const handlers = {
  load: () => detector.load(),
  detect: ({ bytes, precise }) => detector.detect(new Uint8Array(bytes), precise),
  memory: () => detector.memory(),
}

self.onmessage = async ({ data }) => {
  const { id, type } = data ?? {}
  try {
    const handler = handlers[type]
    if (!handler) throw new Error(`unknown request ${type}`)
    self.postMessage({ id, ok: await handler(data) })
  } catch (err) {
    self.postMessage({ id, err: { name: err?.name ?? 'Error', message: String(err?.message ?? err) } })
  }
}
