import { describe, it, expect } from 'vitest'
import { settle } from '@/testing'
import { useStoreHarness, make, store } from '@/testing/harness.js'

useStoreHarness()

describe('dialogs', () => {
  it('an opened dialog settles with the result it closes with', async () => {
    make()
    const closed = store.openExport()
    expect(store.state.modal).toBe('export')
    store.closeDialog({ done: 3 })
    expect(store.state.modal).toBeNull()
    await expect(closed).resolves.toEqual({ done: 3 })
  })

  it.each([
    ['Escape or the overlay clear the field', (s) => (s.state.modal = null)],
    ['another dialog takes its place', (s) => s.openShortcuts()],
    ['it closes without a result', (s) => s.closeDialog()],
  ])('a dialog settles with null when %s', async (_, close) => {
    make()
    const closed = store.openSettings()
    let value
    closed.then((v) => (value = v))
    close(store)
    await settle()
    expect(value).toBeNull()
  })

  it('opening the dialog already open waits for the same close', async () => {
    make()
    const first = store.openCull()
    const second = store.openCull()
    store.closeDialog('aplicado')
    await expect(Promise.all([first, second])).resolves.toEqual(['aplicado', 'aplicado'])
  })
})
