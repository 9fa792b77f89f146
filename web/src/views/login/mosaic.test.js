import { describe, expect, it } from 'vitest'
import { badgeOf, mosaicColumns } from './mosaic.js'

const P = Array.from({ length: 28 }, (_, i) => String(i + 1).padStart(2, '0'))

describe('the mosaic', () => {
  const columns = mosaicColumns(P)

  it.each([
    [0, ['01', '04', '07', '10', '13', '16', '19'], 70, false],
    [1, ['06', '09', '12', '15', '18', '21', '24'], 87, true],
    [3, ['16', '19', '22', '25', '28', '03', '06'], 81, true],
    [7, ['08', '11', '14', '17', '20', '23', '26'], 109, true],
  ])('column %i shows %j twice, every %i s, downwards %s', (c, seven, period, down) => {
    expect(columns[c].tiles.map((t) => t.src)).toEqual([...seven, ...seven])
    expect(columns[c]).toMatchObject({ period, down })
  })

  it.each([
    [0, 0, 'pick'],
    [0, 2, 'star'],
    [0, 4, null],
    [1, 4, 'pick'],
    [1, 6, 'star'],
    [2, 1, 'stack'],
    [4, 0, 'stack'],
    [6, 3, null],
    [5, 0, 'pick'],
  ])('column %i, photo %i carries %j', (c, j, badge) => {
    expect(badgeOf(c, j)).toBe(badge)
  })

  it('numbers a stack badge 2 to 4 by the tile', () => {
    const stacks = columns[2].tiles.map((t, i) => [i, t.stack]).filter(([, s]) => s)
    expect(stacks).toEqual([[1, 3], [8, 4]])
  })

  it('has eight columns of fourteen tiles', () => {
    expect(columns.map((c) => c.tiles.length)).toEqual(Array(8).fill(14))
  })
})
