// Geometry of the photo grid: columns of at least the card size sharing the
// spare width, cards of a 4:5 frame over a fixed footer, and the rows that a
// scrolled viewport shows. The grid builds only those rows.

export const GAP = 16
export const FOOTER = 38
/** Space kept under the last row for the action bar. */
export const BOTTOM_SPACE = 120
/** Rows built beyond each edge of the viewport. */
export const OVERSCAN = 2

/** Columns, card width and row pitch for a content width. */
export function gridLayout(width, cardSize, gap = GAP) {
  const w = Math.max(0, width)
  const size = Math.max(1, cardSize)
  const cols = Math.max(1, Math.floor((w + gap) / (size + gap)))
  const cardWidth = Math.max(0, (w - gap * (cols - 1)) / cols)
  const cardHeight = cardWidth * 1.25 + FOOTER
  return { cols, cardWidth, cardHeight, pitch: cardHeight + gap }
}

/** Height of the grid's content for `count` cards. */
export function gridHeight(count, { cols, cardHeight, pitch }) {
  const rows = Math.ceil(count / cols)
  return rows ? (rows - 1) * pitch + cardHeight : 0
}

/** The rows [first, end) to build for a viewport at `scrollTop` of `height`, `top` being the grid's offset in it. */
export function rowsInView(count, layout, scrollTop, height, top = 0, overscan = OVERSCAN) {
  const rows = Math.ceil(count / layout.cols)
  if (!rows) return { first: 0, end: 0 }
  const from = Math.floor((scrollTop - top) / layout.pitch)
  const to = Math.ceil((scrollTop - top + height) / layout.pitch)
  const first = Math.min(rows, Math.max(0, from - overscan))
  const end = Math.min(rows, Math.max(first, to + overscan))
  return { first, end }
}

/**
 * Where to scroll so the card at `index` is in view, moving to the nearest
 * edge; null when it already is.
 */
export function scrollToCard(index, layout, scrollTop, height, top = 0) {
  const y = top + Math.floor(index / layout.cols) * layout.pitch
  const bottom = y + layout.cardHeight
  if (y < scrollTop) return y
  if (bottom > scrollTop + height) return Math.max(0, Math.min(y, bottom - height))
  return null
}
