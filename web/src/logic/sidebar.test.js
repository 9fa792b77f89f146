import { describe, it, expect } from 'vitest'
import {
  distribution, progressPercent, minutesText, exposureText, captureText, sizeText, fileText,
  photoFacts, facesLine, photoState, meters, faceCrop, histogramPath,
} from './sidebar.js'

const rec = (o = {}) => ({ selected: false, eyesClosed: false, blurry: false, duplicate: false, warning: null, ...o })

describe('the distribution bar', () => {
  it('counts each photo once, by precedence, and draws the segments in their own order', () => {
    const records = [
      rec({ selected: true, duplicate: true }),
      rec({ eyesClosed: true, blurry: true }),
      rec({ blurry: true, warning: 'x' }),
      rec({ duplicate: true, warning: 'x' }),
      rec({ warning: 'x' }),
      rec(),
      rec({ selected: true }),
      rec({ blurry: true }),
    ]
    expect(distribution(records).map((s) => [s.key, s.count, s.share, s.title])).toEqual([
      ['selected', 2, 2 / 8, 'Selecionadas: 2'],
      ['duplicates', 1, 1 / 8, 'Duplicadas: 1'],
      ['rest', 1, 1 / 8, 'Fora da seleção: 1'],
      ['blurred', 2, 2 / 8, 'Desfocadas: 2'],
      ['warnings', 1, 1 / 8, 'Avisos: 1'],
      ['eyes', 1, 1 / 8, 'Olhos fechados: 1'],
    ])
  })

  it('is empty for an album without photos', () => {
    expect(distribution([])).toEqual([])
  })
})

describe('the analysis card', () => {
  it.each([
    [{ done: 0, total: 0 }, 0],
    [{ done: 1, total: 3 }, 33],
    [{ done: 2, total: 3 }, 67],
    [{ done: 5, total: 5 }, 100],
  ])('progress %o is %i %%', (a, want) => {
    expect(progressPercent(a)).toBe(want)
  })

  it.each([
    [undefined, ''],
    [0, ''],
    [12000, '≈ 1 min'],
    [150000, '≈ 3 min'],
  ])('an analysis of %s ms reads %j', (ms, want) => {
    expect(minutesText(ms)).toBe(want)
  })
})

