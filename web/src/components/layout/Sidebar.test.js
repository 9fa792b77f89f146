import { describe, it, expect, afterEach } from 'vitest'
import { nextTick } from 'vue'
import Sidebar from './Sidebar.vue'
import Stars from '@/components/common/Stars.vue'
import { album, apart, face, fakeFaceEngine, metrics, photo, settle, testStore, FAR, ZERO } from '@/testing'
import { mountWith } from '@/testing/mount.js'
import { encodePng, decodePng } from '@/testing/png.js'
import { histogramBins } from '@/logic/faces/histogram.js'
import { histogramPath } from '@/logic/sidebar.js'
import { defaultCull } from '@/logic/culling.js'

let wrapper
afterEach(() => wrapper?.unmount())

/**
 * Mounts the sidebar beside an album of `photos`. Thumbnails read through
 * `read_cached` answer `files[path]`; the face engine's histogram decodes
 * them as the page's engine does, here with the tests' PNG reader. Frames
 * count as painted at once, unless `afterPaint` is given.
 */
async function side(photos, { files = {}, cull, state = {}, afterPaint } = {}) {
  const engine = fakeFaceEngine()
  let store, storage
  engine.histogram = async (path) => histogramBins(decodePng(await store.readCached(path)).rgba)
  ;({ store, storage } = testStore({ faceEngine: engine, ...(afterPaint && { afterPaint }) }))
  const { bridge } = store
  bridge.auto.update_photos = () => ({})
  bridge.auto.list_albums = () => []
  bridge.auto.read_cached = ({ path }) => {
    if (!(path in files)) throw 'No such file or directory (os error 2)'
    return files[path]
  }
  store.enterAlbum(album('A', photos, { cull: cull ?? defaultCull('others'), analyzedAt: 7, analysisMs: 150000 }))
  Object.assign(store.state, state)
  await settle()
  wrapper = mountWith(Sidebar, { store, attachTo: document.body })
  wrapper.storage = storage
  await settle()
  await nextTick()
  return wrapper
}

const text = (el) => el.text().replace(/\s+/g, ' ').trim()

describe('analysis card', () => {
  it('while an analysis runs: the phase, the progress in whole per cent and the note', async () => {
    const w = await side(apart(['p1']))
    Object.assign(w.store.state.analysis, { running: true, phase: 'images', done: 2, total: 3 })
    await nextTick()
    const card = w.find('.analysis')
    expect(text(card.find('.status'))).toBe('ANALISANDO FOTOS')
    expect(card.find('.status svg').classes('spin')).toBe(true)
    expect([text(card.find('.big')), card.find('.of').text()]).toEqual(['67%', '2 de 3'])
    expect(card.find('.progress-fill').element.style.width).toBe('67%')
    expect(text(card.find('.note'))).toBe(
      'Gerando previews e medindo foco, exposição e duplicatas. A grade é atualizada conforme cada foto fica pronta.',
    )
    Object.assign(w.store.state.analysis, { phase: 'faces', done: 0, total: 0 })
    await nextTick()
    expect(text(card.find('.status'))).toBe('ANALISANDO ROSTOS')
    expect([text(card.find('.big')), card.find('.of').text()]).toEqual(['0%', '0 de 0'])
    expect(text(card.find('.note'))).toMatch(/^Detectando rostos e olhos fechados\. A grade/)
  })

  it('afterwards: the count, the time, the distribution and the way back into the preferences', async () => {
    // p1 chosen, p2 blurred, p3 rejected by the user: the rest.
    const photos = apart(['p1', 'p2', 'p3'])
    photos[1].metrics = metrics({ sharpness: 2, hash: FAR })
    photos[2].user = { pick: -1 }
    const w = await side(photos)
    const card = w.find('.analysis')
    expect(text(card.find('.status'))).toBe('ANÁLISE CONCLUÍDA')
    expect(card.find('.info').attributes('title')).toBe(`Tudo roda no seu computador. Preferências: ${w.store.cullLabel}.`)
    expect([card.find('.big').text(), card.find('.of').text()]).toEqual(['3', 'fotos em 2 min 30 s'])
    const segs = card.findAll('.segment')
    expect(segs.map((s) => [s.attributes('data-bucket'), s.attributes('title')])).toEqual([
      ['selected', 'Selecionadas: 1'],
      ['rest', 'Fora da seleção: 1'],
      ['blurred', 'Desfocadas: 1'],
    ])
    for (const s of segs) expect(Number(s.element.style.flexGrow)).toBeCloseTo(1 / 3, 5)
    expect(card.find('.minutes').text()).toBe('≈ 3 min')
    await card.find('.redo').trigger('click')
    expect(w.store.state.modal).toBe('cull')
  })

  it('an album never analysed and without photos', async () => {
    const w = await side([])
    w.store.state.album.analyzedAt = null
    w.store.state.album.analysisMs = null
    await nextTick()
    const card = w.find('.analysis')
    expect(text(card.find('.status'))).toBe('AGUARDANDO ANÁLISE')
    expect([card.find('.big').text(), card.find('.of').text()]).toEqual(['0', 'fotos em —'])
    expect(card.findAll('.segment')).toHaveLength(0)
    expect(card.find('.minutes').exists()).toBe(false)
  })
})

