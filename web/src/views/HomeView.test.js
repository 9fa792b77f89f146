import { describe, it, expect, afterEach, vi } from 'vitest'
import { nextTick } from 'vue'
import HomeView from './HomeView.vue'
import { album, albumSummary, apart, settle, testStore } from '@/testing'
import { mountWith } from '@/testing/mount.js'
import { albumDate } from '@/logic/albumText.js'
import { ALBUM_FONTS, SAMPLE } from '@/app/fonts.js'

let wrapper
afterEach(() => wrapper?.unmount())

const MARCH = Date.UTC(2024, 2, 15, 12)

/** Mounts the album list over a bridge that lists `albums`. */
async function home(albums = []) {
  const { store, bridge } = testStore()
  bridge.auto.list_albums = () => albums
  bridge.auto.rename_album = () => null
  bridge.auto.remove_album = () => null
  bridge.auto.update_photos = () => ({})
  wrapper = mountWith(HomeView, { store, attachTo: document.body })
  await settle()
  await nextTick()
  return wrapper
}

const tile = (w, id) => w.find(`.tile.album[data-id="${id}"]`)
const openMenu = (w, id) => tile(w, id).find('.more').trigger('click')
const item = (w, action) => w.find(`.card-menu [data-action="${action}"]`)
const press = (el) => el.dispatchEvent(new Event('pointerdown', { bubbles: true }))

describe('album list', () => {
  it('shown by a return from an album, takes the list that return asked for; shown later, asks again', async () => {
    const { store, bridge } = testStore()
    bridge.auto.update_photos = () => ({})
    let albums = [albumSummary('A', { name: 'Ensaio' })]
    bridge.auto.list_albums = () => albums
    store.enterAlbum(album('A', apart(['p1'])))
    await settle()
    const asked = bridge.of('list_albums').length
    store.goHome()
    wrapper = mountWith(HomeView, { store, attachTo: document.body })
    await settle()
    await nextTick()
    expect(bridge.of('list_albums')).toHaveLength(asked + 1)
    expect(wrapper.findAll('.tile.album .name').map((n) => n.text())).toEqual(['Ensaio'])
    wrapper.unmount()
    albums = [albumSummary('B', { name: 'Casamento' }), ...albums]
    wrapper = mountWith(HomeView, { store, attachTo: document.body })
    await settle()
    await nextTick()
    expect(bridge.of('list_albums')).toHaveLength(asked + 2)
    expect(wrapper.findAll('.tile.album .name').map((n) => n.text())).toEqual(['Casamento', 'Ensaio'])
  })

  it('lists the albums in the order answered, each with its tile line, after the new-album tile', async () => {
    const w = await home([
      albumSummary('B', { name: 'Casamento', photoCount: 1, updatedAt: MARCH, analyzedAt: 9, analysisMs: 90500, cover: '/c/B/x_t.jpg' }),
      albumSummary('A', { name: 'Ensaio', photoCount: 12, updatedAt: MARCH }),
    ])
    expect(w.find('h1').text()).toBe('Seus álbuns')
    expect(w.find('.tile').classes('new')).toBe(true)
    expect(w.find('.tile.new .formats').text().replaceAll('\u00a0', ' ')).toBe('JPEG · PNG · TIFF · WebP · CR2 · CR3 · NEF · ARW · RAF · DNG · ORF · RW2')
    const tiles = w.findAll('.tile.album')
    expect(tiles.map((t) => t.find('.name').text())).toEqual(['Casamento', 'Ensaio'])
    expect(tiles.map((t) => t.find('.line').text())).toEqual([
      `1 fotos · ${albumDate(MARCH)} · IA em 1 min 31 s`,
      `12 fotos · ${albumDate(MARCH)}`,
    ])
    // The line breaks between its parts only (they do not wrap inside).
    expect(tiles[0].findAll('.line .part').map((p) => p.text())).toEqual(['1 fotos', albumDate(MARCH), 'IA em 1 min 31 s'])
    expect(tiles[0].find('.name').attributes('title')).toBe('/fotos/B')
    expect(tiles[0].find('.cover img').attributes()).toMatchObject({ src: 'qvfile://localhost/c/B/x_t.jpg', loading: 'lazy' })
    expect(tiles[1].find('.cover img').exists()).toBe(false)
    expect(tiles.map((t) => t.find('.not-analysed').exists())).toEqual([false, true])
    expect(w.find('.empty').exists()).toBe(false)
  })

  it('an empty list says how to begin', async () => {
    const w = await home([])
    expect(w.find('.empty').text()).toMatch(/^Nenhum álbum ainda\. Importe a pasta de um ensaio: a IA separa/)
  })

  it('a click on a tile opens its album', async () => {
    const w = await home([albumSummary('A', { path: '/fotos/A' })])
    w.bridge.auto.open_folder = ({ path }) => album('A', apart(['p1']), { path })
    await tile(w, 'A').trigger('click')
    await settle()
    expect(w.bridge.of('open_folder').map((c) => c.args.path)).toEqual(['/fotos/A'])
    expect(w.store.state.screen).toBe('album')
  })

  it('the import button and the new-album tile open the folder dialog; while a folder is read only the button is disabled', async () => {
    const w = await home([])
    w.bridge.plugins['dialog|open'] = () => '/fotos/Novo'
    await w.find('.import').trigger('click')
    await settle()
    expect(w.bridge.of('open_folder')).toHaveLength(1)
    expect(w.store.state.loadingAlbum).toBe(true)
    await nextTick()
    const btn = w.find('.import')
    expect(btn.text()).toBe('Lendo a pasta…')
    expect(btn.attributes('disabled')).toBeDefined()
    expect(btn.find('svg').classes('spin')).toBe(true)
    await w.find('.tile.new').trigger('click')
    await settle()
    expect(w.bridge.of('open_folder')).toHaveLength(2)
    expect(w.bridge.pluginCalls.filter(([n]) => n === 'dialog|open')).toHaveLength(2)
  })
})

