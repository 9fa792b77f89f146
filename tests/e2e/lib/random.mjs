// A small seeded generator of numbers in [0, 1), so a test picture drawn
// from a seed always looks the same.

/** The generator whose state starts at `seed` (taken as a 32-bit whole number). */
export function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
