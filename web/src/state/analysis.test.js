import { describe, it, expect, vi, afterEach } from 'vitest'
import { photo, album, face, settle, fakeFaceEngine, fakeMaskBuilder } from '@/testing'
import { ModelsUnavailable } from '@/logic/faces/models.js'
import { MODELS_MISSING } from './analysis.js'
import { createFaceEngine } from '@/faces/engine.js'
import { clusterFaces, createPackedGrouping } from '@/logic/faces/people.js'
import { fakeFaceWorker } from '@/testing/faceWorker.js'
import { useStoreHarness, make, enter, store, bridge, storage } from '@/testing/harness.js'

useStoreHarness()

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

})

// Photos that still need their faces: analysed, with a preview, faces null.
const unseen = (ids) => ids.map((id) => photo(id, { faces: null }))
const desc = (v) => Array.from({ length: 128 }, (_, i) => (i === 0 ? v : 0))
const found = (v, o = {}) => [face({ descriptor: desc(v), ...o })]
const patchIds = (call) => call.args.patches.map((p) => p.id)

describe('the face phase', () => {
  it('runs after the native phase: faces in album order, stored in batches, the time added, the list fetched', async () => {
    let clock = 1000
    const engine = fakeFaceEngine({ a: found(0.1), c: () => { clock += 2500.4; return found(0.3) } })
    make({}, { faceEngine: engine, now: () => clock })
    delete bridge.auto.analyze_album
    bridge.auto.add_analysis_time = () => null
    const A = album('A', [photo('a', { faces: null, metrics: null }), photo('b', { faces: [] }), photo('c', { faces: null })], { analysisMs: 700 })
    store.enterAlbum(A)
    await settle()
    expect(engine.detections).toEqual([]) // the native phase first
    bridge.of('analyze_album')[0].resolve(A)
    await settle()
    expect(engine.detections.map((d) => d.id)).toEqual(['a', 'c'])
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['analyze_album', 'update_photos', 'add_analysis_time', 'list_albums'])
    const [batch] = bridge.of('update_photos')
    expect(batch.args).toEqual({ id: 'A', patches: [{ id: 'a', faces: found(0.1) }, { id: 'c', faces: found(0.3) }] })
    expect(bridge.of('add_analysis_time')[0].args).toEqual({ id: 'A', ms: 2500 })
    expect(store.state.album.analysisMs).toBe(3200)
    expect(store.photoById.get('c').faces).toEqual(found(0.3))
    expect(store.state.analysis).toMatchObject({ running: false, phase: 'faces', done: 2, total: 2 })
  })

  it('shows its progress while it runs and detects with the precise preference', async () => {
    let release
    const engine = fakeFaceEngine({ b: () => new Promise((r) => (release = r)) })
    make({ 'quorvel:prefs': JSON.stringify({ precise: false }) }, { faceEngine: engine })
    await enter(album('A', unseen(['a', 'b', 'c'])))
    expect(store.state.analysis).toMatchObject({ running: true, phase: 'faces', done: 1, total: 3 })
    release([])
    await settle()
    expect(store.state.analysis).toMatchObject({ running: false, done: 3, total: 3 })
    expect(engine.detections.every((d) => d.precise === false)).toBe(true)
  })

  it('stores 25 photos in three calls of 12, 12 and 1, each awaited before the next photo', async () => {
    const engine = fakeFaceEngine()
    make({}, { faceEngine: engine })
    delete bridge.auto.update_photos
    const ids = Array.from({ length: 25 }, (_, i) => 'p' + i)
    await enter(album('A', unseen(ids)))
    expect(engine.detections).toHaveLength(12)
    bridge.of('update_photos')[0].resolve({})
    await settle()
    expect(engine.detections).toHaveLength(24)
    bridge.of('update_photos')[1].resolve({})
    await settle()
    bridge.of('update_photos')[2].resolve({})
    await settle()
    expect(bridge.of('update_photos').map((c) => c.args.patches.length)).toEqual([12, 12, 1])
    expect(bridge.of('update_photos').flatMap(patchIds)).toEqual(ids)
  })

  it.each([
    ['a failed model load', new ModelsUnavailable(new Error('failed to fetch: (404)'))],
    ['an error naming a model', 'Model not loaded'],
  ])('stops at %s with a warning, never storing empty faces for the album', async (_, failure) => {
    const engine = fakeFaceEngine({ b: failure })
    make({}, { faceEngine: engine })
    bridge.auto.add_analysis_time = () => null
    await enter(album('A', unseen(['a', 'b', 'c', 'd'])))
    expect(engine.detections.map((d) => d.id)).toEqual(['a', 'b'])
    expect(bridge.of('update_photos')).toEqual([])
    expect(bridge.of('add_analysis_time')).toEqual([])
    expect(store.photoById.get('c').faces).toBeNull()
    expect(store.state.toasts).toMatchObject([{ text: MODELS_MISSING, kind: 'warn' }])
    expect(store.state.analysis.running).toBe(false)
  })

  it.each([
    ['cannot start', () => { throw new DOMException('Refused to load the worker script', 'SecurityError') }],
    ['cannot load a model', () => fakeFaceWorker({ load: Object.assign(new Error('face models unavailable: 404'), { name: 'ModelsUnavailable' }) })],
    ['dies while it detects', () => {
      const w = fakeFaceWorker({ load: {}, detect: () => new Promise(() => setTimeout(() => w.die('out of memory'), 50)) })
      return w
    }],
  ])('ends with the models warning when the face worker %s, storing no faces', async (_, startWorker) => {
    const engine = createFaceEngine({ readCached: async () => Uint8Array.of(0xff, 0xd8), startWorker })
    make({}, { faceEngine: engine })
    bridge.auto.add_analysis_time = () => null
    store.enterAlbum(album('A', unseen(['a', 'b', 'c'])))
    await vi.advanceTimersByTimeAsync(100)
    expect(bridge.of('update_photos')).toEqual([])
    expect(bridge.of('add_analysis_time')).toEqual([])
    expect(store.photos.map((p) => p.faces)).toEqual([null, null, null])
    expect(store.state.toasts).toMatchObject([{ text: MODELS_MISSING, kind: 'warn' }])
    expect(store.state.analysis.running).toBe(false)
  })

  it('gives a photo whose detection fails otherwise an empty face list and goes on', async () => {
    make({}, { faceEngine: fakeFaceEngine({ a: new Error('preview ilegível'), b: found(0.2) }) })
    await enter(album('A', unseen(['a', 'b'])))
    expect(bridge.of('update_photos')[0].args.patches).toEqual([{ id: 'a', faces: [] }, { id: 'b', faces: found(0.2) }])
    expect(store.state.toasts).toEqual([])
  })

  it('stops when another album is entered mid-run, sending nothing more for the first', async () => {
    let release
    const engine = fakeFaceEngine({ b: () => new Promise((r) => (release = r)) })
    make({}, { faceEngine: engine })
    bridge.auto.add_analysis_time = () => null
    await enter(album('A', unseen(['a', 'b', 'c'])))
    await enter(album('B', unseen(['x'])))
    release(found(0.5))
    await settle()
    expect(engine.detections.map((d) => d.id)).toEqual(['a', 'b', 'x'])
    expect(bridge.of('update_photos').map((c) => [c.args.id, patchIds(c)])).toEqual([['B', ['x']]])
    expect(bridge.of('add_analysis_time').map((c) => c.args.id)).toEqual(['B'])
  })

  it('runs only the native phase with face analysis off, adding no time', async () => {
    const engine = fakeFaceEngine()
    make({ 'quorvel:prefs': JSON.stringify({ faceAnalysis: false }) }, { faceEngine: engine })
    bridge.auto.analyze_album = () => album('A', unseen(['a']))
    await enter(album('A', [photo('a', { faces: null, thumb: null })]))
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['analyze_album', 'list_albums'])
    expect(engine.detections).toEqual([])
  })

  it('runs neither phase on an album that has everything, and fetches the list again', async () => {
    make()
    await enter(album('A', [photo('a'), photo('b', { faces: found(0.1) })]))
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['list_albums'])
    expect(store.state.analysis.running).toBe(false)
  })

  it('shows a refused batch, keeps its faces on screen and goes on; a refused time is ignored', async () => {
    make({}, { faceEngine: fakeFaceEngine({ a: found(0.1) }) })
    bridge.auto.update_photos = () => {
      throw 'álbum não encontrado'
    }
    bridge.auto.add_analysis_time = () => {
      throw 'falhou'
    }
    await enter(album('A', unseen(['a'])))
    expect(store.state.toasts.map((t) => [t.text, t.kind])).toEqual([['álbum não encontrado', 'error']])
    expect(store.photoById.get('a').faces).toEqual(found(0.1))
    expect(bridge.of('list_albums')).toHaveLength(1)
  })

  it('never writes descriptors to the console or a toast', async () => {
    const spies = ['log', 'info', 'warn', 'error', 'debug'].map((m) => vi.spyOn(console, m).mockImplementation(() => {}))
    make({}, { faceEngine: fakeFaceEngine({ a: found(0.98765), b: 'Model lost', c: new Error('x') }) })
    bridge.auto.update_photos = () => {
      throw 'recusado'
    }
    await enter(album('A', unseen(['a', 'c', 'b'])))
    const said = [...store.state.toasts.map((t) => t.text), ...spies.flatMap((s) => s.mock.calls.flat().map(String))]
    expect(said.length).toBeGreaterThan(0)
    expect(said.some((t) => t.includes('0.98765'))).toBe(false)
    for (const s of spies) s.mockRestore()
  })
})

