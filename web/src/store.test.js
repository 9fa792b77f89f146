import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { isReactive, isProxy } from 'vue'
import { createStore, readPrefs, guardedStorage, PREFS_KEY, CULL_KEY } from './store.js'
import { defaultCull, normalizeCull } from './culling.js'
import { fakeBridge, mapStorage, settle } from './testing/fakes.js'

// ---- fixtures ------------------------------------------------------------

const ZERO = '0000000000000000'
const FAR = 'ffffffffffffffff'

function photo(id, o = {}) {
  return {
    id,
    name: `${id}.jpg`,
    relPath: `${id}.jpg`,
    path: `/fotos/${id}.jpg`,
    mtime: 1000,
    capturedAt: null,
    thumb: `/cache/${id}_t.jpg`,
    preview: `/cache/${id}_p.jpg`,
    metrics: { sharpness: 100, sharpnessGlobal: 100, brightness: 0.47, contrast: 0.2, highlights: 0, shadows: 0.1, hash: ZERO },
    faces: [],
    user: {},
    edit: null,
    editedThumb: null,
    mask: null,
    error: null,
    ...o,
  }
}

function album(id, photos, o = {}) {
  return { id, name: id, path: `/fotos/${id}`, photoCount: photos.length, createdAt: 1, updatedAt: 2, photos, cull: {}, ...o }
}

// Far-apart hashes and times: no stacks.
const loose = (ids) => ids.map((id, i) => photo(id, { capturedAt: i * 1e6, metrics: { ...photo(id).metrics, hash: i % 2 ? FAR : ZERO } }))

let bridge
let storage
let store

function make(entries = {}, deps = {}) {
  storage = mapStorage(entries)
  store = createStore({ bridge, storage, document: null, ...deps })
  return store
}

async function enter(a) {
  store.enterAlbum(a)
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers()
  bridge = fakeBridge()
  bridge.auto.list_albums = () => []
  bridge.auto.update_photos = () => ({})
  bridge.auto.set_cull = () => null
})

afterEach(() => {
  vi.useRealTimers()
})

// ---- saving --------------------------------------------------------------

describe('batched saves', () => {
  it('ten quick marks on ten photos make one call, in the order the photos first changed', async () => {
    make()
    const ids = 'abcdefghij'.split('')
    await enter(album('A', loose(ids)))
    for (const [k, id] of [...ids].reverse().entries()) {
      store.setUser([id], { rating: (k % 5) + 1 })
      await vi.advanceTimersByTimeAsync(399)
    }
    store.setUser(['j'], { pick: 1 }) // a second change of the first photo
    await vi.advanceTimersByTimeAsync(399)
    expect(bridge.of('update_photos')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    const calls = bridge.of('update_photos')
    expect(calls).toHaveLength(1)
    expect(calls[0].args.id).toBe('A')
    const patches = calls[0].args.patches
    expect(patches.map((p) => p.id)).toEqual([...ids].reverse())
    expect(patches[0]).toEqual({ id: 'j', user: { rating: 1, pick: 1 } })
  })

  it('a save started while another is under way waits for its answer', async () => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', loose(['a', 'b'])))
    store.setUser(['a'], { rating: 2 })
    const first = store.flushSaves()
    await settle()
    store.setUser(['b'], { rating: 3 })
    let bothDone = false
    store.flushSaves().then(() => (bothDone = true))
    await settle()
    expect(bridge.of('update_photos')).toHaveLength(1)
    bridge.of('update_photos')[0].reject('disco cheio')
    await first
    await settle()
    expect(store.state.toasts.map((t) => [t.text, t.kind])).toEqual([['Erro ao salvar: disco cheio', 'error']])
    const calls = bridge.of('update_photos')
    expect(calls).toHaveLength(2)
    expect(calls[1].args.patches).toEqual([{ id: 'b', user: { rating: 3 } }])
    expect(bothDone).toBe(false)
    calls[1].resolve({ b: '/cache/b_e1.jpg' })
    await settle()
    expect(bothDone).toBe(true)
    expect(store.photoById.get('b').editedThumb).toBe('/cache/b_e1.jpg')
  })

  it('a failed save is not sent again; a later change sends the whole mark', async () => {
    make()
    bridge.auto.update_photos = () => {
      throw 'falhou'
    }
    await enter(album('A', loose(['a'])))
    store.setUser(['a'], { rating: 2 })
    await store.flushSaves()
    bridge.auto.update_photos = () => ({})
    store.setUser(['a'], { color: 'red' })
    await store.flushSaves()
    expect(bridge.of('update_photos').map((c) => c.args.patches)).toEqual([
      [{ id: 'a', user: { rating: 2 } }],
      [{ id: 'a', user: { rating: 2, color: 'red' } }],
    ])
  })

  it.each([
    ['an edit after a reset keeps the edit', [{ clearEdit: true }, { edit: { contrast: 5 } }], { id: 'a', edit: { contrast: 5 } }],
    ['a reset after an edit drops the edit', [{ edit: { contrast: 5 } }, { clearEdit: true }], { id: 'a', clearEdit: true }],
    ['fields of different kinds merge', [{ user: { rating: 1 } }, { faces: [] }, { user: { rating: 2 } }], { id: 'a', user: { rating: 2 }, faces: [] }],
  ])('pending patch: %s', async (_, changes, want) => {
    make()
    await enter(album('A', loose(['a'])))
    for (const c of changes) store.markDirty('a', c)
    expect(store.pendingPatches()).toEqual([want])
  })

  it('with no album open nothing is sent and flushSaves answers the last save', async () => {
    make()
    store.markDirty('a', { user: { rating: 1 } })
    await expect(store.flushSaves()).resolves.toBeUndefined()
    expect(bridge.of('update_photos')).toHaveLength(0)
  })
})

