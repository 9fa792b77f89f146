import { describe, it, expect } from 'vitest'
import {
  judgeShots,
  applyMarks,
  classify, normalizeCull, defaultCull, cullSummary, matches, exposureIssue,
  clamp, ear, faceDistance, median, hamming, formatDuration, naturalCompare,
  BASE_CULL, DEFAULT_MARKS, SHOOT_TYPES,
} from './culling.js'
import { photo, metrics, face, bits, ZERO, FAR } from '@/testing/fixtures.js'

// ---- fixtures ------------------------------------------------------------

// A photo as the classifier sees it, set by its few inputs: sharpness, hash,
// capture time, faces (null: not looked for), the user's mark, an error.
function shot(id, { sharp = 100, hash = ZERO, at = null, faces = null, user = null, error = null, m = {}, analysed = true } = {}) {
  return photo(id, {
    capturedAt: at,
    error,
    metrics: analysed ? metrics({ sharpness: sharp, sharpnessGlobal: sharp, hash, ...m }) : null,
    faces,
    user,
  })
}

const closedEyes = (o) => face({ leftEar: 0.1, rightEar: 0.1, ...o })

/** The parts of a result a photographer sees, per album. */
function summary(result, photos) {
  const ids = (pred) => photos.filter((p) => pred(result.byId[p.id])).map((p) => p.id)
  return {
    selected: ids((r) => r.selected),
    highlights: ids((r) => r.highlight),
    groups: result.groups,
    stars: Object.fromEntries(photos.map((p) => [p.id, result.byId[p.id].rating])),
    colours: Object.fromEntries(photos.map((p) => [p.id, result.byId[p.id].color])),
    counts: result.counts,
  }
}

const counts = (o) => ({ all: 0, selected: 0, highlights: 0, blurry: 0, eyes: 0, duplicates: 0, warnings: 0, ...o })

// ---- whole albums --------------------------------------------------------

// Five photos far apart in time, sharpness 100..500 (median 300).
const ladder = [1, 2, 3, 4, 5].map((i) => shot(`p${i}`, { sharp: 100 * i, at: i * 1e6 }))

// A, B, C drift into one stack (A-B and B-C 6 bits apart, A-C 12); D is alone.
const drift = [
  shot('A', { sharp: 100, at: 0, hash: ZERO }),
  shot('B', { sharp: 100, at: 1000, hash: bits(6) }),
  shot('C', { sharp: 300, at: 2000, hash: bits(12) }),
  shot('D', { sharp: 200, at: 1e7, hash: ZERO }),
]

// A stack a (best), b, e; c has closed eyes; d stands alone. The user picked
// b and c, rejected e and chose no colour for d, which the user rated 5.
const marked = [
  shot('a', { sharp: 300, at: 0 }),
  shot('b', { sharp: 200, at: 1000, user: { pick: 1 } }),
  shot('c', { sharp: 200, at: 1e6, hash: bits(40), faces: [closedEyes()], user: { pick: 1 } }),
  shot('d', { sharp: 200, at: 2e6, hash: bits(64), user: { color: '', rating: 5 } }),
  shot('e', { sharp: 200, at: 2000, user: { pick: -1 } }),
]