describe('card menu', () => {
  it('the menu button opens and closes its menu; one menu at most; a press outside closes it', async () => {
    const w = await home([albumSummary('A'), albumSummary('B')])
    await openMenu(w, 'A')
    expect(tile(w, 'A').find('.card-menu').exists()).toBe(true)
    expect(w.findAll('.card-menu .menu-item').map((i) => i.text())).toEqual(['Renomear', 'Mostrar na pasta', 'Remover da lista'])
    await openMenu(w, 'B')
    expect(w.findAll('.card-menu')).toHaveLength(1)
    expect(tile(w, 'B').find('.card-menu').exists()).toBe(true)
    await openMenu(w, 'B')
    expect(w.find('.card-menu').exists()).toBe(false)
    await openMenu(w, 'A')
    press(tile(w, 'A').find('.card-menu').element)
    await nextTick()
    expect(w.find('.card-menu').exists()).toBe(true)
    press(document.body)
    await nextTick()
    expect(w.find('.card-menu').exists()).toBe(false)
    // None of this opened the album.
    expect(w.bridge.of('open_folder')).toHaveLength(0)
  })

  it('"Mostrar na pasta" reveals the folder and closes the menu', async () => {
    const w = await home([albumSummary('A', { path: '/fotos/A' })])
    await openMenu(w, 'A')
    await item(w, 'reveal').trigger('click')
    expect(w.bridge.pluginCalls.at(-1)).toEqual(['opener|reveal_item_in_dir', { path: '/fotos/A' }])
    expect(w.find('.card-menu').exists()).toBe(false)
  })

  it('"Remover da lista" removes the album, tells so and refreshes the list', async () => {
    const w = await home([albumSummary('A', { name: 'Casamento' })])
    w.bridge.auto.list_albums = () => []
    await openMenu(w, 'A')
    await item(w, 'remove').trigger('click')
    await settle()
    await nextTick()
    expect(w.bridge.of('remove_album').map((c) => c.args)).toEqual([{ id: 'A' }])
    expect(w.store.state.toasts.map((t) => t.text)).toEqual(['"Casamento" saiu da lista. As fotos originais continuam na pasta.'])
    expect(w.findAll('.tile.album')).toHaveLength(0)
  })

  it('a refused removal shows the error and no success', async () => {
    const w = await home([albumSummary('A', { name: 'Casamento' })])
    w.bridge.auto.remove_album = () => {
      throw 'Permission denied (os error 13)'
    }
    await openMenu(w, 'A')
    await item(w, 'remove').trigger('click')
    await settle()
    expect(w.store.state.toasts).toMatchObject([{ text: 'Permission denied (os error 13)', kind: 'error' }])
    expect(w.bridge.of('list_albums')).toHaveLength(2)
  })
})

