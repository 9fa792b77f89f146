import { describe, it, expect, afterEach } from 'vitest'
import { nextTick } from 'vue'
import AlbumView from './AlbumView.vue'
import PhotoCard from '@/components/album/PhotoCard.vue'
import { album, apart, bits, face, metrics, photo, settle, testStore, FAR, ZERO } from '@/testing'
import { mountWith } from '@/testing/mount.js'
import { OVERSCAN } from '@/logic/grid.js'

let wrapper
afterEach(() => wrapper?.unmount())

/** Mounts the album view on an album of `photos`, entered as the store enters it. */
async function open(photos, { state = {}, afterPaint } = {}) {
  const { store, bridge } = testStore(afterPaint ? { afterPaint } : {})
  bridge.auto.update_photos = () => ({})
  bridge.auto.list_albums = () => []
  store.enterAlbum(album('A', photos))
  Object.assign(store.state, state)
  await settle()
  wrapper = mountWith(AlbumView, { store, attachTo: document.body })
  await nextTick()
  return wrapper
}

const ids = (w) => w.findAll('.card').map((c) => c.attributes('data-id'))
const card = (w, id) => w.find(`.card[data-id="${id}"]`)

// A burst of three (b1 the best: the sharpest), then three photos apart.
function burst() {
  const sharp = { b1: 140, b2: 100, b3: 90 }
  const stack = Object.entries(sharp).map(([id, s], i) =>
    photo(id, { capturedAt: 1000 + i * 200, metrics: metrics({ sharpness: s, hash: i === 2 ? bits(3) : ZERO }) }),
  )
  const rest = ['c1', 'c2', 'c3'].map((id, i) =>
    photo(id, { capturedAt: (i + 1) * 1e7, metrics: metrics({ hash: i % 2 ? ZERO : FAR }) }),
  )
  return [...stack, ...rest]
}

describe('album header', () => {
  it('shows the name, how many photos are shown and the analysis status', async () => {
    const w = await open(apart(['p1', 'p2', 'p3']))
    w.store.state.album.analyzedAt = 5
    w.store.state.album.analysisMs = 42000
    w.store.state.filter = 'eyes'
    await nextTick()
    expect(w.find('h1').text()).toBe('A')
    expect(w.find('.sub').text().replace(/\s+/g, ' ')).toBe('Mostrando 0 de 3 fotos · Seleção feita pela IA em 42 s')
    w.store.state.analysis.running = true
    w.store.state.analysis.phase = 'faces'
    await nextTick()
    expect(w.find('.status').text()).toBe('Analisando rostos e olhos…')
    expect(w.find('.status').classes('running')).toBe(true)
  })

  it('counts of none and of one read as Portuguese has them', async () => {
    const none = await open([])
    expect(none.find('.sub').text().replace(/\s+/g, ' ')).toMatch(/^Mostrando 0 de 0 fotos ·/)
    none.unmount()
    const one = await open(apart(['p1']))
    expect(one.find('.sub').text().replace(/\s+/g, ' ')).toMatch(/^Mostrando 1 de 1 foto ·/)
    expect(one.find('.action-bar .count').text()).toBe('1 de 1 escolhida')
    expect(one.find('.action-bar .export').text()).toBe('Exportar 1 foto')
  })

  it('the chips show each category with its count, and a click sets the filter', async () => {
    const w = await open(burst())
    const chips = w.findAll('.chip')
    expect(chips.map((c) => c.text().replace(/\s+/g, ' '))).toEqual([
      'Todas 6', 'Selecionadas 4', 'Destaques 1', 'Desfocadas 0', 'Olhos fechados 0', 'Duplicadas 2', 'Avisos 0',
    ])
    expect(chips[0].classes('current')).toBe(true)
    await w.find('.chip[data-filter="duplicates"]').trigger('click')
    expect(w.store.state.filter).toBe('duplicates')
    expect(ids(w)).toEqual(['b2', 'b3'])
  })

  it('a filtered person adds a chip that clears the person filter', async () => {
    const d = (x) => Array.from({ length: 128 }, (_, i) => (i === 0 ? x : 0))
    const withFace = (id, i) => photo(id, { capturedAt: i * 1e6, metrics: metrics({ hash: i % 2 ? FAR : ZERO }), faces: [face({ descriptor: d(0.1) })] })
    const w = await open([withFace('f1', 0), withFace('f2', 1), ...apart(['x1'])])
    w.store.state.person = 'p0'
    await nextTick()
    expect(ids(w)).toEqual(['f1', 'f2'])
    const chip = w.find('.chip.person')
    expect(chip.text()).toBe('Pessoa filtrada')
    await chip.trigger('click')
    expect(w.store.state.person).toBe(null)
    expect(w.find('.chip.person').exists()).toBe(false)
  })

  it('spray mode switches from its button, with "ativo" while on', async () => {
    const w = await open(apart(['p1']))
    const btn = w.find('.spray-toggle')
    expect(btn.text()).toBe('Modo Spray')
    await btn.trigger('click')
    expect(w.store.state.spray).toBe(true)
    expect(w.find('.spray-toggle').text().replace(/\s+/g, ' ')).toBe('Modo Spray ativo')
  })

  it('the size control sets the card size as a number, and fills its track to match', async () => {
    const w = await open(apart(['p1']))
    const range = w.find('.size input')
    expect(range.attributes()).toMatchObject({ min: '160', max: '420', step: '10' })
    await range.setValue('290')
    expect(w.store.state.cardSize).toBe(290)
    expect(range.element.style.getPropertyValue('--fill')).toBe('50%')
  })
})