const classifyCases = [
  {
    name: 'no photo analysed: only the user picks count',
    photos: [
      shot('x', { analysed: false }),
      shot('y', { analysed: false, error: 'arquivo corrompido' }),
      shot('z', { analysed: false, user: { pick: 1, rating: 5, color: 'green' } }),
    ],
    options: {},
    want: {
      selected: ['z'],
      highlights: ['z'],
      groups: [],
      stars: { x: 0, y: 0, z: 5 },
      colours: { x: null, y: null, z: 'green' },
      counts: counts({ all: 3, selected: 1, highlights: 1, warnings: 1 }),
    },
  },
  {
    name: 'automatic mode with target 0 selects 30 % rounded up; blurred photo gets its stars',
    photos: ladder,
    options: { cull: { mode: 'auto', target: 0 } },
    want: {
      selected: ['p4', 'p5'],
      highlights: ['p5'],
      groups: [['p1'], ['p2'], ['p3'], ['p4'], ['p5']],
      stars: { p1: 2, p2: 0, p3: 0, p4: 4, p5: 5 },
      colours: { p1: 'red', p2: null, p3: null, p4: null, p5: 'blue' },
      counts: counts({ all: 5, selected: 2, highlights: 1, blurry: 1 }),
    },
  },
  {
    name: 'automatic mode fills the target with blurred photos last',
    photos: ladder,
    options: { cull: { mode: 'auto', target: 5, highlights: false } },
    want: {
      selected: ['p1', 'p2', 'p3', 'p4', 'p5'],
      highlights: [],
      groups: [['p1'], ['p2'], ['p3'], ['p4'], ['p5']],
      stars: { p1: 2, p2: 4, p3: 4, p4: 4, p5: 4 },
      colours: { p1: 'red', p2: null, p3: null, p4: null, p5: null },
      counts: counts({ all: 5, selected: 5, blurry: 1 }),
    },
  },
  {
    name: 'a stack drifts across three photos; duplicates are not selected',
    photos: drift,
    options: {},
    want: {
      selected: ['C', 'D'],
      highlights: ['C'],
      groups: [['A', 'B', 'C'], ['D']],
      stars: { A: 3, B: 3, C: 5, D: 4 },
      colours: { A: 'yellow', B: 'yellow', C: 'blue', D: null },
      counts: counts({ all: 4, selected: 2, highlights: 1, duplicates: 2 }),
    },
  },
  {
    name: 'duplicates off: every photo is its own stack',
    photos: drift,
    options: { cull: { duplicates: { on: false } } },
    want: {
      selected: ['A', 'B', 'C', 'D'],
      highlights: ['C'],
      groups: [['A'], ['B'], ['C'], ['D']],
      stars: { A: 4, B: 4, C: 5, D: 4 },
      colours: { A: null, B: null, C: 'blue', D: null },
      counts: counts({ all: 4, selected: 4, highlights: 1 }),
    },
  },
  {
    name: "the user's picks, rejection, rating and no-colour apply over the AI",
    photos: marked,
    options: {},
    want: {
      selected: ['a', 'b', 'c', 'd'],
      highlights: ['a', 'd'],
      groups: [['a', 'b', 'e'], ['c'], ['d']],
      stars: { a: 5, b: 4, c: 1, d: 5, e: 3 },
      colours: { a: 'blue', b: null, c: 'purple', d: null, e: 'yellow' },
      counts: counts({ all: 5, selected: 4, highlights: 2, eyes: 1, duplicates: 2 }),
    },
  },
  {
    name: "with useMine off the user's marks are ignored",
    photos: marked,
    options: { useMine: false },
    want: {
      selected: ['a', 'd'],
      highlights: ['a'],
      groups: [['a', 'b', 'e'], ['c'], ['d']],
      stars: { a: 5, b: 3, c: 1, d: 4, e: 3 },
      colours: { a: 'blue', b: 'yellow', c: 'purple', d: null, e: 'yellow' },
      counts: counts({ all: 5, selected: 2, highlights: 1, eyes: 1, duplicates: 2 }),
    },
  },
  {
    name: 'custom marks per category and highlights off',
    photos: drift,
    options: {
      cull: {
        highlights: false,
        marks: { selected: { stars: 2, color: 'green' }, duplicates: { color: null }, bogus: { stars: 9 } },
      },
    },
    want: {
      selected: ['C', 'D'],
      highlights: [],
      groups: [['A', 'B', 'C'], ['D']],
      stars: { A: 3, B: 3, C: 2, D: 2 },
      colours: { A: null, B: null, C: 'green', D: 'green' },
      counts: counts({ all: 4, selected: 2, duplicates: 2 }),
    },
  },
]

describe('classify over small albums', () => {
  it.each(classifyCases)('$name', ({ photos, options, want }) => {
    expect(summary(classify(photos, options), photos)).toEqual(want)
  })

  it('leaves the photos unchanged', () => {
    const before = JSON.stringify(marked)
    classify(marked, { cull: { mode: 'auto' }, keyFaces: [[0]] })
    expect(JSON.stringify(marked)).toBe(before)
  })
})

