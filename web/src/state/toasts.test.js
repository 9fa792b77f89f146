import { describe, it, expect, vi } from 'vitest'
import { useStoreHarness, make, store } from '@/testing/harness.js'

useStoreHarness()

describe('toasts', () => {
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
})