describe('sort menu', () => {
  const named = () => [
    photo('a', { name: 'IMG_10.jpg', relPath: 'IMG_10.jpg', capturedAt: 3, metrics: metrics({ sharpness: 50, hash: ZERO }) }),
    photo('b', { name: 'img_9.jpg', relPath: 'img_9.jpg', capturedAt: 1e7, metrics: metrics({ sharpness: 150, hash: ZERO }) }),
    photo('c', { name: 'IMG_2.jpg', relPath: 'IMG_2.jpg', capturedAt: null, mtime: 2e7, metrics: metrics({ sharpness: 100, hash: FAR }) }),
  ]
  const menu = async (w) => {
    if (!w.find('.sort-menu').exists()) await w.find('.sort-button').trigger('click')
    return w.find('.sort-menu')
  }
  const choose = async (w, key) => (await menu(w)).find(`[data-sort="${key}"]`).trigger('click')

  it('lists the four keys, the current one checked, and the direction in force', async () => {
    const w = await open(named())
    expect(w.find('.sort-button').text()).toBe('Data de captura')
    const m = await menu(w)
    expect(m.findAll('.menu-item').map((i) => i.text())).toEqual([
      'Data de captura', 'Nome do arquivo', 'Nota da IA', 'Nitidez', 'Crescente',
    ])
    expect(m.find('.menu-item.active').attributes('data-sort')).toBe('date')
  })

  it.each([
    ['date', false, ['a', 'b', 'c']], // a photo without a capture time sorts at its file time
    ['name', false, ['a', 'c', 'b']], // lower-cased, compared by code units: img_10 before img_2
    ['sharp', false, ['a', 'c', 'b']],
    ['sharp', true, ['b', 'c', 'a']],
  ])('sorted by %s (descending: %s)', async (key, desc, want) => {
    const w = await open(named())
    if (key !== 'date') await choose(w, key)
    if (desc) await (await menu(w)).find('.direction').trigger('click')
    expect(w.store.state.sortDesc).toBe(desc)
    expect(ids(w)).toEqual(want)
  })

  it('the current key flips the direction, another keeps it, and every choice closes the menu', async () => {
    const w = await open(named())
    await choose(w, 'date')
    expect(w.store.state).toMatchObject({ sort: 'date', sortDesc: true })
    expect(w.find('.sort-menu').exists()).toBe(false)
    await choose(w, 'name')
    expect(w.store.state).toMatchObject({ sort: 'name', sortDesc: true })
    expect(w.find('.sort-button').text()).toBe('Nome do arquivo')
    expect((await menu(w)).find('.direction').text()).toBe('Decrescente')
  })

  it('a press outside the sort control closes the menu', async () => {
    const w = await open(named())
    await menu(w)
    w.find('.sort-menu').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(w.find('.sort-menu').exists()).toBe(true)
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(w.find('.sort-menu').exists()).toBe(false)
  })
})