// ---- album switches ------------------------------------------------------

describe('album switches', () => {
  it('entering another album sends pending changes with the id of the album left', async () => {
    make()
    await enter(album('A', loose(['p1', 'p2'])))
    store.setUser(['p1'], { pick: 1 })
    await enter(album('B', loose(['p1', 'p2'])))
    const calls = bridge.of('update_photos')
    expect(calls.map((c) => [c.args.id, c.args.patches])).toEqual([['A', [{ id: 'p1', user: { pick: 1 } }]]])
  })

  it('a save queued behind another keeps the id of the album it was flushed in', async () => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', loose(['p1', 'p2'])))
    store.setUser(['p1'], { rating: 1 })
    store.flushSaves()
    await settle()
    store.setUser(['p2'], { rating: 4 })
    await enter(album('B', loose(['p1', 'p2']))) // flushes the second save while the first is pending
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
    await enter(album('A', loose(['p1'])))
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
    await enter(album('A', loose(['p1', 'p2']), { cull: { shootType: 'portrait' } }))
    expect(store.state).toMatchObject({
      screen: 'album', view: 'grid', filter: 'all', search: '', person: null, activeId: 'p1', modal: null,
      keyFaces: [[0.1, 0.2]],
    })
    expect(store.state.marked.size).toBe(0)
    expect(store.state.cull).toEqual(normalizeCull({ shootType: 'portrait' }))
    // an album without preferences takes the last applied ones and opens the dialog
    await enter(album('B', loose(['q']), { cull: null }))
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

// ---- opening -------------------------------------------------------------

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
      if (id === 'A') return album('A', loose(['p1']))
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

// ---- analysis ------------------------------------------------------------

describe('analysis events and answers', () => {
  const analysed = (id, o = {}) =>
    photo(id, {
      thumb: `/cache/new/${id}_t.jpg`,
      metrics: { ...photo(id).metrics, sharpness: 321 },
      user: { rating: 1 },
      faces: [{ w: 0.9 }],
      edit: { contrast: -99 },
      editedThumb: '/cache/old_e.jpg',
      mask: '/cache/old_m.png',
      ...o,
    })

  it('analysed photos merge once after 300 ms, keeping the local marks, faces, edit, thumbnail and mask', async () => {
    make()
    const local = { user: { pick: 1 }, faces: [], edit: { exposure: 1 }, editedThumb: '/cache/p1_e.jpg', mask: '/cache/p1_m.png' }
    await enter(album('A', [photo('p1', local), photo('p2'), photo('p3')]))
    bridge.emit('photo-analyzed', { albumId: 'A', photo: analysed('p1') })
    await vi.advanceTimersByTimeAsync(200)
    bridge.emit('photo-analyzed', { albumId: 'A', photo: analysed('p3') })
    bridge.emit('photo-analyzed', { albumId: 'X', photo: analysed('p2') })
    bridge.emit('photo-analyzed', { albumId: 'A', photo: analysed('gone') })
    await vi.advanceTimersByTimeAsync(99)
    expect(store.photos[0].metrics.sharpness).toBe(100)
    await vi.advanceTimersByTimeAsync(1)
    const [p1, p2, p3] = store.photos
    expect(p1).toMatchObject({ ...local, thumb: '/cache/new/p1_t.jpg', metrics: { sharpness: 321 } })
    expect(p2.metrics.sharpness).toBe(100)
    expect(p3).toMatchObject({ metrics: { sharpness: 321 }, user: {}, faces: [], edit: null, editedThumb: null, mask: null })
    expect(store.photos.map((p) => p.id)).toEqual(['p1', 'p2', 'p3'])
  })

  it('events queued for an album that was left are dropped, also when ids repeat', async () => {
    make()
    await enter(album('A', [photo('p1')]))
    bridge.emit('photo-analyzed', { albumId: 'A', photo: analysed('p1') })
    await enter(album('B', [photo('p1')]))
    await vi.advanceTimersByTimeAsync(300)
    expect(store.photos[0].metrics.sharpness).toBe(100)
    store.goHome()
    bridge.emit('photo-analyzed', { albumId: 'B', photo: analysed('p1') })
    await vi.advanceTimersByTimeAsync(300)
    expect(store.state.album).toBeNull()
  })

  it('progress follows the open album, phase "images" only, and never steps back in a run', async () => {
    make()
    await enter(album('A', [photo('p1')]))
    Object.assign(store.state.analysis, { running: true, phase: 'images', done: 0, total: 3 })
    const send = (albumId, done, total = 3) => bridge.emit('analysis-progress', { albumId, phase: 'images', done, total })
    send('A', 2)
    send('A', 1)
    send('B', 3)
    expect(store.state.analysis).toMatchObject({ done: 2, total: 3 })
    send('A', 0, 5) // a new run
    expect(store.state.analysis).toMatchObject({ done: 0, total: 5 })
    store.state.analysis.phase = 'faces'
    send('A', 4, 5)
    expect(store.state.analysis.done).toBe(0)
  })

  it("the answer of analyze_album keeps the marks and edits made meanwhile", async () => {
    make()
    delete bridge.auto.analyze_album
    const fresh = album('A', [photo('p1', { metrics: null }), photo('p2', { thumb: null })])
    store.enterAlbum(fresh)
    await settle()
    expect(store.state.analysis).toMatchObject({ running: true, phase: 'images', done: 0, total: 2 })
    const call = bridge.of('analyze_album')[0]
    expect(call.args).toEqual({ id: 'A', force: false })
    // meanwhile: a mark, an edit, a new edited thumbnail and preferences
    store.setUser(['p1'], { pick: -1 })
    store.photoById.get('p2').edit = { exposure: 0.5 }
    store.photoById.get('p2').editedThumb = '/cache/p2_e9.jpg'
    store.state.album.cull = { mode: 'auto' }
    call.resolve(album('A', [analysed('p1'), analysed('p2')], { analysisMs: 1234 }))
    await settle()
    const [p1, p2] = store.photos
    expect(p1).toMatchObject({ user: { pick: -1 }, edit: null, metrics: { sharpness: 321 }, faces: [{ w: 0.9 }] })
    expect(p2).toMatchObject({ edit: { exposure: 0.5 }, editedThumb: '/cache/p2_e9.jpg', mask: null, user: {} })
    expect(store.state.album).toMatchObject({ analysisMs: 1234, cull: { mode: 'auto' } })
    expect(store.state.analysis.running).toBe(false)
    expect(bridge.of('list_albums').length).toBeGreaterThan(0)
  })

  it('the answer of analyze_album for an album that was left is dropped', async () => {
    make()
    delete bridge.auto.analyze_album
    store.enterAlbum(album('A', [photo('p1', { metrics: null })]))
    await settle()
    await enter(album('B', [photo('p1', { metrics: null })]))
    bridge.of('analyze_album')[0].resolve(album('A', [analysed('p1')]))
    await settle()
    expect(store.state.album.id).toBe('B')
    expect(store.photos[0].metrics).toBeNull()
    expect(store.state.analysis.running).toBe(true) // B's own analysis is still running
  })

  it('a failed analysis stops the progress and says why', async () => {
    make()
    bridge.auto.analyze_album = () => {
      throw 'álbum não encontrado'
    }
    await enter(album('A', [photo('p1', { thumb: null })]))
    expect(store.state.analysis.running).toBe(false)
    expect(store.state.toasts).toMatchObject([{ text: 'Falha na análise: álbum não encontrado', kind: 'error' }])
  })

  it('the face phase runs after the native one and only the latest run finishes', async () => {
    const runs = []
    make({}, { analyzeFaces: async (s, run) => runs.push([s.state.album.id, s.isLatest(run)]) })
    await enter(album('A', [photo('p1')]))
    expect(runs).toEqual([['A', true]])
  })
})

// ---- marks ---------------------------------------------------------------

describe('marks and selection preferences', () => {
  it("marks on no photo leave 'use my marks' as it was", async () => {
    make({ [PREFS_KEY]: JSON.stringify({ useMine: false }) })
    await enter(album('A', loose(['p1'])))
    expect(store.setUser(['nope'], { pick: 1 })).toBe(0)
    store.setUser([], { rating: 3 })
    store.state.activeId = null
    store.rate(4)
    expect(store.state.useMine).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(bridge.of('update_photos')).toHaveLength(0)
    store.setUser(['p1'], { pick: 1 })
    expect(store.state.useMine).toBe(true)
  })

  it('targets are the batch marks in marking order, else the active photo', async () => {
    make()
    await enter(album('A', loose(['p1', 'p2', 'p3'])))
    expect(store.targets()).toEqual(['p1'])
    store.toggleMarked('p3')
    store.toggleMarked('p2')
    expect(store.targets()).toEqual(['p3', 'p2'])
    store.rate(0)
    store.pick(-1)
    expect(store.pendingPatches()).toEqual([
      { id: 'p3', user: { rating: null, pick: -1 } },
      { id: 'p2', user: { rating: null, pick: -1 } },
    ])
  })

  it('toggling a colour: all targets red, then none of them red', async () => {
    make()
    // p2 is a highlight (blue), p3 is blurred (red)
    const photos = loose(['p1', 'p2', 'p3'])
    photos[0].user = { color: 'red' }
    photos[2].metrics = { ...photos[2].metrics, sharpness: 1 }
    await enter(album('A', photos))
    expect(store.photos.map((p) => store.ai.byId[p.id].color)).toEqual(['red', 'blue', 'red'])
    for (const id of ['p1', 'p2', 'p3']) store.toggleMarked(id)
    store.color('red')
    expect(store.photos.map((p) => p.user.color)).toEqual(['red', 'red', 'red'])
    store.color('red')
    expect(store.photos.map((p) => p.user.color)).toEqual(['', '', ''])
    expect(store.photos.map((p) => store.ai.byId[p.id].color)).toEqual([null, null, null])
  })

  it('applyCull with overwrite clears every mark, an explicit no-colour included', async () => {
    make({ [PREFS_KEY]: JSON.stringify({ useMine: false }) })
    const photos = loose(['p1', 'p2', 'p3', 'p4'])
    photos[0].user = { pick: 1 }
    photos[1].user = { color: '' }
    photos[2].user = { rating: 0 }
    await enter(album('A', photos))
    await store.applyCull({ shootType: 'wedding', overwrite: true })
    expect(bridge.of('set_cull').map((c) => c.args)).toEqual([{ id: 'A', cull: normalizeCull({ shootType: 'wedding', overwrite: true }) }])
    expect(JSON.parse(storage.getItem(CULL_KEY)).shootType).toBe('wedding')
    expect(store.pendingPatches().map((p) => p.id)).toEqual(['p1', 'p2', 'p3'])
    expect(store.photos.map((p) => p.user)).toEqual([
      { pick: null, rating: null, color: null },
      { pick: null, rating: null, color: null },
      { pick: null, rating: null, color: null },
      {},
    ])
    expect(store.state.useMine).toBe(true)
    expect(store.state.toasts.at(-1)).toMatchObject({ text: 'Seleção refeita: 4 fotos escolhidas.', kind: 'info' })
  })

  it("applyCull with overwrite and no marks leaves 'use my marks' off", async () => {
    make({ [PREFS_KEY]: JSON.stringify({ useMine: false }) })
    await enter(album('A', [photo('p1')]))
    store.state.filter = 'eyes'
    await store.applyCull({ overwrite: true })
    expect(store.state).toMatchObject({ useMine: false, filter: 'all' })
    expect(store.state.toasts.at(-1).text).toBe('Seleção refeita: 1 foto escolhida.')
  })

  it('applyCull whose set_cull answers after the album was left clears no marks of the new album', async () => {
    make()
    delete bridge.auto.set_cull
    await enter(album('A', [photo('p1', { user: { pick: 1 } })]))
    const applying = store.applyCull({ overwrite: true })
    await enter(album('B', [photo('p1', { user: { pick: 1 } })]))
    bridge.of('set_cull')[0].reject('álbum não encontrado')
    await applying
    expect(store.photos[0].user).toEqual({ pick: 1 })
    expect(store.pendingPatches()).toEqual([])
  })

  it('resetMine clears picks, ratings and colours but not an explicit no-colour alone', async () => {
    make()
    const photos = loose(['p1', 'p2', 'p3'])
    photos[0].user = { rating: 2 }
    photos[1].user = { color: '' }
    photos[2].user = { pick: 0 }
    await enter(album('A', photos))
    store.resetMine()
    expect(store.pendingPatches()).toEqual([{ id: 'p1', user: { rating: null, pick: null, color: null } }])
    expect(store.state.toasts.at(-1).text).toBe('Suas marcações foram limpas; vale a seleção da IA.')
  })
})

// ---- visible list and navigation -----------------------------------------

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

  it('move steps through the visible list within its ends', async () => {
    make()
    await enter(stackAlbum())
    store.state.activeId = 's2' // folded away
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

// ---- preferences, storage and toasts -------------------------------------

describe('preferences and storage', () => {
  it.each([
    ['nothing stored', undefined, {}],
    ['card size 0 and empty texts', { cardSize: 0, sort: '', theme: '', userName: '' }, {}],
    ['false flags stay false', { useMine: false, stack: false, showNames: false }, { useMine: false, stack: false, showNames: false }],
    ['null flags take the default', { useMine: null, precise: null }, {}],
    ['set values', { sort: 'score', sortDesc: true, cardSize: 180, theme: 'light', userName: 'Ana' }, { sort: 'score', sortDesc: true, cardSize: 180, theme: 'light', userName: 'Ana' }],
  ])('%s', (_, stored, want) => {
    expect(readPrefs(stored)).toEqual({ ...readPrefs({}), ...want })
  })

  it('reads the stored preferences once and writes all ten on any change', () => {
    make({ [PREFS_KEY]: JSON.stringify({ cardSize: 300, useMine: false }) })
    expect(store.state).toMatchObject({ cardSize: 300, useMine: false, sort: 'date' })
    store.state.sort = 'name'
    expect(JSON.parse(storage.getItem(PREFS_KEY))).toEqual({
      sort: 'name', sortDesc: false, cardSize: 300, useMine: false, stack: true, faceAnalysis: true,
      precise: true, theme: 'dark', showNames: true, userName: '',
    })
  })

  it('an unparsable, unreadable or refusing storage gives the defaults and no failure', async () => {
    make({ [PREFS_KEY]: '{not json' })
    expect(store.state.cardSize).toBe(240)
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('full') } }
    const s = createStore({ bridge, storage: broken, document: null })
    expect(s.state.sort).toBe('date')
    s.state.sort = 'name'
    await s.applyCull({})
    expect(s.lastCull()).toEqual(defaultCull('others'))
    const g = guardedStorage(() => { throw new Error('no storage') })
    expect([g.get('k'), g.json('k', 7)]).toEqual([null, 7])
  })

  it('the theme sets the root data attribute, following the system for "system"', () => {
    const root = { dataset: {} }
    let dark = true
    const s = createStore({ bridge, storage: mapStorage(), document: { documentElement: root }, matchMedia: () => ({ matches: dark }) })
    expect(root.dataset.theme).toBe('dark')
    s.state.theme = 'light'
    expect(root.dataset.theme).toBe('light')
    s.state.theme = 'system'
    expect(root.dataset.theme).toBe('dark')
    dark = false
    s.state.theme = 'dark'
    s.state.theme = 'system'
    expect(root.dataset.theme).toBe('light')
  })

  it('toasts carry their kind and leave after their lifetime', async () => {
    make()
    store.toast('<b>olá</b>')
    store.toast('cuidado', 'warn', 1000)
    expect(store.state.toasts.map(({ text, kind }) => [text, kind])).toEqual([['<b>olá</b>', 'info'], ['cuidado', 'warn']])
    expect(new Set(store.state.toasts.map((t) => t.id)).size).toBe(2)
    await vi.advanceTimersByTimeAsync(1000)
    expect(store.state.toasts.map((t) => t.text)).toEqual(['<b>olá</b>'])
    await vi.advanceTimersByTimeAsync(2200)
    expect(store.state.toasts).toEqual([])
  })

  it('fileSrc is empty for no path and the local-file URL otherwise', () => {
    make()
    expect([store.fileSrc(''), store.fileSrc(null), store.fileSrc('/c/a.jpg')]).toEqual(['', '', 'qvfile://localhost/c/a.jpg'])
  })
})