describe('key faces', () => {
  const person = (v) => ({ id: 'p0', centroid: desc(v) })

  it('are read when the album is entered, stored under the album id at each change', async () => {
    make({ 'quorvel:key:A': JSON.stringify([desc(0.9)]) })
    await enter(album('A', [photo('a')]))
    expect(store.state.keyFaces).toEqual([desc(0.9)])
    store.toggleKeyFace(person(0.123456))
    expect(JSON.parse(storage.getItem('quorvel:key:A'))).toEqual([desc(0.9), desc(0.1235)])
    store.toggleKeyFace(person(0.3)) // the same person as the second key face
    expect(store.state.keyFaces).toEqual([desc(0.9)])
    expect(JSON.parse(storage.getItem('quorvel:key:A'))).toEqual([desc(0.9)])
  })

  it.each([
    ['unparsable', '[[0.1'],
    ['not a list of lists of numbers', '{"a":1}'],
  ])('read as none when %s', async (_, text) => {
    make({ 'quorvel:key:A': text })
    await enter(album('A', [photo('a')]))
    expect(store.state.keyFaces).toEqual([])
  })

  it('survive a storage that refuses writes', async () => {
    make()
    storage.setItem = () => {
      throw new Error('QuotaExceededError')
    }
    await enter(album('A', [photo('a')]))
    store.toggleKeyFace(person(0.1))
    expect(store.state.keyFaces).toEqual([desc(0.1)])
  })

  it('give the people of the album from its stored faces', async () => {
    make()
    await enter(album('A', [photo('a', { faces: found(0.1) }), photo('b', { faces: found(0.12) }), photo('c', { faces: found(0.9) })]))
    expect(store.people.map((p) => [p.id, [...p.photos]])).toEqual([['p0', ['a', 'b']]])
    store.photoById.get('c').faces = found(0.11)
    expect(store.people[0].photos.size).toBe(3)
  })
})