describe('grid and stacks', () => {
  it('folds a burst behind its best photo; its button opens the stack right after it', async () => {
    const w = await open(burst())
    expect(ids(w)).toEqual(['b1', 'c1', 'c2', 'c3'])
    const btn = card(w, 'b1').find('.stack')
    expect(btn.text()).toBe('+2')
    expect(btn.attributes('title')).toBe('Ver as parecidas')
    await btn.trigger('click')
    expect(w.store.state.activeId).toBe('b1') // the button does not reach the card
    expect(ids(w)).toEqual(['b1', 'b2', 'b3', 'c1', 'c2', 'c3'])
    expect(card(w, 'b1').find('.stack').attributes('title')).toBe('Recolher pilha')
    expect(card(w, 'b2').find('.stack.badge').text()).toBe('parecida')
    expect(card(w, 'b2').classes('expanded')).toBe(true)
    await card(w, 'b1').find('.stack').trigger('click')
    expect(ids(w)).toEqual(['b1', 'c1', 'c2', 'c3'])
  })

  it('a frame chosen over a rejected best photo takes the stack\'s card, also under "Selecionadas"', async () => {
    const w = await open(burst())
    w.store.setUser(['b1', 'b3'], { pick: -1 }) // "Só esta" on b2
    w.store.setUser(['b2'], { pick: 1 })
    await nextTick()
    expect(ids(w)).toEqual(['b2', 'c1', 'c2', 'c3'])
    expect(card(w, 'b2').find('.stack').text()).toBe('+2')
    w.store.state.filter = 'selected'
    await nextTick()
    expect(ids(w)).toEqual(['b2', 'c1', 'c2', 'c3'])
    w.store.state.filter = 'all'
    await card(w, 'b2').find('.stack').trigger('click')
    expect(ids(w)).toEqual(['b2', 'b1', 'b3', 'c1', 'c2', 'c3'])
    expect(card(w, 'b1').find('.stack.badge').text()).toBe('parecida')
    expect(card(w, 'b1').find('.tag.reject').exists()).toBe(true)
  })

  it.each([
    ['a search text', { search: 'b' }, ['b1', 'b2', 'b3']],
    ['stacking off', { stack: false }, ['b1', 'b2', 'b3', 'c1', 'c2', 'c3']],
    ['the filter "warnings"', { filter: 'warnings' }, []],
  ])('duplicates are listed with %s', async (_, state, want) => {
    const w = await open(burst(), { state })
    await nextTick()
    expect(ids(w)).toEqual(want)
    if (want.includes('b2')) expect(card(w, 'b2').find('.stack.badge').exists()).toBe(true)
  })

  it.each([
    ['an album without photos', [], {}, 'Nenhuma foto nesta pasta.'],
    ['a search that finds nothing', apart(['p1']), { search: ' zzz ' }, 'Nada encontrado para "zzz".'],
    ['an empty category', apart(['p1']), { filter: 'eyes' }, 'Nenhuma foto nesta categoria.'],
  ])('the empty grid of %s', async (_, photos, state, text) => {
    const w = await open(photos, { state })
    await nextTick()
    expect(w.find('.empty').text()).toBe(text)
  })

  it('tells the key handler how many columns it shows', async () => {
    const w = await open(apart(['p1']))
    expect(Number(w.find('[data-grid-columns]').attributes('data-grid-columns'))).toBeGreaterThanOrEqual(1)
    w.store.state.cardSize = 420
    await nextTick()
    // 1200 px wide before a measure: 1152 px of content hold two cards of 420
    expect(w.find('[data-grid-columns]').attributes('data-grid-columns')).toBe('2')
  })

  it('a photo made active while folded behind its stack\'s card scrolls the card into view', async () => {
    const far = apart(Array.from({ length: 60 }, (_, i) => `p${i}`))
    const stack = ['s1', 's2'].map((id, i) =>
      photo(id, { capturedAt: 9e9 + i, metrics: metrics({ sharpness: i ? 100 : 300, hash: FAR }) }),
    )
    const w = await open([...far, ...stack])
    const el = w.find('.grid-scroll').element
    const to = []
    el.scrollTo = ({ top }) => to.push(top)
    w.store.state.activeId = 's2'
    await nextTick()
    await nextTick()
    expect(to).toHaveLength(1)
    expect(to[0]).toBeGreaterThan(1000)
  })

  it('builds only the rows near the viewport of a large album', async () => {
    const many = Array.from({ length: 5000 }, (_, i) => `p${i}`)
    const w = await open(apart(many))
    const built = w.findAll('.card').length
    expect(built).toBeGreaterThan(0)
    expect(built).toBeLessThan(60)
    expect(ids(w)[0]).toBe('p0')
    // The scroll height is that of every row.
    const rows = Math.ceil(5000 / Number(w.find('[data-grid-columns]').attributes('data-grid-columns')))
    expect(parseFloat(w.find('.sizer').element.style.height)).toBeGreaterThan(rows * 200)
  })

  it('a grid mounted again in a window of another size lays out at the size it measures', async () => {
    const size = { w: 1400, h: 800 }
    const own = ['clientWidth', 'clientHeight'].map((key) => [key, Object.getOwnPropertyDescriptor(HTMLElement.prototype, key)])
    const box = (key, of) => Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get() { return this.classList.contains('grid-scroll') ? size[of] : 0 } })
    box('clientWidth', 'w')
    box('clientHeight', 'h')
    try {
      const cols = (w) => Number(w.find('[data-grid-columns]').attributes('data-grid-columns'))
      const first = await open(apart(['p1', 'p2', 'p3', 'p4', 'p5', 'p6']))
      expect(cols(first)).toBe(5)
      first.unmount()
      size.w = 700
      const again = await open(apart(['p1', 'p2', 'p3', 'p4', 'p5', 'p6']))
      await nextTick()
      expect(cols(again)).toBe(2)
      expect(again.find('.cards').element.style.gridTemplateColumns).toBe('repeat(2, minmax(0, 1fr))')
    } finally {
      for (const [key, d] of own) {
        if (d) Object.defineProperty(HTMLElement.prototype, key, d)
        else delete HTMLElement.prototype[key]
      }
    }
  })

  it('holds only the rows in view until its first frame is painted, then the rows beyond them', async () => {
    const frames = []
    const many = Array.from({ length: 5000 }, (_, i) => `p${i}`)
    const w = await open(apart(many), { afterPaint: (run) => frames.push(run) })
    const cols = Number(w.find('[data-grid-columns]').attributes('data-grid-columns'))
    const first = ids(w)
    expect(first.length % cols).toBe(0)
    expect(first).toEqual(many.slice(0, first.length))
    for (const run of frames.splice(0)) run()
    await nextTick()
    // OVERSCAN rows more below; none above the first row.
    expect(ids(w)).toEqual(many.slice(0, first.length + OVERSCAN * cols))
  })
})