describe('the active photo\'s facts', () => {
  it.each([
    ['every part', { iso: 400, aperture: 2.8, shutter: '1/250', focal: 49.6 }, 'ISO 400 · f/2.8 · 1/250 · 50 mm'],
    ['a whole aperture drops its zero', { aperture: 4 }, 'f/4'],
    ['an aperture rounds to one decimal', { aperture: 5.6000001 }, 'f/5.6'],
    ['zeros are left out', { iso: 0, aperture: 0, shutter: '1/60', focal: 0 }, '1/60'],
    ['nothing', {}, ''],
  ])('exposure with %s', (_, exif, want) => {
    expect(exposureText(exif)).toBe(want)
  })

  it.each([
    [1000000, '1000 KB'],
    [1000001, '1.0 MB'],
    [24_560_000, '24.6 MB'],
    [1499, '1 KB'],
    [0, '0 KB'],
  ])('%i bytes read %s', (bytes, want) => {
    expect(sizeText(bytes)).toBe(want)
  })

  it.each([
    ['a JPEG', {}, '6000×4000 · 8.2 MB'],
    ['a RAW file', { isRaw: true }, '6000×4000 · 8.2 MB · RAW'],
    ['a RAW file with its JPEG', { isRaw: true, pairPath: '/f/a.jpg' }, '6000×4000 · 8.2 MB · RAW+JPEG'],
  ])('file line of %s', (_, o, want) => {
    expect(fileText({ width: 6000, height: 4000, size: 8_200_000, ...o })).toBe(want)
  })

  it('writes a capture time in UTC, whatever the machine\'s zone', () => {
    const t = Date.UTC(2024, 5, 1, 23, 30, 5)
    expect(captureText(t)).toBe(new Intl.DateTimeFormat('pt-BR', { dateStyle: 'medium', timeStyle: 'medium', timeZone: 'UTC' }).format(t))
    expect(captureText(t)).toContain('23:30:05')
    expect(captureText(null)).toBe('')
  })

  it('lists only the facts a photo has, "Arquivo" always', () => {
    const terms = (p) => photoFacts({ width: 1, height: 1, size: 1, ...p }).map(([t]) => t)
    expect(terms({})).toEqual(['Arquivo'])
    expect(terms({ exif: { camera: 'X100', iso: 200 }, capturedAt: 0 })).toEqual(['Câmera', 'Exposição', 'Captura', 'Arquivo'])
  })

  it.each([
    ['no face', [], ''],
    ['one face, eyes open', [{ w: 0.2, leftEar: 0.3, rightEar: 0.3 }], '1 rosto · olhos abertos'],
    ['two faces, one closed', [{ w: 0.2, leftEar: 0.1, rightEar: 0.1 }, { w: 0.1, leftEar: 0.3, rightEar: 0.3 }], '2 rostos · olhos fechados, abertos'],
    ['a small face is not judged', [{ w: 0.04, leftEar: 0.1, rightEar: 0.1 }, { w: 0.2, leftEar: 0.3, rightEar: 0.3 }], '2 rostos · olhos abertos'],
    ['only small faces', [{ w: 0.03 }, { w: 0.049 }], '2 rostos · olhos pequenos demais'],
  ])('faces line: %s', (_, faces, want) => {
    expect(facesLine(faces)).toBe(want)
  })

  it.each([
    ['rejected', { pick: -1, selected: false }, 'Rejeitada'],
    ['chosen by the user', { pick: 1, selected: true }, 'Escolhida por você'],
    ['chosen by the AI', { pick: 0, selected: true }, 'Escolhida pela IA'],
    ['left out', { pick: 0, selected: false }, 'Fora da seleção'],
  ])('state line: %s', (_, r, want) => {
    expect(photoState(r).text).toBe(want)
  })

  it('fills the meters from the relative focus, the brightness and the score', () => {
    const m = meters({ sharpRel: 0.7, blurry: true, warning: 'Subexposta', score: 0.62 }, { brightness: 0.3 })
    expect(m.map((x) => [x.label, x.fill, x.color])).toEqual([
      ['Foco', 0.5, 'var(--red)'],
      ['Exposição', 0.3, 'var(--amber)'],
      ['Nota IA', 0.62, 'var(--star)'],
    ])
    expect(meters({ sharpRel: 3, score: 0 }, { brightness: 0.5 }).map((x) => [x.fill, x.color])).toEqual([
      [1, 'var(--green)'],
      [0.5, 'var(--accent)'],
      [0, 'var(--star)'],
    ])
    expect(meters({ score: 0 }, {})[0].fill).toBe(0)
  })
})

describe('face crops', () => {
  it.each([
    // photo, face -> size %, position %
    ['a centred face of a landscape photo', { width: 1000, height: 500 }, { x: 0.45, y: 0.4, w: 0.1, h: 0.2 },
      [100 / 0.15, 100 / 0.3], [(0.425 / 0.85) * 100, (0.35 / 0.7) * 100]],
    ['a face at the left edge is pushed inside', { width: 1000, height: 1000 }, { x: 0, y: 0.5, w: 0.2, h: 0.2 },
      [100 / 0.3, 100 / 0.3], [0, (0.45 / 0.7) * 100]],
    ['a face wider than two thirds fills the button', { width: 1000, height: 1000 }, { x: 0.1, y: 0.1, w: 0.8, h: 0.8 },
      [100, 100], [50, 50]],
    ['a photo of unknown size counts as 1 x 1', { width: 0, height: 0 }, { x: 0.4, y: 0.4, w: 0.2, h: 0.2 },
      [100 / 0.3, 100 / 0.3], [50, 50]],
  ])('%s', (_, photo, face, size, position) => {
    const c = faceCrop(photo, face)
    c.size.forEach((v, i) => expect(v).toBeCloseTo(size[i]))
    c.position.forEach((v, i) => expect(v).toBeCloseTo(position[i]))
  })
})

describe('histogram outlines', () => {
  it('runs from the bottom left through each bin to the bottom right, closed', () => {
    const bins = new Array(64).fill(0)
    bins[0] = 1
    bins[63] = 0.5
    const d = histogramPath(bins)
    const pts = d.match(/L[\d.]+ [\d.]+/g)
    expect(d.startsWith('M0 40 L0 2 ')).toBe(true)
    expect(pts).toHaveLength(65)
    expect(pts[1]).toBe(`L${Math.round((100 / 63) * 1000) / 1000} 40`)
    expect(pts[63]).toBe(`L100 ${Math.round((40 - 0.5 ** 0.6 * 38) * 1000) / 1000}`)
    expect(d.endsWith('L100 40 Z')).toBe(true)
  })
})
