import { describe, it, expect } from 'vitest'
import { BASE_CULL, DEFAULT_MARKS, defaultCull } from './culling.js'
import {
  dupIllustration,
  percentOf,
  photoBase,
  shareActive,
  shareTarget,
  toAuto,
  toggleCriterion,
  withShootType,
  workingCopy,
} from './selection.js'
import { photo } from '@/testing'

const photos = (n, o = {}) => Array.from({ length: n }, (_, i) => photo(`p${i}`, o))

describe('photo base and the automatic target', () => {
  it.each([
    ['analysed photos count', [...photos(120), ...photos(30, { metrics: null }).map((p, i) => ({ ...p, id: `n${i}` }))], 120],
    ['with none analysed, every photo counts', photos(50, { metrics: null }), 50],
    ['no photo at all', [], 0],
  ])('%s', (_, list, base) => {
    expect(photoBase(list)).toBe(base)
  })

  it('a working copy without a target gets 30 % of the base, at least 1', () => {
    expect(workingCopy({ mode: 'auto', target: 0 }, 120).target).toBe(36)
    expect(workingCopy({ target: '' }, 5).target).toBe(2) // 1.5 goes up
    expect(workingCopy({}, 0).target).toBe(1)
    expect(workingCopy({ target: 80 }, 120).target).toBe(80)
  })

  it('the working copy is complete and shares nothing with what it was made from', () => {
    const cull = { mode: 'auto', target: 10, marks: { rest: { stars: 1 } } }
    const work = workingCopy(cull, 40)
    expect(Object.keys(work)).toEqual(Object.keys(BASE_CULL))
    expect(work.marks.rest).toEqual({ stars: 1, color: null })
    work.marks.rest.stars = 5
    expect(cull.marks.rest.stars).toBe(1)
    expect(DEFAULT_MARKS.rest.stars).toBe(0)
  })

  it('percentages and the active share', () => {
    expect(percentOf(36, 120)).toBe(30)
    expect(percentOf('', 120)).toBe(0)
    expect(percentOf(3, 0)).toBe(300)
    expect(shareTarget(120, 0.1)).toBe(12)
    expect(shareTarget(3, 0.1)).toBe(1)
    expect([0.1, 0.2, 0.3, 0.5].filter((s) => shareActive(36, 120, s))).toEqual([0.3])
    expect([0.1, 0.2, 0.3, 0.5].filter((s) => shareActive(37, 120, s))).toEqual([])
  })

  it('going automatic fills a cleared or zero target, and keeps a given one', () => {
    expect(toAuto({ mode: 'custom', target: '' }, 50)).toEqual({ mode: 'auto', target: 15 })
    expect(toAuto({ mode: 'custom', target: 0 }, 50)).toEqual({ mode: 'auto', target: 15 })
    expect(toAuto({ mode: 'custom', target: 7 }, 50)).toEqual({ mode: 'auto', target: 7 })
  })
})

describe('shoot types and criteria', () => {
  it('a shoot type replaces the duplicate, blur and eye settings only', () => {
    const cull = { ...defaultCull('wedding'), mode: 'auto', target: 40, highlights: false, overwrite: false, marks: { x: 1 } }
    expect(withShootType(cull, 'sports')).toEqual({
      ...cull,
      shootType: 'sports',
      duplicates: { on: true, level: 2 },
      blur: { on: true, level: 0 },
      eyes: false,
    })
    expect(withShootType(cull, 'others')).toMatchObject({ shootType: 'others', duplicates: { on: true, level: 1 }, eyes: true })
  })

  it('switching a criterion leaves its level', () => {
    const cull = defaultCull('portrait')
    expect(toggleCriterion(cull, 'duplicates').duplicates).toEqual({ on: false, level: 2 })
    expect(toggleCriterion(toggleCriterion(cull, 'blur'), 'blur').blur).toEqual({ on: true, level: 2 })
    expect(toggleCriterion(cull, 'eyes').eyes).toBe(false)
    expect(toggleCriterion(cull, 'highlights').highlights).toBe(false)
  })

  it.each([
    [0, [1, 2, 1, 2, 1, 2, 1, 2], [0, 0, 0, 0, 0, 0, 0, 0]],
    [1, [3, 3, 3, 3], [1, 1, 1, 1]],
    [2, [4, 4, 4], [1, 1, 1]],
    [3, [6, 6], [2, 2]],
  ])('duplicate level %i draws groups %j with the best at %j', (level, sizes, best) => {
    const groups = dupIllustration(level)
    expect(groups.map((g) => g.size)).toEqual(sizes)
    expect(groups.map((g) => g.best)).toEqual(best)
  })
})