describe('renaming', () => {
  async function renaming(name = 'Casamento') {
    const w = await home([albumSummary('A', { name })])
    await openMenu(w, 'A')
    await item(w, 'rename').trigger('click')
    await nextTick()
    return w
  }

  it('puts the name in a focused field, and Enter commits the trimmed text', async () => {
    const w = await renaming()
    const input = w.find('input.rename')
    expect(input.element.value).toBe('Casamento')
    expect(document.activeElement).toBe(input.element)
    expect(w.find('.card-menu').exists()).toBe(false)
    await input.setValue('  Festa  ')
    await input.trigger('keydown', { key: 'Enter' })
    await settle()
    expect(w.bridge.of('rename_album').map((c) => c.args)).toEqual([{ id: 'A', name: 'Festa' }])
    expect(w.find('input.rename').exists()).toBe(false)
    expect(w.bridge.of('list_albums')).toHaveLength(2)
  })

  it('losing the focus commits', async () => {
    const w = await renaming()
    await w.find('input.rename').setValue('Festa')
    await w.find('input.rename').trigger('blur')
    await settle()
    expect(w.bridge.of('rename_album').map((c) => c.args.name)).toEqual(['Festa'])
  })

  it.each([
    ['Esc', async (input) => {
      await input.setValue('Outro')
      await input.trigger('keydown', { key: 'Escape' })
    }],
    ['the same name', async (input) => {
      await input.setValue(' Casamento ')
      await input.trigger('keydown', { key: 'Enter' })
    }],
    ['a blank text', async (input) => {
      await input.setValue('   ')
      await input.trigger('keydown', { key: 'Enter' })
    }],
  ])('%s ends rename mode without a command', async (_, act) => {
    const w = await renaming()
    await act(w.find('input.rename'))
    await settle()
    expect(w.find('input.rename').exists()).toBe(false)
    expect(w.find('.name').text()).toBe('Casamento')
    expect(w.bridge.of('rename_album')).toHaveLength(0)
    expect(w.bridge.of('list_albums')).toHaveLength(1)
  })

  it('a click on the tile being renamed, or in its field, opens nothing', async () => {
    const w = await renaming()
    await w.find('input.rename').trigger('click')
    await tile(w, 'A').trigger('click')
    await settle()
    expect(w.bridge.of('open_folder')).toHaveLength(0)
  })
})

describe("the album screen's fonts", () => {
  afterEach(() => {
    vi.restoreAllMocks()
    vi.useRealTimers()
  })

  /** The elements the fonts are looked up on, as they are put in the page. */
  function lookups() {
    const seen = []
    const append = document.body.appendChild.bind(document.body)
    vi.spyOn(document.body, 'appendChild').mockImplementation((el) => {
      if (el.tagName === 'SPAN' && el.getAttribute('aria-hidden') === 'true') seen.push(el)
      return append(el)
    })
    return seen
  }

  it('are looked up once the list is painted, one a turn of the page, each on hidden text taken out again', async () => {
    vi.useFakeTimers()
    const seen = lookups()
    const w = await home([albumSummary('A', { name: 'Casamento' })])
    expect(seen).toHaveLength(0)
    vi.advanceTimersToNextTimer()
    expect(seen).toHaveLength(1)
    vi.runAllTimers()
    expect(seen.map((el) => ({
      weight: el.style.fontWeight,
      size: el.style.fontSize,
      family: el.style.fontFamily,
      spaced: el.style.letterSpacing !== '',
    }))).toEqual(ALBUM_FONTS)
    for (const el of seen) {
      expect(el.isConnected).toBe(false)
      expect(el.style).toMatchObject({ position: 'fixed', visibility: 'hidden' })
      expect(el.textContent).toBe(SAMPLE)
    }
    expect(w.findAll('.tile.album').map((t) => t.find('.name').text())).toEqual(['Casamento'])
  })

  it('stop when the list is left', async () => {
    vi.useFakeTimers()
    const seen = lookups()
    const w = await home([])
    vi.advanceTimersToNextTimer()
    vi.advanceTimersToNextTimer()
    w.unmount()
    vi.runAllTimers()
    expect(seen).toHaveLength(2)
  })
})
