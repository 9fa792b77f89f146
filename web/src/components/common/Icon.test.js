import { describe, it, expect } from 'vitest'
import { mount } from '@vue/test-utils'
import Icon from './Icon.vue'
import { ICONS } from './icons.js'
import { appIcon } from './appIcon.js'

const NAMES = [
  'sparkle', 'chevron-right', 'chevron-left', 'chevron-down', 'grid', 'columns', 'image', 'search', 'zap',
  'help', 'sliders', 'check', 'x', 'layers', 'star', 'spray', 'sort', 'refresh', 'info', 'plus', 'trash',
  'arrow-right', 'folder-plus', 'folder', 'eye', 'eye-off', 'face', 'alert', 'more', 'zoom-in', 'keyboard',
  'ban', 'download', 'external', 'edit', 'aperture', 'focus', 'sun', 'user', 'pin',
]

describe('Icon', () => {
  it('the table holds the 40 drawings', () => {
    expect(Object.keys(ICONS).sort()).toEqual([...NAMES].sort())
  })

  it('draws every name as SVG elements on the 24-unit grid, hidden from assistive technology', () => {
    for (const name of NAMES) {
      const svg = mount(Icon, { props: { name } }).find('svg')
      expect(svg.attributes()).toMatchObject({
        width: '16', height: '16', viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor',
        'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
      })
      const shapes = svg.element.children
      expect(shapes.length, name).toBeGreaterThan(0)
      for (const el of shapes) expect(el.namespaceURI, name).toBe('http://www.w3.org/2000/svg')
    }
  })

  it.each([
    ['a size and a stroke', { name: 'star', size: 40, stroke: 1.6 }, { width: '40', 'stroke-width': '1.6' }],
    ['a size given as text', { name: 'star', size: '1em' }, { width: '1em', height: '1em' }],
  ])('takes %s', (_, props, want) => {
    expect(mount(Icon, { props }).find('svg').attributes()).toMatchObject(want)
  })

  it.each(['nope', 'constructor', 'toString'])('an unknown name (%s) draws an empty element', (name) => {
    expect(mount(Icon, { props: { name } }).find('svg').element.children).toHaveLength(0)
  })
})

describe('appIcon', () => {
  it('is a 1024 x 1024 SVG data URI that parses', () => {
    expect(appIcon.startsWith('data:image/svg+xml,')).toBe(true)
    const doc = new DOMParser().parseFromString(decodeURIComponent(appIcon.slice(19)), 'image/svg+xml')
    const svg = doc.documentElement
    expect([svg.tagName.toLowerCase(), svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['svg', '1024', '1024'])
    expect(doc.querySelector('rect').getAttribute('rx')).toBe('230.4')
  })
})
