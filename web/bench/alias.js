// Lets the benchmarks import the app's modules under plain Node: resolves the
// `@/` alias of vite.config.js to src/.
//
//   node --import ./bench/alias.js bench/<name>/run.js

import { register } from 'node:module'

register(
  'data:text/javascript,' +
    encodeURIComponent(`
      const SRC = ${JSON.stringify(new URL('../src/', import.meta.url).href)}
      export async function resolve(specifier, context, next) {
        return next(specifier.startsWith('@/') ? SRC + specifier.slice(2) : specifier, context)
      }
    `),
)
