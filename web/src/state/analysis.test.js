import { describe, it, expect, vi } from 'vitest'
import { photo, album, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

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

  it('the face phase runs after the native one and only the latest run finishes', async () => {
    const runs = []
    make({}, { analyzeFaces: async (s, run) => runs.push([s.state.album.id, s.isLatest(run)]) })
    await enter(album('A', [photo('p1')]))
    expect(runs).toEqual([['A', true]])
  })
})
