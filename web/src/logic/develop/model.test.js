import { describe, it, expect } from 'vitest'
import {
  DEFAULT_EDIT, TONAL, LIMIT, SLIDERS, ASPECTS, BUILTIN_PRESETS,
  combine, stripPreset, tonalOnly, isIdentity, hasRetouch, cropRect, sliderText,
} from './model.js'

describe('develop constants', () => {
  it('the neutral edit has the 21 stored keys in order and cannot be changed', () => {
    expect(Object.keys(DEFAULT_EDIT)).toEqual([
      'exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks', 'temp', 'tint', 'vibrance',
      'saturation', 'clarity', 'vignette', 'grayscale', 'skin', 'eyeBags', 'teeth', 'eyes', 'angle',
      'aspect', 'auto', 'preset',
    ])
    expect(() => {
      'use strict'
      DEFAULT_EDIT.exposure = 1
    }).toThrow()
    expect(TONAL.every((k) => DEFAULT_EDIT[k] === 0)).toBe(true)
  })

  it('every tonal key has one slider whose range is its combine limit', () => {
    const sliders = Object.values(SLIDERS).flat()
    expect(sliders.map((s) => s.key).sort()).toEqual([...TONAL].sort())
    for (const s of sliders) expect([s.min, s.max]).toEqual(LIMIT[s.key])
    expect(Object.keys(SLIDERS)).toEqual(['light', 'color', 'retouch', 'presence'])
  })

  it.each([
    ['exposure', 0.35, '+0.35'],
    ['exposure', -1.234, '-1.23'],
    ['exposure', -0.001, '0.00'],
    ['exposure', 0, '0.00'],
    ['contrast', 12.6, '+13'],
    ['contrast', -40, '-40'],
    ['contrast', -0.4, '0'],
  ])('value text of %s at %d is %s', (key, value, want) => {
    const s = Object.values(SLIDERS).flat().find((x) => x.key === key)
    expect(sliderText(s, value)).toBe(want)
  })

  it('aspects and the nine built-in profiles', () => {
    expect(ASPECTS.map((a) => a.label)).toEqual(['Original', '1:1', '4:5', '5:4', '2:3', '3:2', '16:9', '9:16'])
    expect(ASPECTS[0].value).toBeNull()
    expect(BUILTIN_PRESETS.map((p) => p.id)).toEqual([
      'natural', 'vibrante', 'quente', 'frio', 'filme', 'claro', 'retrato', 'pb', 'pb-suave',
    ])
    expect(BUILTIN_PRESETS.every((p) => p.builtin === true)).toBe(true)
  })
})

describe('combine', () => {
  it.each([
    ['adds and clamps to the range', { contrast: 95 }, { contrast: 15 }, 'vibrante', { contrast: 100, preset: 'vibrante' }],
    ['exposure stops at 5', { exposure: 4.8 }, { exposure: 0.35 }, null, { exposure: 5, preset: null }],
    ['retouch never goes below 0', { skin: 10 }, { skin: -30 }, 'x', { skin: 0 }],
    ['missing base values count as 0', null, { temp: -12 }, 'frio', { temp: -12 }],
    ['grayscale is set, not added', { grayscale: true }, { grayscale: false }, 'p', { grayscale: false }],
    ['null deltas and other keys are ignored', { angle: 3 }, { contrast: null, angle: 40, aspect: 2 }, undefined, { contrast: 0, angle: 3, aspect: null }],
  ])('%s', (_, base, deltas, id, want) => {
    const got = combine(base, deltas, id)
    expect(got).toMatchObject(want)
    expect(Object.keys(got)).toEqual(Object.keys(DEFAULT_EDIT))
  })

  it('does not change its arguments', () => {
    const base = { contrast: 10 }
    combine(base, { contrast: 5 }, 'a')
    expect(base).toEqual({ contrast: 10 })
  })
})

describe('stripPreset', () => {
  it('takes a black-and-white profile out again', () => {
    const got = stripPreset({ ...DEFAULT_EDIT, preset: 'pb', contrast: 40, clarity: 15, grayscale: true })
    expect(got).toMatchObject({ contrast: 15, clarity: 0, grayscale: false, preset: 'pb' })
  })

  it('does not undo clamping', () => {
    const applied = combine({ contrast: 95 }, BUILTIN_PRESETS.find((p) => p.id === 'vibrante').edit, 'vibrante')
    expect(stripPreset(applied)).toMatchObject({ contrast: 85, vibrance: 0, clarity: 0 })
  })

  it("uses the user's own profiles", () => {
    const mine = [{ id: 'u1', name: 'Meu', edit: { exposure: 0.5, grayscale: false } }]
    expect(stripPreset({ exposure: 1, grayscale: true, preset: 'u1' }, mine)).toEqual({
      exposure: 0.5, grayscale: false, preset: 'u1',
    })
  })

  it.each([
    ['an unknown profile', { preset: 'gone', contrast: 3 }],
    ['no profile', { preset: null, contrast: 3 }],
    ['no edit', null],
  ])('leaves the edit unchanged for %s', (_, edit) => {
    expect(stripPreset(edit)).toBe(edit)
  })
})

describe('edit predicates', () => {
  it.each([
    [null, true],
    [{}, true],
    [{ ...DEFAULT_EDIT, auto: true, preset: 'natural' }, true],
    [{ aspect: 1 }, false],
    [{ aspect: 0 }, true],
    [{ angle: -2 }, false],
    [{ grayscale: true }, false],
    [{ teeth: 1 }, false],
    [{ exposure: null }, true],
  ])('isIdentity(%j) is %s', (edit, want) => {
    expect(isIdentity(edit)).toBe(want)
  })

  it.each([
    [null, false],
    [{ skin: 0, eyes: 0 }, false],
    [{ eyeBags: 5 }, true],
    [{ contrast: 50 }, false],
  ])('hasRetouch(%j) is %s', (edit, want) => {
    expect(hasRetouch(edit)).toBe(want)
  })

  it('tonalOnly keeps the 16 tonal values and grayscale, nothing else', () => {
    const got = tonalOnly({ contrast: 5, angle: 3, aspect: 1, auto: true, preset: 'pb', grayscale: 1, skin: null })
    expect(Object.keys(got)).toEqual([...TONAL, 'grayscale'])
    expect(got).toMatchObject({ contrast: 5, skin: 0, exposure: 0, grayscale: true })
    expect(tonalOnly(null).grayscale).toBe(false)
  })
})

describe('cropRect', () => {
  it.each([
    ['no crop', {}, 3000, 2000],
    ['straightened by 10 degrees', { angle: 10 }, 2409.1, 1606.1],
    ['aspect 2/3', { aspect: 2 / 3 }, 1333.3, 2000],
    ['aspect 0.05 is no aspect', { aspect: 0.05 }, 3000, 2000],
    ['square at 45 degrees', { aspect: 1, angle: 45 }, 1414.2, 1414.2],
    ['negative angle crops like the positive one', { angle: -10 }, 2409.1, 1606.1],
  ])('%s', (_, edit, w, h) => {
    const r = cropRect(3000, 2000, edit)
    expect(r.w).toBeCloseTo(w, 1)
    expect(r.h).toBeCloseTo(h, 1)
    expect([r.cx, r.cy]).toEqual([1500, 1000])
    expect(r.angle).toBeCloseTo(((edit.angle ?? 0) * Math.PI) / 180, 12)
  })

  it('no edit keeps the whole image', () => {
    expect(cropRect(300, 200, null)).toEqual({ cx: 150, cy: 100, w: 300, h: 200, angle: 0 })
  })
})