describe('classification records', () => {
  it('scores, relative sharpness and stack fields of an analysed album', () => {
    const { byId } = classify(drift)
    // D median 150: A and B at 2/3, C at 2, D at 4/3; no faces, neutral exposure.
    expect(byId.A).toEqual({
      score: expect.closeTo(0.5 * (2 / 3 / 1.4) + 0.2 + 0.165, 9),
      blurry: false, eyesClosed: false, warning: null, faces: 0,
      sharpRel: expect.closeTo(2 / 3, 9),
      groupId: 'A', groupSize: 3, isBest: false, duplicate: true, head: false,
      aiSelected: false, aiHighlight: false, pick: 0, selected: false, highlight: false,
      aiRating: 3, aiColor: 'yellow', rating: 3, color: 'yellow',
    })
    expect(byId.C).toMatchObject({ score: expect.closeTo(0.865, 9), isBest: true, groupId: 'A', aiHighlight: true })
  })

  it('a photo with an error keeps score 0 and shows the error, even with old metrics', () => {
    const photos = [shot('ok'), shot('bad', { error: 'falha: disco' })]
    const { byId, counts: c } = classify(photos)
    expect(byId.bad).toMatchObject({ score: 0, warning: 'falha: disco', faces: 0, aiSelected: false, selected: false })
    expect(byId.bad.sharpRel).toBeUndefined()
    expect(c.warnings).toBe(1)
  })

  it('a photo that is not analysed has no stack, no category and no AI selection', () => {
    const { byId } = classify([shot('n', { analysed: false, user: { rating: 3 } })])
    expect(byId.n).toEqual({
      score: 0, blurry: false, eyesClosed: false, warning: null, faces: 0,
      aiHighlight: false, pick: 0, selected: false, highlight: false,
      aiRating: 0, aiColor: null, rating: 3, color: null,
    })
  })

  it.each([
    ['highlights blown', { highlights: 0.2 }, 'Altas luzes estouradas'],
    ['shadows closed', { shadows: 0.4 }, 'Sombras muito fechadas'],
    ['too dark', { brightness: 0.05 }, 'Muito escura'],
    ['too bright', { brightness: 0.95 }, 'Muito clara'],
    ['both highlights and shadows: highlights first', { highlights: 0.2, shadows: 0.5 }, 'Altas luzes estouradas'],
    ['fine', {}, null],
  ])('exposure warning: %s', (_, m, want) => {
    expect(exposureIssue({ brightness: 0.47, highlights: 0, shadows: 0.1, ...m })).toBe(want)
    expect(classify([shot('p', { m })]).byId.p.warning).toBe(want)
  })

  it('the widest big face gives relative sharpness; the absolute limit uses the photo', () => {
    const photos = [
      // face sharpness 50 is the face median: relative 1, yet 15 < 22 makes it blurry
      shot('f', { sharp: 15, faces: [face({ w: 0.1, sharpness: 500 }), face({ w: 0.3, sharpness: 50 })] }),
      shot('g', { sharp: 300 }),
    ]
    const { byId } = classify(photos)
    expect(byId.f).toMatchObject({ sharpRel: 1, blurry: true, faces: 2 })
    expect(byId.g).toMatchObject({ sharpRel: expect.closeTo(300 / 157.5, 9), blurry: false })
  })

  it('small or uncertain faces are not judged for closed eyes', () => {
    const photos = [
      shot('small', { faces: [closedEyes({ w: 0.049 })] }),
      shot('unsure', { faces: [closedEyes({ score: 0.49 })] }),
      shot('judged', { faces: [closedEyes({ w: 0.05, score: 0.5 })] }),
    ]
    const { byId } = classify(photos)
    expect([byId.small.eyesClosed, byId.unsure.eyesClosed, byId.judged.eyesClosed]).toEqual([false, false, true])
    expect(byId.small.faces).toBe(1)
    expect(classify(photos, { cull: { eyes: false } }).byId.judged.eyesClosed).toBe(false)
  })

  it('key faces: faces of other people are neither scored nor judged', () => {
    const me = Array(128).fill(0)
    const other = Array(128).fill(0.1) // distance 1.13 from me
    const photos = [
      shot('stranger', { faces: [closedEyes({ descriptor: other })] }),
      shot('plain'),
      shot('known', { faces: [closedEyes({ descriptor: me.map((v, i) => (i === 0 ? 0.51 : v)) })] }),
    ]
    const { byId } = classify(photos, { keyFaces: [me] })
    expect(byId.stranger.eyesClosed).toBe(false)
    expect(byId.stranger.score).toBeCloseTo(byId.plain.score, 12)
    expect(byId.known.eyesClosed).toBe(true)
  })
})

