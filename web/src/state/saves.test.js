import { describe, it, expect, vi } from 'vitest'
import { album, albumSummary, apart, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'
import { RETRY_MAX_MS } from './saves.js'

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
    bridge.of('update_photos')[0].resolve({ a: null })
    await first
    await settle()
    const calls = bridge.of('update_photos')
    expect(calls).toHaveLength(2)
    expect(calls[1].args.patches).toEqual([{ id: 'b', user: { rating: 3 } }])
    expect(bothDone).toBe(false)
    calls[1].resolve({ b: '/cache/b_e1.jpg' })
    await settle()
    expect(bothDone).toBe(true)
    expect(store.photoById.get('b').editedThumb).toBe('/cache/b_e1.jpg')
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

describe('failed saves', () => {
  /** update_photos answers from `outcomes` in turn (an Error rejects with its message), then accepts. */
  function answering(...outcomes) {
    bridge.auto.update_photos = () => {
      const next = outcomes.shift()
      if (next instanceof Error) throw next.message
      return next ?? {}
    }
  }
  const sent = () => bridge.of('update_photos').map((c) => [c.args.id, c.args.patches])
  const toasts = () => store.state.toasts.map((t) => [t.text, t.kind])

  it('a failed save is sent again after a pause, a change made while it was out winning, until it is stored', async () => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', apart(['a', 'b'])))
    store.setUser(['a'], { rating: 5 })
    store.flushSaves()
    await settle()
    // While the call is out: a newer rating of the same photo, and a mark of another.
    store.setUser(['a'], { rating: 3 })
    store.setUser(['b'], { pick: 1 })
    bridge.of('update_photos')[0].reject('Permission denied (os error 13)')
    await settle()
    expect(toasts()).toEqual([['Erro ao salvar: Permission denied (os error 13)', 'error']])
    expect(store.state.saveFailure).toEqual({ error: 'Permission denied (os error 13)', photos: 1 })
    expect(store.pendingPatches()).toEqual([
      { id: 'a', user: { rating: 3 } },
      { id: 'b', user: { pick: 1 } },
    ])

    // The marks' own batch goes at 400 ms, with the failed patch, and fails
    // again: no second toast, and the pause before the next try doubles.
    answering(new Error('Permission denied (os error 13)'))
    await vi.advanceTimersByTimeAsync(400)
    expect(sent()).toHaveLength(2)
    expect(store.state.saveFailure.photos).toBe(2)
    expect(toasts()).toHaveLength(1)
    answering(new Error('Read-only file system (os error 30)'))
    await vi.advanceTimersByTimeAsync(1999)
    expect(sent()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent()).toHaveLength(3)
    expect(store.state.saveFailure.error).toBe('Read-only file system (os error 30)')
    answering({ a: null })
    await vi.advanceTimersByTimeAsync(3999)
    expect(sent()).toHaveLength(3)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent().at(-1)).toEqual(['A', [{ id: 'a', user: { rating: 3 } }, { id: 'b', user: { pick: 1 } }]])
    expect(store.state.saveFailure).toBeNull()
    expect(store.pendingPatches()).toEqual([])
    expect(toasts().at(-1)).toEqual(['Alterações salvas.', 'info'])
    // Stored: no more retries.
    await vi.advanceTimersByTimeAsync(60000)
    expect(sent()).toHaveLength(4)
  })

  it.each([
    ['a reset made meanwhile drops the failed edit', { edit: { contrast: 5 }, clearEdit: false }, { edit: null, clearEdit: true }, { clearEdit: true }],
    ['an edit made meanwhile replaces the failed reset', { edit: null, clearEdit: true }, { edit: { contrast: 7 }, clearEdit: false }, { edit: { contrast: 7 } }],
    ['changes of other fields keep the failed ones', { user: { rating: 2 }, edit: { exposure: 1 } }, { faces: [] }, { user: { rating: 2 }, edit: { exposure: 1 }, faces: [] }],
  ])('put back: %s', async (_, failedFields, newerFields, want) => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', apart(['a'])))
    store.markDirty('a', failedFields)
    store.flushSaves()
    await settle()
    store.markDirty('a', newerFields)
    bridge.of('update_photos')[0].reject('falhou')
    await settle()
    expect(store.pendingPatches()).toEqual([{ id: 'a', ...want }])
  })

  it(`the pause doubles up to ${RETRY_MAX_MS / 1000} s while saves keep failing`, async () => {
    make()
    bridge.auto.update_photos = () => {
      throw 'disco cheio'
    }
    await enter(album('A', apart(['a'])))
    store.setUser(['a'], { rating: 1 })
    await store.flushSaves()
    const at = []
    const errorToasts = new Set()
    const start = Date.now()
    for (let i = 0; i < 8; i++) {
      const before = bridge.of('update_photos').length
      while (bridge.of('update_photos').length === before) {
        await vi.advanceTimersByTimeAsync(500)
        for (const t of store.state.toasts) if (t.kind === 'error') errorToasts.add(t.id)
      }
      at.push((Date.now() - start) / 1000)
    }
    expect(at).toEqual([1, 3, 7, 15, 31, 61, 91, 121])
    expect(errorToasts.size).toBe(1)
  })

  it('a failed save of an album that was left goes to that album; its answer changes nothing in the one open', async () => {
    make()
    answering(new Error('somente leitura'), { a: '/cache/A/a_e.jpg' })
    await enter(album('A', apart(['a'])))
    store.setEdit(['a'], { exposure: 1 })
    await store.flushSaves()
    await enter(album('B', apart(['a', 'b'])))
    store.setUser(['b'], { pick: 1 })
    await vi.advanceTimersByTimeAsync(1000)
    expect(sent().slice(1).map(([id, patches]) => [id, patches.map((p) => p.id)])).toEqual([
      ['A', ['a']],
      ['B', ['b']],
    ])
    expect(sent()[1][1][0].edit.exposure).toBe(1)
    expect(store.state.saveFailure).toBeNull()
    expect(store.photoById.get('a').editedThumb).toBeNull() // B's photo "a" is not A's
  })

  it('flushSaves resolves whatever happens; storeAll answers whether everything is stored', async () => {
    make()
    delete bridge.auto.update_photos
    await enter(album('A', apart(['a', 'b'])))
    await expect(store.storeAll()).resolves.toBe(true) // nothing to store
    store.setUser(['a'], { rating: 2 })
    expect(store.hasUnsaved()).toBe(true)
    const flushed = store.flushSaves()
    const all = store.storeAll()
    await settle()
    store.setUser(['b'], { rating: 4 }) // made while the save is out: storeAll sends it too
    bridge.of('update_photos')[0].reject('falhou')
    await expect(flushed).resolves.toBeUndefined()
    await settle()
    expect(bridge.of('update_photos')[1].args.patches.map((p) => p.id)).toEqual(['a', 'b'])
    bridge.of('update_photos')[1].reject('falhou de novo')
    await expect(all).resolves.toBe(false)
    expect(store.hasUnsaved()).toBe(true)
    bridge.auto.update_photos = () => ({})
    await expect(store.storeAll()).resolves.toBe(true)
    expect(store.hasUnsaved()).toBe(false)
    expect(store.state.saveFailure).toBeNull()
  })

  it('an album taken off the list takes its unsaved changes with it', async () => {
    make()
    bridge.auto.update_photos = () => {
      throw 'somente leitura'
    }
    bridge.auto.remove_album = () => null
    await enter(album('A', apart(['a'])))
    store.setUser(['a'], { rating: 2 })
    await store.flushSaves()
    await store.goHome()
    await settle()
    expect(store.state.saveFailure).not.toBeNull()
    await store.removeAlbum(albumSummary('A'))
    expect(store.state.saveFailure).toBeNull()
    expect(store.hasUnsaved()).toBe(false)
    const calls = bridge.of('update_photos').length
    await vi.advanceTimersByTimeAsync(60000)
    expect(bridge.of('update_photos')).toHaveLength(calls)
  })
})
