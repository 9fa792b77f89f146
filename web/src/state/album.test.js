import { describe, it, expect, vi } from 'vitest'
import { isReactive, isProxy } from 'vue'
import { CULL_KEY } from '@/state/index.js'
import { defaultCull, normalizeCull } from '@/logic/culling.js'
import { photo, album, apart, face, settle, FAR } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

useStoreHarness()

describe('album switches', () => {
  it('entering another album sends pending changes with the id of the album left', async () => {
    make()
    await enter(album('A', apart(['p1', 'p2'])))
    store.setUser(['p1'], { pick: 1 })
    await enter(album('B', apart(['p1', 'p2'])))
    const calls = bridge.of('update_photos')
    expect(calls.map((c) => [c.args.id, c.args.patches])).toEqual([['A', [{ id: 'p1', user: { pick: 1 } }]]])
  })

  it('a save queued behind another keeps the id of the album it was flushed in', async () => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', apart(['p1', 'p2'])))
    store.setUser(['p1'], { rating: 1 })
    store.flushSaves()
    await settle()
    store.setUser(['p2'], { rating: 4 })
    await enter(album('B', apart(['p1', 'p2']))) // flushes the second save while the first is pending
    bridge.of('update_photos')[0].resolve({ p1: '/cache/A/p1_e.jpg' })
    await settle()
    const calls = bridge.of('update_photos')
    expect(calls.map((c) => c.args.id)).toEqual(['A', 'A'])
    calls[1].resolve({ p2: '/cache/A/p2_e.jpg' })
    await settle()
    // B has photos with the same ids: the answers for A must not touch them
    expect(store.photos.map((p) => p.editedThumb)).toEqual([null, null])
  })

  it('going home flushes, raises the visit counter and refreshes the list', async () => {
    make()
    await enter(album('A', apart(['p1'])))
    store.setUser(['p1'], { rating: 5 })
    const before = store.visit
    bridge.auto.list_albums = () => [{ id: 'A' }]
    await store.goHome()
    expect(bridge.of('update_photos')[0].args.id).toBe('A')
    expect(store.visit).toBe(before + 1)
    expect(store.state).toMatchObject({ screen: 'home', album: null, albums: [{ id: 'A' }] })
  })

  it('entering an album resets the view and takes its own preferences', async () => {
    make({ 'quorvel:key:A': '[[0.1,0.2]]', [CULL_KEY]: JSON.stringify({ mode: 'auto', target: 7 }) })
    Object.assign(store.state, { view: 'edit', filter: 'eyes', search: 'x', person: 'p0', marked: new Set(['z']) })
    await enter(album('A', apart(['p1', 'p2']), { cull: { shootType: 'portrait' } }))
    expect(store.state).toMatchObject({
      screen: 'album', view: 'grid', filter: 'all', search: '', person: null, activeId: 'p1', modal: null,
      keyFaces: [[0.1, 0.2]],
    })
    expect(store.state.marked.size).toBe(0)
    expect(store.state.cull).toEqual(normalizeCull({ shootType: 'portrait' }))
    // an album without preferences takes the last applied ones and opens the dialog
    await enter(album('B', apart(['q']), { cull: null }))
    expect(store.state.cull).toEqual(normalizeCull({ mode: 'auto', target: 7 }))
    expect(store.state.modal).toBe('cull')
    expect(store.state.keyFaces).toEqual([])
  })

  it.each([
    ['missing', undefined],
    ['unparsable', '{oops'],
    ['not an object', '[1,2]'],
  ])('lastCull with a %s stored value is the default', (_, stored) => {
    make(stored === undefined ? {} : { [CULL_KEY]: stored })
    expect(store.lastCull()).toEqual(defaultCull('others'))
  })
})

