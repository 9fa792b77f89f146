import { describe, it, expect } from 'vitest'
import { mount } from '@vue/test-utils'
import Slider from './Slider.vue'

const make = (props = {}) => mount(Slider, { props: { label: 'Contraste', ...props } })

describe('Slider', () => {
  it('shows the label and the value text, "+" before positive values by default', () => {
    const w = make({ value: 12.4 })
    expect(w.find('.label').text()).toBe('Contraste')
    expect(w.find('.value').text()).toBe('+12')
    expect(w.find('.value').classes()).toContain('set')
    expect(make({ value: 0 }).find('.value').classes()).not.toContain('set')
    expect(make({ value: 3, fmt: (v) => `${v}°` }).find('.value').text()).toBe('3°')
  })

  it('emits every movement as a number and a commit when it ends', async () => {
    const w = make({ min: -5, max: 5, step: 0.05 })
    const input = w.find('input')
    expect(input.attributes()).toMatchObject({ min: '-5', max: '5', step: '0.05' })
    input.element.value = '1.25'
    await input.trigger('input')
    await input.trigger('change')
    expect(w.emitted('input')).toEqual([[1.25]])
    expect(w.emitted('commit')).toHaveLength(1)
  })

  it('a double click sets 0 and commits', async () => {
    const w = make({ value: 40 })
    await w.find('.top').trigger('dblclick')
    expect(w.emitted('input')).toEqual([[0]])
    expect(w.emitted('commit')).toHaveLength(1)
  })

  it('a track replaces the band', () => {
    const track = 'linear-gradient(90deg,#4f7dff,#e9e9e9,#ffb347)'
    const style = make({ value: 50, track }).find('input').attributes('style')
    expect(style).toContain('#4f7dff')
    expect(style).not.toContain('--accent')
  })
})