describe('smart filters', () => {
  it('five rows with the stars of each category\'s mark and its count; a click filters and returns to the grid', async () => {
    const cull = defaultCull('others')
    cull.marks.selected.stars = 2
    cull.marks.highlights.stars = 5
    const w = await side(apart(['p1', 'p2']), { cull, state: { view: 'loupe' } })
    const rows = w.findAll('.filter-row')
    expect(rows.map((r) => r.find('.filter-label').text())).toEqual(['Todas', 'Selecionadas', 'Destaques', 'Desfocadas', 'Olhos fechados'])
    const counts = w.store.ai.counts
    expect(rows.map((r) => Number(r.find('.count').text()))).toEqual(['all', 'selected', 'highlights', 'blurry', 'eyes'].map((k) => counts[k]))
    expect(counts.all).toBe(2)
    expect(rows[0].findComponent(Stars).exists()).toBe(false)
    expect(rows.slice(1).map((r) => r.findComponent(Stars).props())).toMatchObject([
      { value: 2, size: 9 }, { value: 5, size: 9 }, { value: cull.marks.blurry.stars }, { value: cull.marks.eyes.stars },
    ])
    expect(rows[0].classes('current')).toBe(true)
    await rows[3].trigger('click')
    expect(w.store.state).toMatchObject({ filter: 'blurry', view: 'grid' })
    expect(w.find('.filter-row[data-filter="blurry"]').classes('current')).toBe(true)
  })

  it('the switch shows whose marks are in force, and clearing them is offered while they are', async () => {
    const photos = apart(['p1', 'p2'])
    photos[0].user = { pick: -1 }
    const w = await side(photos)
    const sw = w.find('.switch')
    expect(sw.attributes()).toMatchObject({ 'aria-checked': 'true', title: 'Mostrando suas marcações por cima da IA' })
    await w.find('.reset-mine').trigger('click')
    expect(w.store.photoById.get('p1').user).toEqual({ pick: null, rating: null, color: null })
    await sw.trigger('click')
    expect(w.store.state.useMine).toBe(false)
    expect(w.find('.switch').attributes('title')).toBe('Mostrando só a escolha da IA')
    expect(w.find('.reset-mine').exists()).toBe(false)
  })
})

