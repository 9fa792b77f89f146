import { describe, it, expect } from 'vitest'
import {
  angleText,
  aspectLit,
  autoLabel,
  compareLine,
  comparedIds,
  eyesText,
  faceBoxes,
  fitBox,
  focusText,
  neighbours,
  percentIn,
  photoAspect,
  position,
  presetBadge,
  scopeText,
  scoreText,
  sliderBand,
  splitAt,
  stripLook,
  stripWindow,
} from './viewing.js'

describe('position in the visible list', () => {
  it.each([
    ['the first photo', 0, { index: 1, text: '1 / 3', canPrev: false, canNext: true }],
    ['a middle photo', 1, { index: 2, text: '2 / 3', canPrev: true, canNext: true }],
    ['the last photo', 2, { index: 3, text: '3 / 3', canPrev: true, canNext: false }],
    ['a photo filtered out', -1, { index: 0, text: '0 / 3', canPrev: false, canNext: true }],
  ])('%s', (_, i, expected) => {
    expect(position(3, i)).toMatchObject(expected)
  })

  it('an empty list moves nowhere', () => {
    expect(position(0, -1)).toMatchObject({ text: '0 / 0', canPrev: false, canNext: false })
  })

  it.each([
    ['a middle photo', 1, ['c', 'a']],
    ['the first photo', 0, ['b']],
    ['the last photo', 2, ['b']],
    ['a photo filtered out', -1, []],
  ])('the neighbours of %s, the next first', (_, i, expected) => {
    expect(neighbours(['a', 'b', 'c'], i)).toEqual(expected)
  })
})

describe('geometry', () => {
  it.each([
    ['a wide area takes the full height', 1000, 500, 1.5, { w: 750, h: 500 }],
    ['a tall area takes the full width', 600, 900, 1.5, { w: 600, h: 400 }],
    ['an area not measured yet', 0, 0, 1.5, { w: 0, h: 0 }],
  ])('fitBox: %s', (_, W, H, a, box) => {
    expect(fitBox(W, H, a)).toEqual(box)
  })

  it.each([
    [{ width: 4000, height: 3000 }, 4 / 3],
    [{ width: 0, height: 3000 }, 1.5],
    [{ width: 3000 }, 1.5],
    [null, 1.5],
  ])('photoAspect(%j) is %d', (p, a) => {
    expect(photoAspect(p)).toBe(a)
  })

  it('places points in per cent of a rectangle, the centre for an empty one', () => {
    expect(percentIn({ left: 100, top: 50, width: 200, height: 100 }, 150, 100)).toEqual({ x: 25, y: 50 })
    expect(percentIn({ left: 0, top: 0, width: 0, height: 0 }, 3, 4)).toEqual({ x: 50, y: 50 })
  })

  it.each([
    [150, 100, 200, 0.25],
    [50, 100, 200, 0],
    [400, 100, 200, 1],
    [10, 0, 0, 0.5],
  ])('splitAt(%d, %d, %d) is %d', (x, left, width, f) => {
    expect(splitAt(x, left, width)).toBe(f)
  })
})

describe('face boxes of the loupe', () => {
  it('labels only faces at least 0.05 wide with a low eye ratio as closed, in the photo\'s order', () => {
    const faces = [
      { x: 0.1, y: 0.2, w: 0.04, h: 0.05, leftEar: 0.1, rightEar: 0.1 },
      { x: 0.5, y: 0.25, w: 0.1, h: 0.12, leftEar: 0.1, rightEar: 0.12 },
      { x: 0.7, y: 0.3, w: 0.1, h: 0.12, leftEar: 0.3, rightEar: 0.28 },
    ]
    expect(faceBoxes({ faces }).map((b) => [b.left, b.top, b.width, b.label, b.closed])).toEqual([
      [10, 20, 4, 'olhos abertos', false],
      [50, 25, 10, 'olhos fechados', true],
      [70, 30, 10, 'olhos abertos', false],
    ])
  })

  it('a photo whose faces were never detected has none', () => {
    expect(faceBoxes({ faces: null })).toEqual([])
  })
})

describe('filmstrip buttons', () => {
  const marked = new Set(['b'])
  it.each([
    ['edit', { id: 'a', edit: {}, editedThumb: '/e.jpg' }, { selected: true }, { active: true, marked: false, selected: true, dot: true }],
    ['edit', { id: 'b', edit: {}, editedThumb: null }, {}, { active: false, marked: true, selected: false, dot: false }],
    ['loupe', { id: 'c' }, { selected: true, pick: 1 }, { active: false, selected: true, rejected: false, dot: true }],
    ['loupe', { id: 'c' }, { selected: false, pick: -1 }, { active: false, selected: false, rejected: true, dot: false }],
  ])('%s: %j', (variant, p, rec, look) => {
    expect(stripLook(p, rec, { activeId: 'a', marked, variant })).toEqual(look)
  })
})

