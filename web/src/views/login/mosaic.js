// The sign-in screen's background: 28 sample photos in 8 endless columns,
// each scrolling at its own pace, some tiles carrying the marks the app
// gives (a pick, a highlight, a stack).

export const COLUMNS = 8
export const PER_COLUMN = 7

/** The badge of photo j of column c: "pick", "star", "stack" or null. */
export function badgeOf(c, j) {
  if ((c + j) % 5 === 0) return 'pick'
  if ((3 * c + j) % 7 === 2) return 'star'
  if ((c + 2 * j) % 9 === 4) return 'stack'
  return null
}

/**
 * The columns over the photo list `photos` (in the order of their numbers):
 * per column its 14 tiles (its 7 photos twice, for a seamless loop), its
 * scroll period in seconds and its direction.
 */
export function mosaicColumns(photos) {
  const n = photos.length
  if (n === 0) return []
  return Array.from({ length: COLUMNS }, (_, c) => {
    const seven = Array.from({ length: PER_COLUMN }, (_, j) => photos[(5 * c + 3 * j) % n])
    const tiles = [...seven, ...seven].map((src, t) => {
      const badge = badgeOf(c, t % PER_COLUMN)
      return { src, badge, stack: badge === 'stack' ? 2 + (t % 3) : 0 }
    })
    return { tiles, period: 70 + ((17 * c) % 40), down: c % 2 === 1 }
  })
}
