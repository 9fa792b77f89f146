import { describe, it, expect } from 'vitest'
import { tileParts, analysisStatus, emptyGridText, chooseSort, sortLabel, albumDate } from './albumText.js'

// 15 Mar 2024, midday UTC: the same day in every time zone the tests run in.
const MARCH = Date.UTC(2024, 2, 15, 12)
const date = albumDate(MARCH)

describe('the tile line of an album', () => {
  it('writes the date with a two-digit day, the short month and the year', () => {
    expect(albumDate(Date.UTC(2024, 2, 5, 12))).toMatch(/^05 de mar\.? de 2024$/)
  })

  it.each([
    ['many photos, analysed', { photoCount: 240, analysisMs: 90500 }, ['240 fotos', date, 'IA em 1 min 31 s']],
    ['one photo still reads "fotos"', { photoCount: 1, analysisMs: 42000 }, ['1 fotos', date, 'IA em 42 s']],
    ['no analysis time', { photoCount: 3 }, ['3 fotos', date]],
    ['an analysis time of 0', { photoCount: 3, analysisMs: 0 }, ['3 fotos', date]],
  ])('%s', (_, o, want) => {
    expect(tileParts({ updatedAt: MARCH, ...o })).toEqual(want)
  })
})

describe('the album header', () => {
  const idle = { running: false, phase: '', done: 0, total: 0 }
  it.each([
    ['reading the photos', { ...idle, running: true, phase: 'images' }, {}, 'Lendo e analisando as fotos…'],
    ['the face phase', { ...idle, running: true, phase: 'faces' }, { analyzedAt: 5 }, 'Analisando rostos e olhos…'],
    ['analysed', idle, { analyzedAt: 5, analysisMs: 61000 }, 'Seleção feita pela IA em 1 min 01 s'],
    ['analysed without a time', idle, { analyzedAt: 5 }, 'Seleção feita pela IA em —'],
    ['never analysed', idle, {}, 'Ainda não analisado'],
  ])('status while %s', (_, analysis, album, want) => {
    expect(analysisStatus(analysis, album)).toBe(want)
  })

  it.each([
    [0, '', 'Nenhuma foto nesta pasta.'],
    [0, 'img', 'Nenhuma foto nesta pasta.'],
    [5, '  img7 ', 'Nada encontrado para "img7".'],
    [5, '  ', 'Nenhuma foto nesta categoria.'],
  ])('an empty grid of an album of %i photos, search %j', (count, search, want) => {
    expect(emptyGridText(count, search)).toBe(want)
  })
})

describe('choosing a sort', () => {
  it.each([
    ['the current key flips the direction', { sort: 'date', sortDesc: false }, 'date', { sort: 'date', sortDesc: true }],
    ['another key keeps a descending direction', { sort: 'date', sortDesc: true }, 'name', { sort: 'name', sortDesc: true }],
    ['another key keeps an ascending direction', { sort: 'score', sortDesc: false }, 'sharp', { sort: 'sharp', sortDesc: false }],
  ])('%s', (_, now, key, want) => {
    expect(chooseSort(now, key)).toEqual(want)
  })

  it('labels each key, an unknown one as the date', () => {
    expect(['date', 'name', 'score', 'sharp', 'x'].map(sortLabel)).toEqual([
      'Data de captura', 'Nome do arquivo', 'Nota da IA', 'Nitidez', 'Data de captura',
    ])
  })
})