describe('key faces', () => {
  const desc = (x) => Array.from({ length: 128 }, (_, i) => (i === 0 ? x : 0))
  // Two people: "ana" in three photos, "bia" in two; the widest face of ana in a2.
  function faces(thumb = (id) => `/cache/${id}_t.jpg`) {
    const seen = (id, i, list) =>
      photo(id, { capturedAt: i * 1e6, metrics: metrics({ hash: i % 2 ? FAR : ZERO }), width: 1000, height: 500, thumb: thumb(id), faces: list })
    return [
      seen('a1', 0, [face({ descriptor: desc(0.1), w: 0.09 })]),
      seen('a2', 1, [face({ descriptor: desc(0.1), x: 0.45, y: 0.4, w: 0.1, h: 0.2 }), face({ descriptor: desc(0.9), w: 0.05 })]),
      seen('a3', 2, [face({ descriptor: desc(0.1), w: 0.08 }), face({ descriptor: desc(0.9), w: 0.06 })]),
    ]
  }

  it('shows each person\'s widest face cropped from its thumbnail, with the count of their photos', async () => {
    const w = await side(faces())
    const people = w.findAll('.person:not(.add)')
    expect(people.map((p) => [p.attributes('data-person'), p.find('.n').text(), p.attributes('title')])).toEqual([
      ['p0', '3', '3 fotos'],
      ['p1', '2', '2 fotos'],
    ])
    const s = people[0].element.style
    expect(s.backgroundImage).toBe('url("qvfile://localhost/cache/a2_t.jpg")')
    // a 150 x 150 px square of a 1000 x 500 photo, centred on the face
    expect(s.backgroundSize).toBe(`${100 / 0.15}% ${100 / 0.3}%`)
    expect(s.backgroundPosition).toBe(`${(0.425 / 0.85) * 100}% ${(0.35 / 0.7) * 100}%`)
    expect(w.find('.manage').text()).toBe('Gerenciar')
  })

  // The DOM stand-in's style parser refuses a ")", a blank or a ";" inside a
  // quoted url(), which browsers accept; the window test sends such paths
  // through WebKit's.
  it.each([
    ['a double quote', '/cache/a"b/a2_t.jpg'],
    ['a backslash', '/cache/a\\b/a2_t.jpg'],
    ['both', '/cache/x\\"/a2_t.jpg'],
  ])('a thumbnail path holding %s stays inside its url()', async (_, path) => {
    const w = await side(faces((id) => (id === 'a2' ? path : `/cache/${id}_t.jpg`)))
    const el = w.find('.person[data-person="p0"]').element
    // Parsed back by the style engine: one image, its URL the whole path.
    const url = el.style.backgroundImage.match(/^url\("((?:[^"\\]|\\.)*)"\)$/)
    expect(url).not.toBe(null)
    expect(url[1].replace(/\\(.)/g, '$1')).toBe(`qvfile://localhost${path}`)
    expect(el.style.color).toBe('')
  })

  it('a click filters by the person and a second click clears it; the view stays', async () => {
    const w = await side(faces(), { state: { view: 'compare' } })
    const p0 = () => w.find('.person[data-person="p0"]')
    await p0().trigger('click')
    expect(w.store.state.person).toBe('p0')
    expect(p0().classes('filtered')).toBe(true)
    await p0().trigger('click')
    expect(w.store.state.person).toBe(null)
    expect(w.store.state.view).toBe('compare')
  })

  it('the management mode marks and unmarks key people, stored for the album', async () => {
    const w = await side(faces())
    await w.find('.manage').trigger('click')
    expect(w.find('.manage').text()).toBe('Concluir')
    expect(text(w.find('.hint'))).toBe(
      'Clique nos rostos dos noivos, do aniversariante ou do cliente. Com pessoas-chave, "olhos fechados" passa a valer só para elas.',
    )
    const p1 = () => w.find('.person[data-person="p1"]')
    expect(p1().classes('faint')).toBe(true)
    expect(p1().attributes('title')).toBe('Marcar como pessoa-chave')
    await p1().trigger('click')
    expect(w.store.state.person).toBe(null)
    expect(w.store.state.keyFaces).toHaveLength(1)
    expect(JSON.parse(w.storage.getItem('quorvel:key:A'))).toEqual(w.store.state.keyFaces)
    expect(p1().classes()).toEqual(expect.arrayContaining(['key']))
    expect(p1().find('.pin').exists()).toBe(true)
    expect(p1().attributes('title')).toBe('Tirar das pessoas-chave')
    await p1().trigger('click')
    expect(w.store.state.keyFaces).toHaveLength(0)
    // The dashed button switches the mode too.
    await w.find('.person.add').trigger('click')
    expect(w.find('.manage').text()).toBe('Gerenciar')
    expect(w.find('.person.add').attributes('title')).toBe('Escolher pessoas-chave')
  })

  it('wait for the album\'s first frame, with the active photo; another album opened waits again, never showing the last one\'s', async () => {
    const frames = []
    const paint = async () => {
      for (const run of frames.splice(0)) run()
      await nextTick()
    }
    const w = await side(faces(), { afterPaint: (run) => frames.push(run) })
    const histograms = []
    const histogram = w.store.histogram
    w.store.histogram = (path) => (histograms.push(path), histogram(path))
    const shown = () => ({
      people: w.findAll('.person:not(.add)').map((p) => p.attributes('data-person')),
      manage: w.find('.manage').exists(),
      hint: w.find('.hint').exists() ? text(w.find('.hint')) : null,
      active: w.find('.active-name').exists() ? w.find('.active-name').text() : null,
    })
    const waiting = { people: [], manage: false, hint: null, active: null }
    expect(shown()).toEqual(waiting)
    await paint()
    expect(shown()).toEqual({ people: ['p0', 'p1'], manage: true, hint: null, active: 'a1.jpg' })
    expect(histograms).toEqual(['/cache/a1_t.jpg'])

    w.store.enterAlbum(album('B', [photo('b1')], { analyzedAt: 7 }))
    await nextTick()
    expect(shown()).toEqual(waiting)
    await paint()
    await settle()
    expect(shown()).toEqual({ people: [], manage: false, hint: 'Nenhum rosto recorrente encontrado.', active: 'b1.jpg' })
    expect(histograms).toEqual(['/cache/a1_t.jpg', '/cache/b1_t.jpg'])
  })

  it.each([
    ['while an analysis runs', true, 'Os rostos aparecem aqui ao fim da análise.'],
    ['after it', false, 'Nenhum rosto recorrente encontrado.'],
  ])('without people %s', async (_, running, hint) => {
    const w = await side(apart(['p1']))
    w.store.state.analysis.running = running
    await nextTick()
    expect(w.find('.hint').text()).toBe(hint)
    expect(w.find('.manage').exists()).toBe(false)
  })
})