describe('choosing and batch marks', () => {
  const click = (w, id, mods = {}) => card(w, id).trigger('click', mods)

  it('a click makes a photo active, a double click opens the loupe', async () => {
    const w = await open(apart(['p1', 'p2', 'p3']))
    await click(w, 'p2')
    expect(w.store.state.activeId).toBe('p2')
    await card(w, 'p3').trigger('dblclick')
    expect(w.store.state).toMatchObject({ activeId: 'p3', view: 'loupe' })
  })

  it.each([
    ['Ctrl toggles the mark', { ctrlKey: true }, 'p3', ['p3']],
    ['Cmd toggles the mark', { metaKey: true }, 'p3', ['p3']],
    ['Shift marks the range from the active photo', { shiftKey: true }, 'p4', ['p2', 'p3', 'p4']],
    ['Shift marks a range backwards', { shiftKey: true }, 'p1', ['p2', 'p1']],
  ])('%s', async (_, mods, target, want) => {
    const w = await open(apart(['p1', 'p2', 'p3', 'p4', 'p5']))
    w.store.state.activeId = 'p2'
    await click(w, target, mods)
    expect([...w.store.state.marked]).toEqual(want)
    expect(w.store.state.activeId).toBe(target)
  })

  it('Shift-click with an active photo that is not shown marks nothing; with none it marks the card only', async () => {
    const w = await open(apart(['p1', 'p2', 'p3']))
    w.store.state.activeId = 'gone'
    await click(w, 'p3', { shiftKey: true })
    expect(w.store.state.marked.size).toBe(0)
    w.store.state.activeId = null
    await click(w, 'p2', { shiftKey: true })
    expect([...w.store.state.marked]).toEqual(['p2'])
  })

  it('the batch circle toggles the mark without choosing the photo; the background clears the marks', async () => {
    const w = await open(apart(['p1', 'p2']))
    const circle = card(w, 'p2').find('.batch')
    expect(circle.attributes('title')).toBe('Selecionar em lote')
    await circle.trigger('click')
    expect([...w.store.state.marked]).toEqual(['p2'])
    expect(w.store.state.activeId).toBe('p1')
    expect(card(w, 'p2').find('.batch').classes('on')).toBe(true)
    expect(card(w, 'p2').find('.batch').attributes('title')).toBe('Tirar da seleção em lote')
    expect(card(w, 'p2').classes('marked')).toBe(true)
    await w.find('.grid-scroll').trigger('click')
    expect(w.store.state.marked.size).toBe(0)
  })

  it('the action bar acts on the marked photos', async () => {
    const w = await open(apart(['p1', 'p2', 'p3']))
    const bar = () => w.find('.action-bar')
    expect(bar().text().replace(/\s+/g, ' ')).toBe('3 de 3 escolhidas Exportar 3 fotos')
    w.store.state.marked = new Set(['p2'])
    await nextTick()
    expect(bar().find('.count').text()).toBe('1 selecionada')
    expect(bar().find('.compare').attributes('disabled')).toBeDefined()
    await bar().find('.reject').trigger('click')
    expect(w.store.photoById.get('p2').user).toEqual({ pick: -1 })
    expect(bar().find('.export').text()).toBe('Exportar 2 fotos')
    w.store.state.marked = new Set(['p1', 'p2'])
    await nextTick()
    expect(bar().find('.count').text()).toBe('2 selecionadas')
    await bar().find('.choose').trigger('click')
    expect(['p1', 'p2'].map((id) => w.store.photoById.get(id).user.pick)).toEqual([1, 1])
    await bar().find('.compare').trigger('click')
    expect(w.store.state.view).toBe('compare')
    expect(bar().exists()).toBe(true) // also over the compare view
    await bar().find('.clear').trigger('click')
    expect(w.store.state.marked.size).toBe(0)
    await bar().find('.export').trigger('click')
    expect(w.store.state.modal).toBe('export')
  })

  it('the export button is disabled while nothing is chosen; without marks "Escolher" is not offered', async () => {
    const w = await open(apart(['p1', 'p2']))
    w.store.setUser(['p1', 'p2'], { pick: -1 })
    await nextTick()
    expect(w.find('.action-bar .export').attributes('disabled')).toBeDefined()
    expect(w.find('.action-bar .export').text()).toBe('Exportar 0 fotos')
    expect(w.find('.action-bar .count').text()).toBe('0 de 2 escolhidas')
    expect(w.find('.action-bar .choose').exists()).toBe(false)
    w.store.state.view = 'loupe'
    await nextTick()
    expect(w.find('.action-bar').exists()).toBe(false)
  })
})