describe('people', () => {
  const ids = (people) => people.map((p) => [...p.photos])
  // In album order a (0), b (0.45) and c (0.9) make one person of a and b;
  // b and c first make one of b and c, and a then stays alone.
  const shoot = () => album('A', [photo('a', { faces: null }), photo('b', { faces: found(0.45) }), photo('c', { faces: found(0.9) })])
  const noPhase = { 'quorvel:prefs': JSON.stringify({ faceAnalysis: false }) } // faces set by the test alone

  it('take faces that arrive during the face phase into the people so far, and are grouped again in album order when it ends', async () => {
    make(noPhase)
    await enter(shoot())
    Object.assign(store.state.analysis, { running: true, phase: 'faces' })
    expect(ids(store.people)).toEqual([['b', 'c']])
    store.photoById.get('a').faces = found(0)
    expect(ids(store.people)).toEqual([['b', 'c']])
    store.state.analysis.running = false
    expect(ids(store.people)).toEqual([['a', 'b']])
  })

  it('are grouped again at once for any other change of faces', async () => {
    make(noPhase)
    await enter(shoot())
    store.photoById.get('a').faces = found(0)
    expect(ids(store.people)).toEqual([['a', 'b']])
    Object.assign(store.state.analysis, { running: true, phase: 'faces' })
    store.photoById.get('c').faces = found(0.1) // faces replaced, not new ones
    expect(ids(store.people)).toEqual([['a', 'b', 'c']])
  })

  it.each([
    ['small albums', [10, 999], 0],
    ['a big album among them', [10, 1000], 1],
  ])("start the grouping's worker while the album list shows %s", async (_, counts, warmed) => {
    const engine = { warm: vi.fn() }
    make(noPhase, { peopleEngine: engine })
    bridge.auto.list_albums = () => counts.map((photoCount, i) => ({ id: 'A' + i, name: 'A' + i, photoCount }))
    await store.refreshAlbums()
    await settle()
    expect(engine.warm).toHaveBeenCalledTimes(warmed)
  })

  it('of a big album are grouped in slices that leave the page its turns, the people of the album shown meanwhile', async () => {
    let clock = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 3)) // every photo takes 3 ms
    try {
      make()
      const many = Array.from({ length: 40 }, (_, i) => photo('p' + i, { faces: found(i % 2 ? 0 : 2) }))
      await enter(album('A', many))
      expect(store.people).toEqual([]) // the first slice of 8 ms took 3 photos
      await vi.advanceTimersByTimeAsync(0)
      expect(store.people).toEqual([])
      await vi.runAllTimersAsync()
      expect(ids(store.people).map((p) => p.length)).toEqual([20, 20])
      store.photoById.get('p0').faces = found(0)
      expect(ids(store.people).map((p) => p.length)).toEqual([20, 20]) // the last people, until the new grouping ends
      await vi.runAllTimersAsync()
      expect(ids(store.people).map((p) => p.length)).toEqual([21, 19])
      await enter(album('B', many.map((p) => photo(p.id, { faces: p.faces }))))
      expect(store.people).toEqual([]) // never another album's people
    } finally {
      vi.restoreAllMocks()
    }
  })

  describe('of a big album in the grouping\'s worker', () => {
    // The worker as the page sees it: the grouped() answer (as it arrives) a turn after the end, or a failure.
    const worker = (fails = false) => ({
      calls: 0,
      start() {
        this.calls++
        const grouping = createPackedGrouping()
        let settle
        const answer = new Promise((resolve, reject) => (settle = { resolve, reject }))
        return {
          answer,
          add: (pack) => grouping.add(structuredClone(pack)),
          end: () =>
            setTimeout(() => (fails ? settle.reject(new Error('o agrupamento de rostos parou')) : settle.resolve(structuredClone(grouping.grouped())))),
          cancel: () => settle.reject(new Error('agrupamento cancelado')),
        }
      },
    })
    // 40 photos of two people, every photo taking 3 ms: the first slice ends after its least 8 photos.
    const many = (o = {}) => Array.from({ length: 40 }, (_, i) => photo('p' + i, { faces: found(i % 2 ? 0 : 2), ...o[i] }))
    afterEach(() => vi.restoreAllMocks())
    async function open(engine, photos) {
      let clock = 0
      vi.spyOn(performance, 'now').mockImplementation(() => (clock += 3))
      make(noPhase, { peopleEngine: engine })
      await enter(album('A', photos))
      expect(store.people).toEqual([]) // the first slice took 8 photos, the worker has the album
    }

    it('are the people the page groups', async () => {
      const engine = worker()
      await open(engine, many())
      await vi.runAllTimersAsync()
      expect(ids(store.people).map((p) => p.length)).toEqual([20, 20])
      expect(store.people).toEqual(clusterFaces(store.photos))
      expect(engine.calls).toBe(1)
    })

    it('take the faces that came during the face phase while the worker grouped', async () => {
      const engine = worker()
      await open(engine, many({ 1: { faces: null }, 39: { faces: null } }))
      Object.assign(store.state.analysis, { running: true, phase: 'faces' })
      store.photoById.get('p39').faces = found(0)
      store.photoById.get('p1').faces = found(0)
      expect(store.people).toEqual([])
      await vi.runAllTimersAsync()
      // p1 and p39 after the others, in album order
      const odd = many().filter((_, i) => i % 2 && i !== 1 && i !== 39).map((p) => p.id)
      expect(ids(store.people)).toEqual([many().filter((_, i) => i % 2 === 0).map((p) => p.id), [...odd, 'p1', 'p39']])
      store.state.analysis.running = false // the whole album again, in album order
      expect(ids(store.people)[1]).toEqual([...odd, 'p1', 'p39']) // the last people, until the new grouping ends
      await vi.runAllTimersAsync()
      expect(ids(store.people)).toEqual([many().filter((_, i) => i % 2 === 0).map((p) => p.id), many().filter((_, i) => i % 2).map((p) => p.id)])
    })

    it.each([
      ['the worker fails', () => worker(true), () => many(), [20, 20]],
      ['a descriptor holds NaN', () => worker(), () => many({ 20: { faces: found(NaN) } }), [20, 19]],
    ])('are grouped on the page in slices where %s', async (_, engineOf, photos, sizes) => {
      const engine = engineOf()
      await open(engine, photos())
      await vi.runAllTimersAsync()
      expect(ids(store.people).map((p) => p.length)).toEqual(sizes)
      expect(store.people).toEqual(clusterFaces(store.photos))
      expect(engine.calls).toBe(1)
    })

    it('never show an answer of older faces', async () => {
      const engine = worker()
      await open(engine, many())
      store.photoById.get('p0').faces = found(0)
      expect(store.people).toEqual([])
      await vi.runAllTimersAsync()
      expect(ids(store.people).map((p) => p.length)).toEqual([21, 19])
      expect(engine.calls).toBe(2)
    })
  })

  it("show each person's sample in the album's current record", async () => {
    make()
    await enter(album('A', [photo('a', { faces: found(0.1) }), photo('b', { faces: found(0.12) })]))
    expect(store.people[0].sample.photo.thumb).toBe(store.photoById.get('a').thumb)
    bridge.emit('photo-analyzed', { albumId: 'A', photo: photo('a', { thumb: '/cache/new_t.jpg' }) })
    await vi.advanceTimersByTimeAsync(300)
    expect(store.people[0].sample.photo.thumb).toBe('/cache/new_t.jpg')
  })
})

