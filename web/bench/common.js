// Helpers shared by the benchmarks: their command-line numbers and a seeded
// random source, so every run measures the same generated album.

/** The number given as `name=value` on the command line, else the fallback. */
export function arg(name, fallback) {
  const hit = process.argv.find((a) => a.startsWith(name + '='))
  return hit ? Number(hit.slice(name.length + 1)) : fallback
}

/** A seeded random source of numbers in [0, 1). */
export function mulberry32(seed) {
  return () => {
    seed |= 0
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
