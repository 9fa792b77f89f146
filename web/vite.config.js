import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import faceModels from './plugins/face-models.js'

// Tests beside components and views (and the root component's) run in a DOM;
// every other test (logic, state, native) runs in plain Node.
const DOM_TESTS = ['src/components/**/*.test.js', 'src/views/**/*.test.js', 'src/App.test.js']

// The face library's build without a runtime of its own imports the whole
// runtime and its WebGL back end by these paths; the face worker runs it on
// the runtime's core and the WebAssembly back end alone.
const FACE_RUNTIME = [
  { find: /^@tensorflow\/tfjs\/dist\/index\.js$/, replacement: '@tensorflow/tfjs-core' },
  { find: /^@tensorflow\/tfjs-backend-webgl\/dist\/index\.js$/, replacement: fileURLToPath(new URL('./src/faces/no-webgl.js', import.meta.url)) },
  { find: /^@tensorflow\/tfjs-backend-wasm\/dist\/index\.js$/, replacement: '@tensorflow/tfjs-backend-wasm' },
]

// The page is served from the app's own scheme at "/index.html"; relative
// asset URLs also let the built page open from any folder in tests.
export default defineConfig({
  base: './',
  plugins: [vue(), faceModels()],
  resolve: {
    alias: [{ find: '@', replacement: fileURLToPath(new URL('./src', import.meta.url)) }, ...FACE_RUNTIME],
  },
  // The face worker is a module worker, split into chunks like the page.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  server: { port: 1420, strictPort: true },
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'node', environment: 'node', include: ['src/**/*.test.js'], exclude: DOM_TESTS },
      },
      {
        extends: true,
        test: { name: 'dom', environment: 'happy-dom', include: DOM_TESTS },
      },
    ],
  },
})
