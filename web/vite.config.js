import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The page is served from the app's own scheme at "/index.html"; relative
// asset URLs also let the built page open from any folder in tests.
export default defineConfig({
  base: './',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'node',
    include: ['src/**/*.test.js'],
  },
})
