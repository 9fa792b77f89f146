import { describe, it, expect, vi } from 'vitest'
import { PREFS_KEY, CULL_KEY } from '@/state/index.js'
import { normalizeCull } from '@/logic/culling.js'
import { photo, album, apart } from '@/testing'
import { useStoreHarness, make, enter, store, bridge, storage } from '@/testing/harness.js'

useStoreHarness()

describe('marks and selection preferences', () => {
  it("marks on no photo leave 'use my marks' as it was", async () => {
    make({ [PREFS_KEY]: JSON.stringify({ useMine: false }) })
    await enter(album('A', apart(['p1'])))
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
    await enter(album('A', apart(['p1', 'p2', 'p3'])))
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
    const photos = apart(['p1', 'p2', 'p3'])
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
    const photos = apart(['p1', 'p2', 'p3', 'p4'])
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
    // None chosen reads in the plural.
    await enter(album('B', [photo('n', { metrics: null })]))
    await store.applyCull({ overwrite: true })
    expect(store.state.toasts.at(-1).text).toBe('Seleção refeita: 0 fotos escolhidas.')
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
    const photos = apart(['p1', 'p2', 'p3'])
    photos[0].user = { rating: 2 }
    photos[1].user = { color: '' }
    photos[2].user = { pick: 0 }
    await enter(album('A', photos))
    store.resetMine()
    expect(store.pendingPatches()).toEqual([{ id: 'p1', user: { rating: null, pick: null, color: null } }])
    expect(store.state.toasts.at(-1).text).toBe('Suas marcações foram limpas; vale a seleção da IA.')
  })
})