describe('active photo', () => {
  const full = () =>
    photo('p1', {
      name: 'IMG_0042.CR3',
      relPath: 'dia 1/IMG_0042.CR3',
      width: 6000,
      height: 4000,
      size: 24_560_000,
      isRaw: true,
      pairPath: '/fotos/dia 1/IMG_0042.JPG',
      capturedAt: Date.UTC(2024, 5, 1, 23, 30, 5),
      exif: { camera: 'Canon EOS R5', lens: 'RF 50mm F1.2', iso: 400, aperture: 1.2, shutter: '1/250', focal: 50 },
      faces: [face({ w: 0.2, leftEar: 0.1, rightEar: 0.1 }), face({ w: 0.03 })],
      editedThumb: '/cache/p1_e12345678.jpg',
    })

  it('shows the name, the stars, the state, the facts, the meters and the faces', async () => {
    const w = await side([full(), ...apart(['p2'])])
    const a = w.find('.active-photo')
    expect(a.find('.active-name').text()).toBe('IMG_0042.CR3')
    expect(a.find('.active-name').attributes('title')).toBe('dia 1/IMG_0042.CR3')
    expect(a.find('.active-thumb').attributes('src')).toBe('qvfile://localhost/cache/p1_e12345678.jpg')
    const terms = a.findAll('dt').map((d) => d.text())
    const values = a.findAll('dd').map((d) => d.text())
    expect(terms).toEqual(['Câmera', 'Lente', 'Exposição', 'Captura', 'Arquivo'])
    expect(values[0]).toBe('Canon EOS R5')
    expect(values[2]).toBe('ISO 400 · f/1.2 · 1/250 · 50 mm')
    expect(values[3]).toContain('23:30:05')
    expect(values[4]).toBe('6000×4000 · 24.6 MB · RAW+JPEG')
    expect(a.findAll('.meter').map((m) => m.attributes('data-meter'))).toEqual(['Foco', 'Exposição', 'Nota IA'])
    expect(a.find('.meter[data-meter="Exposição"] .meter-fill').element.style.width).toBe('47%')
    expect(text(a.find('.faces-line'))).toBe('2 rostos · olhos fechados')
    expect(a.find('.state-line').text()).toBe('Fora da seleção') // closed eyes
  })

  it.each([
    ['chosen by the AI', {}, 'Escolhida pela IA', 'green'],
    ['chosen by the user', { pick: 1 }, 'Escolhida por você', 'green'],
    ['rejected', { pick: -1 }, 'Rejeitada', 'red'],
  ])('state line: %s', async (_, user, want, tone) => {
    const w = await side(apart(['p1']).map((p) => ({ ...p, user })))
    expect(w.find('.state-line').text()).toBe(want)
    expect(w.find('.state-line').classes(tone)).toBe(true)
  })

  it('the stars set the user\'s rating; the current one clears it', async () => {
    const w = await side(apart(['p1']))
    const stars = () => w.find('.active-photo').findComponent(Stars)
    expect(stars().props()).toMatchObject({ editable: true, size: 15 })
    await stars().findAll('.star').at(3).trigger('click')
    expect(w.store.photoById.get('p1').user.rating).toBe(4)
    await nextTick()
    await stars().findAll('.star').at(3).trigger('click')
    expect(w.store.photoById.get('p1').user.rating).toBe(null)
  })

  it('a colour button sets the colour; the colour shown, even the category\'s, sets none', async () => {
    const cull = defaultCull('others')
    cull.marks.selected.color = 'green'
    cull.marks.highlights.color = 'green'
    const w = await side(apart(['p1']), { cull })
    const swatch = (c) => w.find(`.swatch[data-color="${c}"]`)
    expect(w.findAll('.swatch').map((s) => s.attributes('title'))).toEqual(['Vermelho (6)', 'Amarelo (7)', 'Verde (8)', 'Azul (9)', 'Roxo'])
    expect(swatch('green').classes('chosen')).toBe(true)
    await swatch('green').trigger('click')
    expect(w.store.photoById.get('p1').user.color).toBe('')
    await nextTick()
    expect(w.findAll('.swatch.chosen')).toHaveLength(0)
    await swatch('red').trigger('click')
    expect(w.store.photoById.get('p1').user.color).toBe('red')
  })

  it('a double click on the thumbnail opens the loupe; a photo with fewer facts shows fewer lines', async () => {
    const w = await side([photo('p1', { metrics: null, thumb: null, width: 640, height: 427, size: 1_000_000 })])
    expect(w.find('.active-thumb').exists()).toBe(false)
    expect(w.findAll('dt').map((d) => d.text())).toEqual(['Arquivo'])
    expect(w.find('dd').text()).toBe('640×427 · 1000 KB')
    expect(w.findAll('.meter')).toHaveLength(0)
    expect(w.find('.faces-line').exists()).toBe(false)
    w.store.state.album.photos[0].thumb = '/cache/p1_t.jpg'
    await nextTick()
    await w.find('.active-thumb').trigger('dblclick')
    expect(w.store.state.view).toBe('loupe')
  })

  it('no active photo, no block', async () => {
    const w = await side(apart(['p1']))
    w.store.state.activeId = null
    await nextTick()
    expect(w.find('.active-photo').exists()).toBe(false)
  })
})

