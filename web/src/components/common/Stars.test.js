import { describe, it, expect } from 'vitest'
import { mount } from '@vue/test-utils'
import Stars from './Stars.vue'

const lit = (w) => w.findAll('.star').filter((s) => s.classes('on')).length

describe('Stars', () => {
  it('draws five stars of the given size, the first `value` of them lit', () => {
    const w = mount(Stars, { props: { value: 3, size: 15 } })
    expect(w.findAll('.star')).toHaveLength(5)
    expect(lit(w)).toBe(3)
    expect(w.find('.star').attributes('width')).toBe('15')
    expect(mount(Stars).find('.star').attributes('width')).toBe('12')
  })

  it.each([
    ['another star sets its number', 2, 4, 4],
    ['the current rating clears it', 3, 3, 0],
    ['the first star from none', 0, 1, 1],
  ])('editable: %s', async (_, value, n, want) => {
    const w = mount(Stars, { props: { value, editable: true } })
    await w.findAll('.star').at(n - 1).trigger('click')
    expect(w.emitted('set')).toEqual([[want]])
  })

  it('a click never reaches the enclosing element, and read-only stars emit nothing', async () => {
    const Host = {
      components: { Stars },
      template: '<div @click="$emit(\'outer\')"><Stars :value="2" /></div>',
    }
    const w = mount(Host)
    await w.findAll('.star').at(4).trigger('click')
    expect(w.emitted('outer')).toBeUndefined()
    expect(w.findComponent(Stars).emitted('set')).toBeUndefined()
  })

  it('hovering editable stars lights them up to the hovered one; leaving restores the value', async () => {
    const w = mount(Stars, { props: { value: 1, editable: true, dim: true } })
    await w.findAll('.star').at(3).trigger('mouseenter')
    expect(lit(w)).toBe(4)
    expect(w.findAll('.star').at(3).classes('hover')).toBe(true)
    expect(w.classes('dim')).toBe(false)
    await w.trigger('mouseleave')
    expect(lit(w)).toBe(1)
    expect(w.classes('dim')).toBe(true)
  })

  it('read-only stars do not light up on hover', async () => {
    const w = mount(Stars, { props: { value: 1 } })
    await w.findAll('.star').at(3).trigger('mouseenter')
    expect(lit(w)).toBe(1)
    expect(w.classes('editable')).toBe(false)
  })
})
