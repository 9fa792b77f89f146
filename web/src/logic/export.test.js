import { describe, it, expect } from 'vitest'
import {
  exportLabel,
  exportMark,
  exportOptions,
  exportOutcome,
  fitPrefix,
  handover,
  missingEditorNote,
  photoSets,
  prefixFor,
  retouchNote,
  setNote,
  storedTarget,
  summaryLine,
  summaryToast,
} from './export.js'
import { photo, edit } from '@/testing'

const summary = (o = {}) => ({ copied: 0, rendered: 0, files: [], xmpWritten: 0, skipped: 0, errors: [], dest: '/out', ...o })
const files = (n) => Array.from({ length: n }, (_, i) => `/out/IMG_${String(i + 1).padStart(4, '0')}.jpg`)

describe('sequence prefix from the album name', () => {
  it.each([
    ['Ensaio Ana & Leo', 'Ensaio_Ana_Leo'],
    ['Casamento', 'Casamento'],
    ['Sessão Família', 'Sess_o_Fam_lia'],
    ['  espaços  ', '_espa_os_'],
    ['2024-06_praia', '2024-06_praia'],
    ['a/b\\c..d', 'a_b_c_d'],
    ['!!!', '_'],
    ['', 'foto'],
    [null, 'foto'],
  ])('%j gives %j', (name, prefix) => {
    expect(prefixFor(name)).toBe(prefix)
  })

  it('an album name too long for a file name is cut so that every name of the album fits', () => {
    const prefix = prefixFor('A'.repeat(300), 148)
    expect(prefix).toBe('A'.repeat(247)) // A…A_148.jpg: 255 bytes
    expect(new TextEncoder().encode(`${prefix}_148.jpg`).length).toBe(255)
    expect(prefixFor('A'.repeat(300), 12000)).toHaveLength(245) // five digits
  })
})

const bytes = (t) => new TextEncoder().encode(t).length

describe('the prefix that fits a file name', () => {
  it.each([
    ['a short prefix stays whole', 'Casamento', 10, 'jpg', 'Casamento'],
    ['numbers below 1000 take 3 digits', 'x'.repeat(300), 999, 'jpg', 'x'.repeat(247)],
    ['a four-digit count takes one byte more', 'x'.repeat(300), 1000, 'jpg', 'x'.repeat(246)],
    ['the extension counts', 'x'.repeat(300), 5, 'jpeg', 'x'.repeat(246)],
    ['exactly the room left stays whole', 'x'.repeat(247), 1, 'jpg', 'x'.repeat(247)],
    // "é" is 2 bytes: 123 of them are 246 bytes, a 124th would pass 247
    ['two-byte letters are never split', 'é'.repeat(200), 1, 'jpg', 'é'.repeat(123)],
    // "€" is 3 bytes: 82 are 246; "😀" is 4 (two UTF-16 units): 61 are 244
    ['three-byte letters', '€'.repeat(100), 1, 'jpg', '€'.repeat(82)],
    ['four-byte letters, two code units each', '😀'.repeat(100), 1, 'jpg', '😀'.repeat(61)],
    ['an empty prefix', '', 1, 'jpg', ''],
  ])('%s', (_, prefix, count, ext, want) => {
    const got = fitPrefix(prefix, count, ext)
    expect(got).toBe(want)
    expect(bytes(`${got}_${String(count).padStart(3, '0')}.${ext}`)).toBeLessThanOrEqual(255)
  })

  it('the options sent carry the prefix cut for the set and its format', () => {
    const form = { target: 'jpeg', dest: '/out', quality: 90, naming: 'sequence', prefix: 'é'.repeat(200), xmp: true, psFormat: 'jpeg' }
    expect(exportOptions(form, [photo('a')], {}).prefix).toBe('é'.repeat(123))
    expect(exportOptions({ ...form, prefix: 'Casamento' }, [photo('a')], {}).prefix).toBe('Casamento')
  })
})

describe('marks written to XMP', () => {
  const rec = (o) => ({ rating: 0, pick: 0, selected: false, color: null, ...o })
  it.each([
    ['selected, with stars and colour', rec({ selected: true, rating: 4, color: 'blue' }), { rating: 4, pick: 1, color: 'blue' }],
    ['rejected keeps its rating', rec({ pick: -1, rating: 3, color: 'red' }), { rating: 3, pick: -1, color: 'red' }],
    ['not selected, not rejected', rec({ rating: 2 }), { rating: 2, pick: 0, color: null }],
    ['picked by the user', rec({ pick: 1, selected: true, rating: 4 }), { rating: 4, pick: 1, color: null }],
    ['no classification', undefined, { rating: 0, pick: 0, color: null }],
  ])('%s', (_, r, want) => {
    expect(exportMark('p1', r)).toEqual({ id: 'p1', ...want })
  })
})

