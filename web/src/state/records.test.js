import { describe, it, expect } from 'vitest'
import { computed, isReactive, toRaw } from 'vue'
import { album, apart, face, testStore } from '@/testing'
import { replaced, shallowPhoto } from './records.js'

function entered() {
  const { store } = testStore()
  store.bridge.auto.list_albums = () => []
  store.enterAlbum(album('A', apart(['p1', 'p2'])))
  return store
}

describe('photo records', () => {
  // A pass over the whole album follows the counts, not each record's fields.
  it.each([
    ['a mark', 'user', { pick: -1 }, (s) => s.ai.byId.p2.pick, 0, -1],
    ['new faces', 'faces', [face(), face()], (s) => s.ai.byId.p2.faces, 0, 2],
  ])('%s replaced on a record reaches the classification', (_, key, value, read, before, after) => {
    const store = entered()
    expect(read(store)).toBe(before)
    const count = replaced[key].value
    store.photoById.get('p2')[key] = value
    expect(replaced[key].value).toBe(count + 1)
    expect(read(store)).toBe(after)
    // the same value again, or a field no pass reads: nothing grows
    store.photoById.get('p2')[key] = value
    store.photoById.get('p2').edit = { exposure: 1 }
    expect(replaced[key].value).toBe(count + 1)
    delete store.photoById.get('p2')[key]
    expect(replaced[key].value).toBe(count + 2)
    expect(read(store)).toBe(before)
  })

  it('stay reactive field by field for a screen that shows one photo, and plain past the proxy', () => {
    const plain = apart(['p1'])[0]
    const p = shallowPhoto(plain)
    const thumb = computed(() => p.editedThumb ?? p.thumb)
    const user = computed(() => p.user)
    expect(thumb.value).toBe(plain.thumb)
    p.editedThumb = '/cache/p1_e.jpg'
    p.user = { rating: 2 }
    expect([thumb.value, user.value]).toEqual(['/cache/p1_e.jpg', { rating: 2 }])
    expect(isReactive(p)).toBe(true)
    expect(isReactive(p.user)).toBe(false)
    expect(toRaw(p)).not.toBe(plain) // a record of its own
    expect(toRaw(p)).toEqual({ ...plain, editedThumb: '/cache/p1_e.jpg', user: { rating: 2 } })
    expect(plain.user).toEqual({})
  })
})
