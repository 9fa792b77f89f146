import { describe, it, expect } from 'vitest'
import { gridLayout, gridHeight, rowsInView, scrollToCard } from './grid.js'

describe('grid layout', () => {
  it.each([
    // width, card size -> columns, card width
    [1000, 240, 3, (1000 - 32) / 3],
    [1008, 240, 4, 240],
    [1024, 240, 4, 244],
    [200, 240, 1, 200],
    [0, 240, 1, 0],
    [2000, 160, 11, (2000 - 160) / 11],
  ])('%i px at cards of %i: %i columns', (width, size, cols, cardWidth) => {
    const g = gridLayout(width, size)
    expect(g.cols).toBe(cols)
    expect(g.cardWidth).toBeCloseTo(cardWidth)
    expect(g.cardHeight).toBeCloseTo(cardWidth * 1.25 + 38)
    expect(g.pitch).toBeCloseTo(g.cardHeight + 16)
  })

  it('the content is as high as its rows, with no gap under the last', () => {
    const g = gridLayout(1008, 240) // card 240 wide: 338 high, pitch 354
    expect(gridHeight(0, g)).toBe(0)
    expect(gridHeight(4, g)).toBe(338)
    expect(gridHeight(5, g)).toBe(354 + 338)
  })
})

describe('rows built for the viewport', () => {
  const g = gridLayout(1008, 240) // pitch 354, 4 columns
  it.each([
    ['the top of a long grid', 5000, 0, 900, 0, { first: 0, end: 5 }],
    ['scrolled into the middle', 5000, 354 * 100, 900, 0, { first: 98, end: 105 }],
    ['past a header above the grid', 5000, 200, 900, 200, { first: 0, end: 5 }],
    ['near the end', 20, 354 * 4, 900, 0, { first: 2, end: 5 }],
    ['no cards', 0, 0, 900, 0, { first: 0, end: 0 }],
  ])('%s', (_, count, scrollTop, height, top, want) => {
    expect(rowsInView(count, g, scrollTop, height, top)).toEqual(want)
  })

  it('builds a few dozen cards of 5,000, never all of them', () => {
    const { first, end } = rowsInView(5000, g, 354 * 600, 900)
    expect((end - first) * g.cols).toBeLessThan(40)
  })
})

describe('scrolling a card into view', () => {
  const g = gridLayout(1008, 240) // card 338 high, pitch 354
  it.each([
    ['a card in view stays', 5, 0, 900, null],
    ['a card above goes to the top edge', 0, 500, 900, 0],
    ['a card below goes to the bottom edge', 12, 0, 900, 3 * 354 + 338 - 900],
    ['a card taller than the viewport goes to the top edge', 12, 0, 200, 3 * 354],
  ])('%s', (_, index, scrollTop, height, want) => {
    expect(scrollToCard(index, g, scrollTop, height)).toBe(want)
  })
})
