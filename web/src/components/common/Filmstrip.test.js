import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import Filmstrip from './Filmstrip.vue'
import { apart } from '@/testing'
import { mountInAlbum } from '@/testing/mount.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('filmstrip of a large shoot', () => {
  it('builds only the buttons near the part in view, and moves with the active photo', async () => {
    const ids = Array.from({ length: 2000 }, (_, i) => `p${String(i).padStart(4, '0')}`)
    wrapper = await mountInAlbum(Filmstrip, apart(ids), { props: { variant: 'loupe' } })
    const store = wrapper.store
    const built = () => wrapper.findAll('.thumb').map((t) => t.attributes('data-id'))
    expect(built().length).toBeLessThan(60)
    expect(built()[0]).toBe('p0000')
    expect(wrapper.find('.track').attributes('style')).toContain(`width: ${2000 * 70 - 6}px`)
    store.state.activeId = 'p1500'
    await nextTick()
    await nextTick()
    expect(built()).toContain('p1500')
    expect(wrapper.find('.thumb.active').attributes('style')).toContain(`left: ${1500 * 70}px`)
    // The strip scrolled there: the buttons at its start are let go.
    const el = wrapper.find('.filmstrip').element
    Object.defineProperty(el, 'scrollLeft', { get: () => 1500 * 70 - 600, set() {}, configurable: true })
    Object.defineProperty(el, 'clientWidth', { value: 1200, configurable: true })
    await wrapper.find('.filmstrip').trigger('scroll')
    await new Promise((r) => setTimeout(r, 50))
    await nextTick()
    expect(built()).not.toContain('p0000')
    expect(built().length).toBeLessThan(60)
    expect(built()).toContain('p1510')
  })
})