describe('histogram', () => {
  // 2 x 2 pixels, lossless: two red, one green, one blue.
  const PIXELS = [[255, 0, 0, 255], [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]]
  const files = { '/cache/p1_t.jpg': encodePng(2, 2, PIXELS), '/cache/p2_t.jpg': encodePng(1, 1, [[128, 128, 128, 255]]) }
  const paths = (w) => w.findAll('.histogram path').map((p) => [p.attributes('fill'), p.attributes('d')])

  it('is drawn from the plain thumbnail\'s bytes, red, then green, then blue', async () => {
    const photos = apart(['p1', 'p2'])
    photos[0].editedThumb = '/cache/p1_e0.jpg'
    const w = await side(photos, { files })
    expect(w.store.bridge.of('read_cached').map((c) => c.args.path)).toEqual(['/cache/p1_t.jpg'])
    // bins: red 2 at 63 and 2 at 0; green and blue 1 at 63 and 3 at 0; the top bin is 3
    const red = new Array(64).fill(0)
    red[0] = 2 / 3
    red[63] = 2 / 3
    const other = new Array(64).fill(0)
    other[0] = 1
    other[63] = 1 / 3
    expect(paths(w)).toEqual([
      ['rgba(240,102,79,.45)', histogramPath(red)],
      ['rgba(62,207,116,.4)', histogramPath(other)],
      ['rgba(91,124,250,.45)', histogramPath(other)],
    ])
    expect(paths(w)[1][1]).toMatch(/^M0 40 L0 2 /)
  })

  it('follows the active photo, and a late answer for another photo is dropped', async () => {
    const w = await side(apart(['p1', 'p2', 'p3']), { files })
    expect(w.findAll('.histogram path')).toHaveLength(3)
    // p3's thumbnail cannot be read: no histogram.
    w.store.state.activeId = 'p3'
    await settle()
    await nextTick()
    expect(w.find('.histogram').exists()).toBe(false)
    // An answer for p1 that arrives after p2 became active is not drawn.
    delete w.store.bridge.auto.read_cached
    w.store.state.activeId = 'p1'
    await settle()
    w.store.state.activeId = 'p2'
    await settle()
    const [late, now] = w.store.bridge.of('read_cached').slice(-2)
    now.resolve(files['/cache/p2_t.jpg'])
    await settle()
    late.resolve(files['/cache/p1_t.jpg'])
    await settle()
    await nextTick()
    const grey = new Array(64).fill(0)
    grey[32] = 1
    expect(paths(w).map(([, d]) => d)).toEqual([histogramPath(grey), histogramPath(grey), histogramPath(grey)])
  })
})