describe('spray mode', () => {
  const press = (w, id) => card(w, id).trigger('pointerdown')
  const enter = (w, id) => card(w, id).trigger('pointerenter')
  const picks = (w) => w.store.photos.map((p) => p.user?.pick ?? null)

  it.each([
    ['begun on a selected photo rejects every photo it crosses', null, [-1, -1, -1, null]],
    ['begun on an unselected photo chooses every photo it crosses', -1, [1, 1, 1, null]],
  ])('a stroke %s', async (_, first, want) => {
    const photos = apart(['p1', 'p2', 'p3', 'p4'])
    if (first) photos[0].user = { pick: first }
    photos[1].user = { pick: -1 } // crossed whatever it is
    const w = await open(photos, { state: { spray: true } })
    await press(w, 'p1')
    await enter(w, 'p2')
    await enter(w, 'p3')
    window.dispatchEvent(new Event('pointerup'))
    await enter(w, 'p4')
    expect(picks(w)).toEqual(want)
  })

  it('clicks do nothing in spray mode, and the cards show a crosshair', async () => {
    const w = await open(apart(['p1', 'p2']), { state: { spray: true } })
    await card(w, 'p2').trigger('click', { shiftKey: true })
    await card(w, 'p2').trigger('dblclick')
    expect(w.store.state).toMatchObject({ activeId: 'p1', view: 'grid' })
    expect(w.store.state.marked.size).toBe(0)
    expect(card(w, 'p2').classes('spray')).toBe(true)
  })

  it('outside spray mode a press and the pointer crossing change nothing', async () => {
    const w = await open(apart(['p1', 'p2']))
    await press(w, 'p1')
    await enter(w, 'p2')
    expect(picks(w)).toEqual([null, null])
  })
})