describe('opening albums', () => {
  it('a folder without photos warns and still opens', async () => {
    make()
    bridge.auto.open_folder = ({ path }) => album('E', [], { path })
    await store.openFolder('/vazia')
    expect(store.state.screen).toBe('album')
    expect(store.state.loadingAlbum).toBe(false)
    expect(store.state.toasts).toMatchObject([
      { text: 'Nenhuma foto encontrada nessa pasta (JPEG, PNG, TIFF, WebP ou RAW).', kind: 'warn' },
    ])
    await vi.advanceTimersByTimeAsync(4499)
    expect(store.state.toasts).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(store.state.toasts).toHaveLength(0)
  })

  it('a folder that cannot be opened shows why', async () => {
    make()
    bridge.auto.open_folder = () => {
      throw 'pasta inválida'
    }
    await store.openFolder('/nada')
    expect(store.state).toMatchObject({ screen: 'home', loadingAlbum: false })
    expect(store.state.toasts).toMatchObject([{ text: 'Não foi possível abrir a pasta: pasta inválida', kind: 'error' }])
  })

  it('a listed album whose folder is gone opens from the store; a missing one toasts', async () => {
    make()
    bridge.auto.open_folder = () => {
      throw 'pasta inválida'
    }
    bridge.auto.get_album = ({ id }) => {
      if (id === 'A') return album('A', apart(['p1']))
      throw 'álbum não encontrado'
    }
    await store.openAlbum({ id: 'A', path: '/fotos/A' })
    expect(store.state.album.id).toBe('A')
    await store.openAlbum({ id: 'Z', path: '/fotos/Z' })
    expect(store.state.album.id).toBe('A')
    expect(store.state.toasts.map((t) => t.text)).toEqual(['álbum não encontrado'])
  })

  it('photo records are shallow: faces and metrics stay plain objects', async () => {
    make()
    await enter(album('A', [photo('p1', { faces: [{ w: 0.2, descriptor: [1, 2] }] })]))
    const p = store.photos[0]
    expect(isReactive(p)).toBe(true)
    expect(isProxy(p.faces)).toBe(false)
    expect(isProxy(p.metrics)).toBe(false)
  })
})

describe('the album list\'s actions', () => {
  it('an import opens the folder chosen in the dialog; a cancelled dialog does nothing', async () => {
    make()
    bridge.auto.open_folder = ({ path }) => album('A', apart(['p1']), { path })
    bridge.plugins['dialog|open'] = () => null
    await store.importFolder()
    expect(bridge.of('open_folder')).toHaveLength(0)
    bridge.plugins['dialog|open'] = () => '/fotos/Casamento'
    await store.importFolder()
    expect(bridge.pluginCalls.at(-1)).toEqual(['dialog|open', { directory: true, multiple: false, title: 'Escolha a pasta do ensaio' }])
    expect(bridge.of('open_folder').map((c) => c.args.path)).toEqual(['/fotos/Casamento'])
    expect(store.state.screen).toBe('album')
  })

  it('a double click on the import opens one folder dialog, and opens the folder once', async () => {
    make()
    bridge.auto.open_folder = ({ path }) => album('A', apart(['p1']), { path })
    let answer
    bridge.plugins['dialog|open'] = () => new Promise((resolve) => (answer = resolve))
    const first = store.importFolder()
    await store.importFolder()
    answer('/fotos/Casamento')
    await first
    expect(bridge.pluginCalls.filter(([name]) => name === 'dialog|open')).toHaveLength(1)
    expect(bridge.of('open_folder').map((c) => c.args.path)).toEqual(['/fotos/Casamento'])
  })

  it('a second folder chosen while the first is read is opened after it; the flag stays up until both answered', async () => {
    make()
    await store.refreshAlbums()
    const first = store.openFolder('/a')
    const second = store.openFolder('/b')
    const [a, b] = bridge.of('open_folder')
    expect(store.state.loadingAlbum).toBe(true)
    a.resolve(album('A', apart(['p1'])))
    await first
    expect(store.state.loadingAlbum).toBe(true)
    b.resolve(album('B', apart(['p1'])))
    await second
    expect(store.state.loadingAlbum).toBe(false)
    expect(store.state.album.id).toBe('B')
  })

  it.each([
    ['the same name', '  Casamento ', 0],
    ['an empty text', '', 0],
    ['a blank text', '   ', 0],
    ['a new name, trimmed', '  Festa ', 1],
  ])('renaming to %s', async (_, name, sent) => {
    make()
    bridge.auto.rename_album = () => null
    await store.renameAlbum({ id: 'A', name: 'Casamento' }, name)
    expect(bridge.of('rename_album').map((c) => c.args)).toEqual(sent ? [{ id: 'A', name: 'Festa' }] : [])
    expect(bridge.of('list_albums')).toHaveLength(sent)
  })

  it('a refused rename shows why and still refreshes the list', async () => {
    make()
    bridge.auto.rename_album = () => {
      throw 'álbum não encontrado'
    }
    await store.renameAlbum({ id: 'A', name: 'Casamento' }, 'Festa')
    expect(store.state.toasts).toMatchObject([{ text: 'álbum não encontrado', kind: 'error' }])
    expect(bridge.of('list_albums')).toHaveLength(1)
  })

  it('a removal tells that the album left the list only once remove_album resolved', async () => {
    make()
    bridge.auto.remove_album = () => null
    await store.removeAlbum({ id: 'A', name: 'Casamento' })
    expect(store.state.toasts).toMatchObject([
      { text: '"Casamento" saiu da lista. As fotos originais continuam na pasta.', kind: 'info' },
    ])
    expect(bridge.of('list_albums')).toHaveLength(1)
  })

  it('a refused removal shows the error, not the success, and refreshes the list', async () => {
    make()
    bridge.auto.remove_album = () => {
      throw 'Permission denied (os error 13)'
    }
    await store.removeAlbum({ id: 'A', name: 'Casamento' })
    expect(store.state.toasts).toMatchObject([{ text: 'Permission denied (os error 13)', kind: 'error' }])
    expect(store.state.toasts).toHaveLength(1)
    expect(bridge.of('list_albums')).toHaveLength(1)
  })

  it('revealing a folder hands its path to the opener and ignores a failure', async () => {
    make()
    bridge.plugins['opener|reveal_item_in_dir'] = () => {
      throw 'no file manager'
    }
    await store.revealAlbum({ id: 'A', path: '/fotos/A' })
    expect(bridge.pluginCalls.at(-1)).toEqual(['opener|reveal_item_in_dir', { path: '/fotos/A' }])
    expect(store.state.toasts).toHaveLength(0)
  })
})