describe('marks over judged shots', () => {
  it('gives the records classify gives, and keeps those whose marks did not change', () => {
    const photos = [shot('a'), shot('b', { user: { pick: -1 } }), shot('c', { sharp: 5 })]
    const shots = judgeShots(photos, {})
    const first = applyMarks(shots, photos)
    expect(first).toEqual(classify(photos))
    photos[0] = { ...photos[0], user: { rating: 3 } }
    const second = applyMarks(shots, photos)
    expect(second.byId.a).not.toBe(first.byId.a)
    expect(second.byId.a.rating).toBe(3)
    expect(second.byId.b).toBe(first.byId.b)
    expect(second.byId.c).toBe(first.byId.c)
    expect(second).toEqual(classify(photos))
    // Switching the user's marks off or on makes every record anew.
    const off = applyMarks(shots, photos, false)
    expect(off.byId.c).not.toBe(second.byId.c)
    expect(off).toEqual(classify(photos, { useMine: false }))
  })
})

describe('duplicate stacks', () => {
  const pair = (a, b, level) => classify([shot('x', a), shot('y', b)], { cull: { duplicates: { on: true, level } } }).groups
  const one = [['x', 'y']]
  const two = [['x'], ['y']]

  it.each([
    ['same time, 6 bits, level 0', { at: 5 }, { at: 5, hash: bits(6) }, 0, one],
    ['same time, 7 bits, level 0', { at: 5 }, { at: 5, hash: bits(7) }, 0, two],
    ['10 s apart, level 0', { at: 0 }, { at: 10_000 }, 0, one],
    ['10.001 s apart, level 0, same hash', { at: 0 }, { at: 10_001 }, 0, two],
    ['10.001 s apart, level 1', { at: 0 }, { at: 10_001 }, 1, one],
    ['one undated photo joins by hash alone', { at: null }, { at: 9e9 }, 0, one],
    ['a missing hash never joins', { at: 0, hash: '' }, { at: 0, hash: '' }, 3, two],
    ['a malformed hash never joins', { at: 0, hash: 'zz' }, { at: 0, hash: 'zz' }, 3, two],
    ['18 bits at level 3', { at: 0 }, { at: 0, hash: bits(18) }, 3, one],
    ['level out of range acts as level 1', { at: 0 }, { at: 0, hash: bits(10) }, 7, one],
  ])('%s', (_, a, b, level, want) => {
    expect(pair(a, b, level)).toEqual(want)
  })

  it('orders by capture time, undated first, ties by natural file order', () => {
    const photos = [
      shot('img10', { at: 50, hash: bits(30) }),
      shot('img2', { at: 50, hash: bits(60) }),
      shot('late', { at: 100 }),
      shot('undated', { at: null, hash: bits(45) }),
    ]
    expect(classify(photos).groups).toEqual([['undated'], ['img2'], ['img10'], ['late']])
  })

  it('a clean photo beats a higher-scored one with closed eyes; equal ones keep the earlier', () => {
    const photos = [
      shot('closed', { sharp: 300, at: 0, faces: [closedEyes()] }),
      shot('clean', { sharp: 120, at: 1, m: { highlights: 0.25 } }),
    ]
    const { byId } = classify(photos)
    expect(byId.closed.score).toBeGreaterThan(byId.clean.score)
    expect([byId.closed.isBest, byId.clean.isBest]).toEqual([false, true])

    const twins = classify([shot('first', { at: 0 }), shot('second', { at: 1 })]).byId
    expect([twins.first.isBest, twins.second.isBest]).toEqual([true, false])
  })
})

