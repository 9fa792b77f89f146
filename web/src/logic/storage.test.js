import { describe, expect, it } from 'vitest'
import { guardedStorage } from './storage.js'
import { mapStorage } from '@/testing/storage.js'

const throwing = (text) => () => {
  throw new Error(text)
}

describe('guardedStorage', () => {
  it('reads and writes the texts of the storage it is given', () => {
    const raw = mapStorage({ a: '1', j: '{"x":2}' })
    const g = guardedStorage(() => raw)
    g.set('b', 'dois')
    expect([g.get('a'), g.get('b'), g.get('none'), g.json('j', null)]).toEqual(['1', 'dois', null, { x: 2 }])
    expect(raw.map.get('b')).toBe('dois')
  })

  it.each([
    ['no storage', () => null],
    ['a storage that cannot be reached', throwing('SecurityError')],
    ['a storage that refuses every access', () => ({ getItem: throwing('denied'), setItem: throwing('full') })],
    ['a storage that answers something other than a text', () => ({ getItem: () => 7, setItem: () => {} })],
  ])('%s reads as nothing and skips its writes', (_, getStorage) => {
    const g = guardedStorage(getStorage)
    expect(() => g.set('k', 'v')).not.toThrow()
    expect([g.get('k'), g.json('k', 'fallback')]).toEqual([null, 'fallback'])
  })

  it('a stored text that is not JSON reads as the fallback', () => {
    const g = guardedStorage(() => mapStorage({ k: '{not json' }))
    expect(g.json('k', 5)).toBe(5)
  })
})