describe('visible list', () => {
  // s1 (best), s2, s3 form a stack; x stands alone; n is undated with a later file time.
  const stackAlbum = () =>
    album('A', [
      photo('s1', { capturedAt: 10, metrics: { ...photo('s').metrics, sharpness: 300 } }),
      photo('s2', { capturedAt: 11 }),
      photo('s3', { capturedAt: 12 }),
      photo('x', { capturedAt: 5e6, metrics: { ...photo('x').metrics, hash: FAR } }),
      photo('n', { mtime: 4e6, metrics: { ...photo('n').metrics, hash: '00000000ffffffff' } }),
    ])
  const ids = () => store.visible.map((p) => p.id)

  it.each([
    ['folded by date, the undated photo at its file time', {}, ['s1', 'n', 'x']],
    ['unfolded stack follows its best photo', { expanded: ['s1'] }, ['s1', 's2', 's3', 'n', 'x']],
    ['descending, stack members still after their best', { expanded: ['s1'], sortDesc: true }, ['x', 'n', 's1', 's2', 's3']],
    ['duplicates filter lists every duplicate', { filter: 'duplicates' }, ['s2', 's3']],
    ['a search term unfolds stacks', { search: ' S ' }, ['s1', 's2', 's3']],
    ['stacks off', { stack: false }, ['s1', 's2', 's3', 'n', 'x']],
    ['by name, descending', { sort: 'name', sortDesc: true, stack: false }, ['x', 's3', 's2', 's1', 'n']],
    ['by score', { sort: 'score', expanded: ['s1'], sortDesc: true }, ['s1', 's2', 's3', 'x', 'n']],
  ])('%s', async (_, set, want) => {
    make()
    await enter(stackAlbum())
    const { expanded, ...rest } = set
    Object.assign(store.state, rest)
    if (expanded) for (const g of expanded) store.toggleStack(g)
    expect(ids()).toEqual(want)
  })

  it('faces and marks put on a record in place reach the classification and the grid', async () => {
    make()
    await enter(album('A', apart(['p1', 'p2', 'p3'])))
    store.state.filter = 'eyes'
    expect(ids()).toEqual([])
    store.photos[1].faces = [face({ leftEar: 0.1, rightEar: 0.1 })]
    expect(ids()).toEqual(['p2'])
    expect(store.ai.counts.eyes).toBe(1)
    store.state.filter = 'selected'
    const selected = ids()
    store.photos[2].user = { pick: selected.includes('p3') ? -1 : 1 }
    expect(ids().includes('p3')).toBe(!selected.includes('p3'))
  })

  it('by name compares code units, not a locale: abc, Zebra, ábaco; equal names by their paths in natural order', async () => {
    make()
    const named = (id, name, relPath = name) => photo(id, { name, relPath, metrics: { ...photo(id).metrics, hash: null } })
    await enter(album('A', [
      named('u', 'ábaco.jpg'),
      named('z', 'Zebra.jpg'),
      named('a', 'abc.jpg'),
      named('t10', 'img.jpg', 'f10/img.jpg'),
      named('t9', 'IMG.jpg', 'f9/IMG.jpg'),
    ]))
    store.state.sort = 'name'
    expect(ids()).toEqual(['a', 't9', 't10', 'z', 'u'])
    store.state.sortDesc = true
    expect(ids()).toEqual(['u', 'z', 't10', 't9', 'a'])
  })

  it('a frame chosen in a stack whose best photo is rejected becomes the stack\'s card, in every filter', async () => {
    make()
    await enter(stackAlbum())
    store.setUser(['s1', 's3'], { pick: -1 })
    store.setUser(['s2'], { pick: 1 })
    expect(ids()).toEqual(['s2', 'n', 'x'])
    store.state.filter = 'selected'
    expect(ids()).toEqual(['s2', 'n', 'x'])
    store.state.filter = 'all'
    store.toggleStack('s1')
    expect(ids()).toEqual(['s2', 's1', 's3', 'n', 'x'])
  })

  it.each([
    ['the active photo, listed', [], 'n', {}, 1],
    ['a photo folded behind its stack\'s card: the card', [], 's3', {}, 0],
    ['a photo folded behind the frame chosen in its stack: that frame', ['s2'], 's3', {}, 0],
    ['the card itself, once the chosen frame stands for the stack', ['s2'], 's2', {}, 0],
    ['a photo the filter leaves out', [], 'n', { filter: 'eyes' }, -1],
    ['a stack member the filter leaves out, though its card is listed', [], 's3', { filter: 'selected' }, -1],
    ['no active photo', [], null, {}, -1],
  ])('activeIndex of %s', async (_, chosen, active, set, want) => {
    make()
    await enter(stackAlbum())
    if (chosen.length) {
      store.setUser(['s1'], { pick: -1 })
      store.setUser(chosen, { pick: 1 })
    }
    Object.assign(store.state, set, { activeId: active })
    expect(store.activeIndex).toBe(want)
  })

  it('move steps through the visible list within its ends', async () => {
    make()
    await enter(stackAlbum())
    store.state.activeId = 's2' // folded away: counted from its stack's card
    store.move(1)
    expect(store.state.activeId).toBe('n')
    store.state.filter = 'eyes' // none listed: nothing happens
    store.move(1)
    expect(store.state.activeId).toBe('n')
    store.state.filter = 'all'
    store.state.activeId = 's3'
    store.move(-1)
    expect(store.state.activeId).toBe('s1')
    store.move(1)
    expect(store.state.activeId).toBe('n')
    store.move(10)
    expect(store.state.activeId).toBe('x')
    store.move(-10)
    expect(store.state.activeId).toBe('s1')
  })

  it('range marking adds the visible photos between the active one and the given one', async () => {
    make()
    await enter(stackAlbum())
    store.state.stack = false
    store.state.activeId = 's2'
    store.toggleMarked('n', true)
    expect([...store.state.marked]).toEqual(['s2', 's3', 'n'])
    store.state.stack = true
    store.toggleMarked('s3', true) // s3 is folded away: nothing changes
    expect(store.state.marked.size).toBe(3)
    store.toggleMarked('n')
    expect([...store.state.marked]).toEqual(['s2', 's3'])
    store.state.marked = new Set()
    store.state.stack = false
    store.state.activeId = 'n'
    store.toggleMarked('s2', true) // backwards: marking order runs from the active photo
    expect([...store.state.marked]).toEqual(['n', 's3', 's2'])
  })
})