describe('the card of a stack', () => {
  // One stack: b is its best (the sharpest), a and c near-duplicates.
  const stack = (users = {}, sharp = { a: 200, b: 300, c: 250 }) =>
    ['a', 'b', 'c'].map((id, i) => shot(id, { sharp: sharp[id], at: i, user: users[id] ?? null }))
  const head = (photos) => {
    const { byId } = classify(photos)
    return photos.filter((p) => byId[p.id].head).map((p) => p.id)
  }
  // Sharpness 10 and below makes every frame blurred: none is selected by the AI.
  const blurred = { a: 8, b: 10, c: 9 }

  it.each([
    ['the best photo, chosen by the AI', {}, undefined, ['b']],
    ['the best photo, also when the user chose another frame beside it', { c: { pick: 1 } }, undefined, ['b']],
    ['the frame the user chose when the best is rejected ("Só esta")', { a: { pick: -1 }, b: { pick: -1 }, c: { pick: 1 } }, undefined, ['c']],
    ['the first frame chosen, in stack order, when the best is not selected', { c: { pick: 1 }, a: { pick: 1 } }, blurred, ['a']],
    ['the best photo when nothing of the stack is selected', { b: { pick: -1 } }, blurred, ['b']],
  ])('is %s', (_, users, sharp, want) => {
    expect(head(stack(users, sharp))).toEqual(want)
  })

  it('a photo alone is its own card; a photo not analysed has none', () => {
    const { byId } = classify([shot('x', { at: 0 }), shot('y', { at: 1e9, hash: FAR }), shot('n', { analysed: false })])
    expect([byId.x.head, byId.y.head, byId.n.head]).toEqual([true, true, undefined])
  })

  it('follows the marks of the other members: the records whose card changed are made anew', () => {
    const photos = stack({}, blurred)
    const shots = judgeShots(photos, {})
    const first = applyMarks(shots, photos)
    photos[2] = { ...photos[2], user: { pick: 1 } }
    const second = applyMarks(shots, photos)
    expect([second.byId.b.head, second.byId.c.head]).toEqual([false, true])
    expect(second.byId.b).not.toBe(first.byId.b) // its own mark did not change
    expect(second.byId.a).toBe(first.byId.a)
    expect(second).toEqual(classify(photos))
    // With the user's marks off the AI's card stands again.
    expect(classify(photos, { useMine: false }).byId.b.head).toBe(true)
  })
})

describe('highlight cut', () => {
  it('with ten selected photos the cut is the second best score', () => {
    // ten photos far apart, scores rising with sharpness; all clean
    const photos = Array.from({ length: 10 }, (_, i) => shot(`h${i}`, { sharp: 100 + 10 * i, at: i * 1e6 }))
    const { byId, counts: c } = classify(photos, { cull: { mode: 'auto', target: 10 } })
    expect(c.selected).toBe(10)
    expect(photos.filter((p) => byId[p.id].highlight).map((p) => p.id)).toEqual(['h8', 'h9'])
  })

  it('every photo tied with the cut score is a highlight', () => {
    const photos = Array.from({ length: 10 }, (_, i) => shot(`t${i}`, { at: i * 1e6, hash: i % 2 ? bits(64) : ZERO }))
    const { counts: c } = classify(photos, { cull: { mode: 'auto', target: 10 } })
    expect([c.selected, c.highlights]).toEqual([10, 10])
  })

  it('equal scores rank in album order, not time order', () => {
    const photos = [shot('late', { at: 9e6 }), shot('early', { at: 0, hash: bits(64) })]
    const { byId } = classify(photos, { cull: { mode: 'auto', target: 1 } })
    expect([byId.late.aiSelected, byId.early.aiSelected]).toEqual([true, false])
  })

  it('scores below 0.55 are never highlights', () => {
    const dim = [shot('dim', { m: { highlights: 0.12, shadows: 0.5, brightness: 0.05 } })]
    const { byId } = classify(dim, { cull: { mode: 'auto', target: 1 } })
    expect(byId.dim).toMatchObject({ aiSelected: true, aiHighlight: false })
  })
})