describe('ensureMasks', () => {
  const lm = Array.from({ length: 136 }, () => 0.5)
  const withLandmarks = (o = {}) => [face({ w: 0.2, landmarks: lm, ...o })]

  async function setUp(photos, { engine = fakeFaceEngine(), builder = fakeMaskBuilder() } = {}) {
    make({}, { faceEngine: engine, maskBuilder: builder })
    bridge.auto.save_mask = ({ photoId }) => ({ mask: `/cache/${photoId}_m.png`, editedThumb: `/cache/${photoId}_e1.jpg` })
    await enter(album('A', photos))
    return { engine, builder }
  }

  it('builds and stores the mask once for two requests of one photo at the same time', async () => {
    const { builder } = await setUp([photo('a', { faces: withLandmarks() })])
    await Promise.all([store.ensureMasks(['a']), store.ensureMasks(['a'])])
    expect(builder.built).toEqual(['a'])
    expect(bridge.of('save_mask').map((c) => c.args)).toEqual([{ id: 'A', photoId: 'a', png: [137, 80, 78, 71] }])
    expect(store.photoById.get('a')).toMatchObject({ mask: '/cache/a_m.png', editedThumb: '/cache/a_e1.jpg' })
  })

  it('detects faces stored without landmarks again and saves them before the mask', async () => {
    const engine = fakeFaceEngine({ a: withLandmarks({ w: 0.3 }) })
    await setUp([photo('a', { faces: [face({ w: 0.2 })] })], { engine })
    bridge.calls.length = 0
    await store.ensureMasks(['a'])
    expect(engine.detections.map((d) => d.id)).toEqual(['a'])
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['update_photos', 'save_mask'])
    expect(bridge.of('update_photos')[0].args.patches).toEqual([{ id: 'a', faces: withLandmarks({ w: 0.3 }) }])
    expect(store.photoById.get('a').faces).toEqual(withLandmarks({ w: 0.3 }))
  })

  it.each([
    ['a photo not in the album', 'zz', {}],
    ['a photo without a preview', 'a', { preview: null }],
    ['a photo that has a mask', 'a', { mask: '/cache/a_m.png' }],
    ['a photo whose faces give no mask', 'a', { faces: [face({ w: 0.02, landmarks: lm })] }],
  ])('does nothing for %s', async (_, id, o) => {
    const { builder } = await setUp([photo('a', { faces: withLandmarks(), ...o })], { builder: fakeMaskBuilder(null) })
    await store.ensureMasks([id])
    expect(bridge.of('save_mask')).toEqual([])
    expect(store.state.toasts).toEqual([])
    if (id === 'zz' || o.preview === null || o.mask) expect(builder.built).toEqual([])
  })

  it('ends silently when the detection fails', async () => {
    await setUp([photo('a', { faces: [face({ w: 0.2 })] })], { engine: fakeFaceEngine({ a: new ModelsUnavailable('x') }) })
    await store.ensureMasks(['a'])
    expect(bridge.of('save_mask')).toEqual([])
    expect(store.state.toasts).toEqual([])
  })

  it('shows a refused mask, keeps none, and tries again at the next request', async () => {
    await setUp([photo('a', { faces: withLandmarks() })])
    bridge.auto.save_mask = () => {
      throw 'a máscara não é uma imagem'
    }
    await store.ensureMasks(['a'])
    expect(store.state.toasts.map((t) => t.text)).toEqual(['Máscara de retoque: a máscara não é uma imagem'])
    expect(store.photoById.get('a').mask).toBeNull()
    bridge.auto.save_mask = () => ({ mask: '/cache/a_m.png', editedThumb: null })
    await store.ensureMasks(['a'])
    expect(store.photoById.get('a').mask).toBe('/cache/a_m.png')
  })

  it('shows a mask that cannot be made', async () => {
    await setUp([photo('a', { faces: withLandmarks() })], { builder: fakeMaskBuilder(new Error('sem canvas')) })
    await store.ensureMasks(['a'])
    expect(store.state.toasts.map((t) => t.text)).toEqual(['Máscara de retoque: sem canvas'])
  })

  it('saves nothing once another album is open, not even the faces it found', async () => {
    let release
    const engine = fakeFaceEngine({ a: () => new Promise((r) => (release = r)) })
    await setUp([photo('a', { faces: null })], { engine })
    bridge.calls.length = 0
    const job = store.ensureMasks(['a'])
    await enter(album('B', [photo('a', { faces: [] })]))
    release(withLandmarks())
    await job
    await vi.advanceTimersByTimeAsync(1000)
    expect(bridge.of('save_mask')).toEqual([])
    expect(bridge.of('update_photos')).toEqual([])
    expect(store.photoById.get('a').faces).toEqual([])
  })

  it('keeps the mask unset when save_mask answers null', async () => {
    await setUp([photo('a', { faces: withLandmarks() })])
    bridge.auto.save_mask = () => null
    await store.ensureMasks(['a'])
    expect(store.photoById.get('a').mask).toBeNull()
  })
})
