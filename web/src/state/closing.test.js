import { describe, it, expect, vi } from 'vitest'
import { album, apart, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'

useStoreHarness()

const plan = () => ({ options: { dest: '/out', photoIds: ['a', 'b'] }, target: 'jpeg', render: true })

/** An open album whose saves stay pending until answered here. */
async function openAlbum() {
  make()
  delete bridge.auto.update_photos
  await enter(album('A', apart(['a', 'b'])))
  store.state.modal = null // the selection dialog a new album opens
}

/** Asks to close; `answer()` tells what the window was answered so far (undefined while pending). */
function askToClose() {
  let answered
  store.requestClose().then((v) => (answered = v))
  return () => answered
}

describe('closing the window', () => {
  it('with everything stored and no export the window may go at once, without a dialog', async () => {
    await openAlbum()
    const answer = askToClose()
    await settle()
    expect(answer()).toBe(true)
    expect(store.state.modal).toBeNull()
    expect(bridge.of('update_photos')).toHaveLength(0)
  })

  it('a mark still waiting is sent; the dialog says it is saving until it is stored, then the window goes', async () => {
    await openAlbum()
    store.setUser(['a'], { rating: 4 })
    const answer = askToClose()
    await settle()
    expect(store.state.modal).toBe('close')
    expect(store.state.closing).toEqual({ phase: 'saving' })
    expect(bridge.of('update_photos').map((c) => c.args.patches)).toEqual([[{ id: 'a', user: { rating: 4 } }]])
    expect(answer()).toBeUndefined()
    bridge.of('update_photos')[0].resolve({})
    await settle()
    expect(answer()).toBe(true)
    expect([store.state.modal, store.state.closing]).toEqual([null, null])
  })

  it('a failed save keeps the window and says so; a retry that stores it lets the window go by itself', async () => {
    await openAlbum()
    store.setUser(['a'], { rating: 4 })
    const answer = askToClose()
    await settle()
    bridge.of('update_photos')[0].reject('Read-only file system (os error 30)')
    await settle()
    expect(store.state.closing).toEqual({ phase: 'failed' })
    expect(store.state.saveFailure).toEqual({ error: 'Read-only file system (os error 30)', photos: 1 })
    expect(answer()).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1000)
    expect(bridge.of('update_photos')).toHaveLength(2)
    bridge.of('update_photos')[1].resolve({})
    await settle()
    expect(answer()).toBe(true)
  })

  it('staying keeps the window and brings back the dialog the close covered; "Fechar mesmo assim" lets it go', async () => {
    await openAlbum()
    bridge.auto.update_photos = () => {
      throw 'disco cheio'
    }
    store.setUser(['a'], { rating: 4 })
    store.openSettings()
    let answer = askToClose()
    await settle()
    expect([store.state.modal, store.state.closing]).toEqual(['close', { phase: 'failed' }])
    store.stayOpen()
    await settle()
    expect(answer()).toBe(false)
    expect([store.state.modal, store.state.closing]).toEqual(['settings', null])
    expect(store.hasUnsaved()).toBe(true) // the retries go on

    store.closeDialog()
    answer = askToClose()
    await settle()
    expect(store.state.modal).toBe('close')
    store.closeDialog() // Escape over the close dialog stays too
    await settle()
    expect(answer()).toBe(false)

    answer = askToClose()
    await settle()
    store.closeAnyway()
    await settle()
    expect(answer()).toBe(true)
    expect(store.state.modal).toBeNull()
  })

  it('an export under way is waited for, then the saves; closing anyway does not wait', async () => {
    await openAlbum()
    bridge.auto.update_photos = () => ({})
    const exported = store.startExport(plan())
    await settle()
    let answer = askToClose()
    await settle()
    expect([store.state.modal, store.state.closing]).toEqual(['close', { phase: 'export' }])
    store.setUser(['b'], { pick: 1 }) // the batch of a mark made just before the close
    bridge.of('export_album')[0].resolve({ rendered: 2, copied: 0, xmpWritten: 0, skipped: 0, errors: [], files: [], dest: '/out' })
    await exported
    await settle()
    expect(bridge.of('update_photos').at(-1).args.patches).toEqual([{ id: 'b', user: { pick: 1 } }])
    expect(answer()).toBe(true)

    store.startExport(plan())
    await settle()
    answer = askToClose()
    await settle()
    expect(store.state.closing).toEqual({ phase: 'export' })
    store.closeAnyway()
    await settle()
    expect(answer()).toBe(true)
  })

  it('a close asked again while the first waits answers the same', async () => {
    await openAlbum()
    store.setUser(['a'], { rating: 1 })
    const first = store.requestClose()
    expect(store.requestClose()).toBe(first)
    await settle()
    bridge.of('update_photos')[0].resolve({})
    await expect(first).resolves.toBe(true)
  })
})
