import { describe, it, expect } from 'vitest'
import { useStoreHarness, make, store } from '@/testing/harness.js'

useStoreHarness()

describe('store helpers', () => {
  it('fileSrc is empty for no path and the local-file URL otherwise', () => {
    make()
    expect([store.fileSrc(''), store.fileSrc(null), store.fileSrc('/c/a.jpg')]).toEqual(['', '', 'qvfile://localhost/c/a.jpg'])
  })
})