describe('preferences', () => {
  it('normalizeCull completes a partial value and keeps extra keys after the known ones', () => {
    const got = normalizeCull({ extra: 1, blur: { level: 2 }, marks: { eyes: { color: null }, other: {} } })
    expect(Object.keys(got)).toEqual([...Object.keys(BASE_CULL), 'extra'])
    expect(got.blur).toEqual({ on: true, level: 2 })
    expect(got.marks).toEqual({ ...DEFAULT_MARKS, eyes: { stars: 1, color: null } })
    expect(Object.keys(got.marks)).toEqual(Object.keys(DEFAULT_MARKS))
    got.marks.highlights.stars = 0
    got.duplicates.level = 3
    expect(normalizeCull(null)).toEqual(normalizeCull({}))
    expect(normalizeCull('x').marks.highlights.stars).toBe(5)
    expect(normalizeCull().duplicates.level).toBe(1)
  })

  it.each([
    ['portrait', { shootType: 'portrait', duplicates: { on: true, level: 2 }, blur: { on: true, level: 2 }, eyes: true }],
    ['sports', { shootType: 'sports', duplicates: { on: true, level: 2 }, blur: { on: true, level: 0 }, eyes: false }],
    ['unknown', { shootType: 'others', duplicates: { on: true, level: 1 }, blur: { on: true, level: 1 }, eyes: true }],
    [undefined, { shootType: 'others' }],
  ])('defaultCull(%s)', (key, want) => {
    expect(defaultCull(key)).toMatchObject({ mode: 'custom', target: 0, overwrite: true, ...want })
  })

  it.each([
    [{ mode: 'auto', target: 120 }, 'Automática · 120'],
    [{ mode: 'auto', target: 0 }, 'Automática · 30%'],
    [{ mode: 'auto', target: '' }, 'Automática · 30%'],
    [{ mode: 'custom', shootType: 'wedding' }, 'Casamento'],
    [{ mode: 'custom', shootType: 'nope' }, 'Personalizada'],
  ])('cullSummary(%j) is %s', (cull, want) => {
    expect(cullSummary(cull)).toBe(want)
  })

  it('shoot types are nine, ending with "others" that imposes nothing', () => {
    expect(SHOOT_TYPES.map((t) => t.key)).toEqual([
      'wedding', 'portrait', 'graduation', 'event', 'family', 'newborn', 'sports', 'product', 'others',
    ])
    expect(SHOOT_TYPES.at(-1).set).toEqual({})
  })

  it('matches each filter category', () => {
    const rec = { selected: true, highlight: false, blurry: true, eyesClosed: false, duplicate: false, warning: null }
    const got = ['all', 'selected', 'highlights', 'blurry', 'eyes', 'duplicates', 'warnings', 'x'].map((k) => matches(k, rec))
    expect(got).toEqual([true, true, false, true, false, false, false, true])
  })
})

describe('small functions', () => {
  it.each([
    ['ffffffffffffffff', ZERO, 64],
    ['8000000000000000', '0000000000000001', 2],
    ['ffffffffffffff00', 'ffffffffffffff01', 1], // equal as one JS number
    ['FFFFFFFF00000000', 'ffffffff00000000', 0],
    [ZERO, '', 64],
    [null, ZERO, 64],
    ['123', '123', 64],
  ])('hamming(%s, %s) = %i', (a, b, want) => {
    expect(hamming(a, b)).toBe(want)
  })

  it.each([
    [[], 0],
    [[3], 3],
    [[5, 1, 3], 3],
    [[4, 1, 3, 2], 2.5],
    [[10, 9, 100, 2], 9.5],
  ])('median(%j) = %d', (values, want) => {
    expect(median(values)).toBe(want)
  })

  it.each([
    [0, '—'],
    [undefined, '—'],
    [400, '0 s'],
    [59_400, '59 s'],
    [59_500, '1 min 00 s'],
    [90_500, '1 min 31 s'],
    [3_725_000, '62 min 05 s'],
  ])('formatDuration(%s) = %s', (ms, want) => {
    expect(formatDuration(ms)).toBe(want)
  })

  it('clamp, ear, faceDistance and natural order', () => {
    expect([clamp(-1), clamp(2), clamp(0.3), clamp(7, 0, 5), clamp(-9, -5, 5)]).toEqual([0, 1, 0.3, 5, -5])
    expect(ear({ leftEar: 0.2, rightEar: 0.3 })).toBeCloseTo(0.25, 12)
    expect(faceDistance([0, 3], [4, 0])).toBe(5)
    expect(faceDistance([1], [1, 100])).toBe(0)
    expect(['img10.jpg', 'img2.jpg', 'IMG1.jpg'].sort(naturalCompare)).toEqual(['IMG1.jpg', 'img2.jpg', 'img10.jpg'])
  })
})
