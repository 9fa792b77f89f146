import { describe, it, expect, vi } from 'vitest'
import { album, apart, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

useStoreHarness()

describe('batched saves', () => {
  it('ten quick marks on ten photos make one call, in the order the photos first changed', async () => {
    make()
    const ids = 'abcdefghij'.split('')
    await enter(album('A', apart(ids)))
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
    await enter(album('A', apart(['a', 'b'])))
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
    await enter(album('A', apart(['a'])))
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
    await enter(album('A', apart(['a'])))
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