describe('cards', () => {
  const rec = (o = {}) => ({ selected: false, pick: 0, highlight: false, rating: 0, color: null, ...o })
  const mountCard = async (p, r, props = {}) => {
    const { store } = testStore()
    wrapper = mountWith(PhotoCard, { store, props: { photo: p, r, ...props } })
    await nextTick()
    return wrapper
  }
  const tags = (w) => w.findAll('.tag').map((t) => t.text() || t.attributes('title'))

  it.each([
    ['a highlight', {}, { highlight: true, selected: true }, ['DESTAQUE']],
    ['a rejection wins over closed eyes and blur', {}, { pick: -1, eyesClosed: true, blurry: true }, ['REJEITADA']],
    ['closed eyes win over blur', {}, { eyesClosed: true, blurry: true }, ['OLHOS']],
    ['blur', {}, { blurry: true }, ['FOCO']],
    ['an edited photo', { editedThumb: '/c/p_e1.jpg' }, {}, ['Editada']],
    ['a warning', {}, { warning: 'Superexposta' }, ['Superexposta']],
    ['no warning tag for an unreadable photo', { thumb: null, error: 'falhou' }, { warning: 'falhou' }, []],
  ])('tags: %s', async (_, o, r, want) => {
    const w = await mountCard(photo('p', o), rec(r))
    expect(tags(w)).toEqual(want)
  })

  it.each([
    ['the edited thumbnail', { editedThumb: '/c/p_e.jpg' }, 'img', 'qvfile://localhost/c/p_e.jpg'],
    ['the thumbnail', {}, 'img', 'qvfile://localhost/cache/p_t.jpg'],
    ['the unreadable notice', { thumb: null, error: 'x' }, '.unreadable', 'Não foi possível ler'],
    ['the placeholder', { thumb: null }, '.placeholder', ''],
  ])('the frame shows %s', async (_, o, selector, want) => {
    const w = await mountCard(photo('p', o), rec())
    const el = w.find(selector)
    expect(el.exists()).toBe(true)
    expect(selector === 'img' ? el.attributes('src') : el.text()).toBe(want)
    if (selector === 'img') expect(el.attributes()).toMatchObject({ loading: 'lazy', decoding: 'async', draggable: 'false' })
  })

  it('the footer shows the colour, the name and the stars, dimmed without a user rating', async () => {
    const w = await mountCard(photo('p'), rec({ color: 'yellow', rating: 3 }))
    expect(w.find('.dot.color').element.style.background).toBe('var(--amber)')
    expect(w.find('.name').text()).toBe('p.jpg')
    expect(w.find('.stars').classes('dim')).toBe(true)
    expect(w.findAll('.star.on')).toHaveLength(3)
    w.store.state.showNames = false
    await w.setProps({ photo: photo('p', { user: { rating: 3 } }) })
    expect(w.find('.name').exists()).toBe(false)
    expect(w.find('.stars').classes('dim')).toBe(false)
  })

  it('the batch circle: accent when marked, dark with a check when selected, an empty ring otherwise', async () => {
    const w = await mountCard(photo('p'), rec({ selected: true }))
    expect(w.find('.batch').classes()).toContain('chosen')
    expect(w.find('.batch svg').exists()).toBe(true)
    await w.setProps({ r: rec() })
    expect(w.find('.batch').classes()).not.toContain('chosen')
    expect(w.find('.batch svg').exists()).toBe(false)
    await w.setProps({ marked: true })
    expect(w.find('.batch').classes()).toContain('on')
  })

  it('a rejected card is drawn faded', async () => {
    const w = await mountCard(photo('p'), rec({ pick: -1 }), { active: true })
    expect(w.classes()).toEqual(expect.arrayContaining(['rejected', 'active']))
  })
})