describe('summary texts', () => {
  it.each([
    [{ rendered: 1 }, '1 foto renderizada.'],
    [{ rendered: 12 }, '12 fotos renderizadas.'],
    [{ copied: 1, xmpWritten: 1 }, '1 arquivo copiado. 1 XMP gravado.'],
    [{ copied: 4, xmpWritten: 3 }, '4 arquivos copiados. 3 XMP gravados.'],
    [{ rendered: 2, copied: 2, xmpWritten: 2 }, '2 fotos renderizadas. 2 arquivos copiados. 2 XMP gravados.'],
    [{ xmpWritten: 1 }, '1 XMP gravado.'],
    [{}, ''],
  ])('%j reads %j', (counts, line) => {
    expect(summaryLine(summary(counts))).toBe(line)
  })

  it.each([
    ['nothing went wrong', summary({ rendered: 3 }), 'done', 'Exportação concluída'],
    ['only XMP notes', summary({ copied: 2, xmpWritten: 1, errors: ['XMP /out/a.xmp: já existe um XMP de outro programa; mantido intacto'] }), 'warned', 'Exportação concluída'],
    ['some photos failed', summary({ rendered: 2, errors: ['c.jpg: File name too long (os error 36)'] }), 'partial', 'Exportação concluída com falhas'],
    ['the folder could not be made', summary({ errors: ['Não foi possível criar /out'] }), 'failed', 'Falha na exportação'],
    ['every photo failed', summary({ errors: ['a.jpg: negado', 'b.jpg: negado'] }), 'failed', 'Falha na exportação'],
    ['nothing at all', summary(), 'failed', 'Falha na exportação'],
  ])('the outcome when %s', (_, s, kind, title) => {
    expect(exportOutcome(s)).toEqual({ kind, title })
  })

  it.each([
    [summary({ rendered: 3 }), { text: 'Exportação concluída: 3 fotos renderizadas.', kind: 'info' }],
    [
      summary({ errors: ['Não foi possível criar /out'] }),
      { text: 'Falha na exportação: Não foi possível criar /out', kind: 'error' },
    ],
    [
      summary({ errors: ['a.jpg: negado', 'b.jpg: negado'] }),
      { text: 'Falha na exportação: a.jpg: negado …', kind: 'error' },
    ],
    [
      summary({ copied: 1, xmpWritten: 1, errors: ['a.jpg: abrindo /f/a.jpg', 'XMP /out/b.xmp: negado'] }),
      { text: 'Exportação concluída com falhas: 1 arquivo copiado. 1 XMP gravado. 2 avisos: a.jpg: abrindo /f/a.jpg …', kind: 'warn' },
    ],
    [
      summary({ copied: 1, errors: ['XMP /out/b.xmp: negado'] }),
      { text: 'Exportação concluída: 1 arquivo copiado. 1 aviso: XMP /out/b.xmp: negado', kind: 'warn' },
    ],
  ])('the toast of an export that ended with the dialog closed: %j', (s, want) => {
    expect(summaryToast(s)).toEqual(want)
  })

  it('the export button counts the photos', () => {
    expect([0, 1, 2, 61].map(exportLabel)).toEqual(['Exportar 0 fotos', 'Exportar 1 foto', 'Exportar 2 fotos', 'Exportar 61 fotos'])
  })
})

describe('notes of the form', () => {
  it('the set note counts edited and RAW photos', () => {
    const photos = [photo('a', { edit: edit({ exposure: 1 }) }), photo('b', { isRaw: true }), photo('c', { isRaw: true, edit: edit() })]
    expect(setNote(photos)).toBe('2 de 3 com edição · 2 RAW')
    expect(setNote([photo('a')])).toBe('0 de 1 com edição')
    expect(setNote([])).toBe('0 de 0 com edição')
  })

  it('the retouch warning agrees with its number', () => {
    expect(retouchNote(0)).toBe('')
    expect(retouchNote(1)).toMatch(/^1 foto tem retoque de rosto, que não existe no XMP do Lightroom\/Camera Raw\. Para levar/)
    expect(retouchNote(3)).toMatch(/^3 fotos têm retoque de rosto/)
  })

  it('only editor targets say that their editor is missing', () => {
    expect(missingEditorNote('jpeg')).toBe('')
    expect(missingEditorNote('originals')).toBe('')
    expect(missingEditorNote('lightroom-classic')).toBe(
      'Lightroom Classic não foi encontrado neste computador; os arquivos ficam prontos para importar.',
    )
    expect(missingEditorNote('photoshop')).toMatch(/^Photoshop não foi encontrado/)
  })

  it('a stored target that names no destination gives JPEG', () => {
    expect(['bridge', 'capture-one', null, '', 'JPEG'].map(storedTarget)).toEqual(['bridge', 'jpeg', 'jpeg', 'jpeg', 'jpeg'])
  })
})

describe('photo sets', () => {
  it('each set keeps album order', () => {
    const photos = ['a', 'b', 'c', 'd'].map((id) => photo(id))
    const byId = { a: { selected: true, highlight: true }, b: {}, c: { selected: true }, d: { highlight: false } }
    const sets = photoSets(photos, byId, new Set(['d', 'a']))
    expect(Object.fromEntries(Object.entries(sets).map(([k, v]) => [k, v.map((p) => p.id)]))).toEqual({
      selected: ['a', 'c'],
      highlights: ['a'],
      marked: ['a', 'd'],
      all: ['a', 'b', 'c', 'd'],
    })
  })
})

describe('hand-over to an editor', () => {
  const app = (key, name) => ({ key, name, path: `/Applications/${name}.app` })
  it.each([
    ['Lightroom Classic gets the folder', app('lightroom-classic', 'Lightroom Classic'), 61, ['/out'], ''],
    ['Bridge gets the folder', app('bridge', 'Bridge'), 3, ['/out'], ''],
    ['Lightroom gets every file up to 60', app('lightroom', 'Lightroom'), 60, files(60), ''],
    ['Lightroom gets the first 60 of 61', app('lightroom', 'Lightroom'), 61, files(60), 'Abrindo as 60 primeiras no Lightroom.'],
    ['Photoshop gets the first 60 of 200', app('photoshop', 'Photoshop'), 200, files(60), 'Abrindo as 60 primeiras no Photoshop.'],
    ['Photoshop with 2 files', app('photoshop', 'Photoshop'), 2, files(2), ''],
  ])('%s', (_, editor, n, paths, warning) => {
    expect(handover(editor, summary({ files: files(n) }))).toEqual({ paths, warning })
  })
})