describe('the part of the filmstrip built', () => {
  const range = (a, b) => Array.from({ length: b - a }, (_, i) => a + i)
  it.each([
    ['a short strip: every button', [5, 0, 800], range(0, 5)],
    ['at the start of a long one: what is in view and 8 more', [5000, 0, 700], range(0, 18)],
    ['scrolled: 8 more at each end', [5000, 7000, 700], range(92, 118)],
    ['at the end', [5000, 5000 * 70 - 700, 700], range(4982, 5000)],
    ['not measured yet', [5000, 0, 0], range(0, 31)],
    ['empty', [0, 300, 700], []],
    ['an active photo far off: its neighbours too', [5000, 0, 700, 1500], [...range(0, 18), ...range(1492, 1509)]],
    ['an active photo in view: nothing more', [5000, 0, 700, 3], range(0, 18)],
  ])('%s', (_, args, places) => {
    expect(stripWindow(...args)).toEqual(places)
  })
})

describe('editor texts', () => {
  it.each([
    [0.8000000119, 0.8, true],
    [0.8, 1.25, false],
    [null, null, true],
    [undefined, null, true],
    [1, null, false],
  ])('aspectLit(%s, %s) is %s', (shown, value, lit) => {
    expect(aspectLit(shown, value)).toBe(lit)
  })

  it.each([
    ['a positive value: from the zero point to it', 50, -100, 100, [50, 75]],
    ['a negative value: from it to the zero point', -100, -100, 100, [0, 50]],
    ['a range from 0', 30, 0, 100, [0, 30]],
    ['a value past the end', 9, -5, 5, [50, 100]],
  ])('sliderBand for %s', (_, v, min, max, [a, b]) => {
    expect(sliderBand(v, min, max)).toBe(
      `linear-gradient(90deg, transparent ${a}%, var(--accent) ${a}%, var(--accent) ${b}%, transparent ${b}%), var(--surface-3)`,
    )
  })

  it('names the profile, the buttons and the scope', () => {
    expect(presetBadge('pb-suave')).toBe('Pb-suave')
    expect([autoLabel(1), autoLabel(3)]).toEqual(['Auto nesta', 'Auto (3)'])
    expect([scopeText(1), scopeText(2)]).toEqual(['esta foto', '2 fotos marcadas'])
    expect([angleText(0), angleText(-12.34), angleText(4.05)]).toEqual(['0.0°', '-12.3°', '4.1°'])
  })
})

describe('the compared photos', () => {
  const photoById = new Map(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'].map((id) => [id, { id }]))
  const ai = {
    byId: { a: { groupId: 'a' }, b: { groupId: 'a' }, c: { groupId: 'a' }, d: { groupId: 'd' }, e: {} },
    groups: [['a', 'b', 'c', 'gone'], ['d']],
  }
  it.each([
    ['seven marked: the first six in marking order', ['h', 'g', 'f', 'e', 'd', 'c', 'b'], 'a', true, ['h', 'g', 'f', 'e', 'd', 'c']],
    ['one marked: the active photo\'s group', ['h'], 'b', false, ['a', 'b', 'c']],
    ['a group of one: the active photo alone', [], 'd', false, ['d']],
    ['no group: the active photo alone', [], 'e', false, ['e']],
    ['no active photo: nothing', [], null, false, []],
    ['marked ids without a photo are dropped', ['a', 'gone', 'b'], 'a', true, ['a', 'b']],
  ])('%s', (_, marked, activeId, batch, ids) => {
    expect(comparedIds({ marked, activeId, photoById, ai })).toEqual({ batch, ids })
  })

  it('tells its figures', () => {
    expect(compareLine(6, true)).toBe('6 fotos · seleção em lote · clique para dar zoom no mesmo ponto em todas')
    expect(compareLine(3, false)).toBe('3 fotos · fotos parecidas · clique para dar zoom no mesmo ponto em todas')
    expect([focusText(0.7), focusText(2), focusText(undefined)]).toEqual(['Foco 50%', 'Foco 100%', 'Foco 0%'])
    expect([eyesText({ faces: 0 }), eyesText({ faces: 2, eyesClosed: true }), eyesText({ faces: 1 })]).toEqual([
      'Sem rostos',
      'Olhos fechados',
      'Olhos abertos',
    ])
    expect([scoreText(0.734), scoreText(undefined)]).toEqual(['Nota 73', 'Nota 0'])
  })
})
