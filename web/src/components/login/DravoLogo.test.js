import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { settle } from '@/testing'

const players = []
vi.mock('lottie-web/build/player/lottie_light.js', () => ({
  default: {
    loadAnimation: (options) => {
      const anim = { options, destroy: vi.fn(), goToAndPlay: vi.fn(), goToAndStop: vi.fn(), totalFrames: 84, on: {} }
      anim.addEventListener = (name, fn) => (anim.on[name] = fn)
      players.push(anim)
      return anim
    },
  },
}))
vi.mock('@/assets/login/dravo_logodark.js', () => ({ default: { nm: 'dark' } }))
vi.mock('@/assets/login/dravo_logolight.js', () => ({ default: { nm: 'light' } }))

const { default: DravoLogo } = await import('./DravoLogo.vue')

describe('DravoLogo', () => {
  it('clips the frame to the logo band at the given height', () => {
    const w = mount(DravoLogo, { props: { size: '39.1' } })
    const box = w.find('.dravo-logo')
    expect(box.attributes()).toMatchObject({ role: 'img', 'aria-label': 'Dravo' })
    expect(box.element.style.height).toBe('39.1px')
    expect(parseFloat(box.element.style.width)).toBeCloseTo(85.2)
    const stage = w.find('.stage').element.style
    expect([stage.width, stage.height].map(parseFloat)).toEqual([100, 100])
    expect([stage.left, stage.top].map(parseFloat)).toEqual([-7.3, -30.6])
    w.unmount()
  })

  it('plays once as SVG, again on hover, loads the other theme on a change and ends with the component', async () => {
    players.length = 0
    const w = mount(DravoLogo, { props: { dark: true } })
    await settle()
    expect(players).toHaveLength(1)
    expect(players[0].options).toMatchObject({ renderer: 'svg', loop: false, autoplay: true, animationData: { nm: 'dark' } })
    await w.find('.dravo-logo').trigger('pointerenter')
    expect(players[0].goToAndPlay).toHaveBeenCalledWith(0, true)
    await w.setProps({ dark: false })
    await settle()
    expect(players[0].destroy).toHaveBeenCalled()
    expect(players[1].options.animationData).toEqual({ nm: 'light' })
    w.unmount()
    expect(players[1].destroy).toHaveBeenCalled()
  })

  it('without autoplay shows the last frame', async () => {
    players.length = 0
    const w = mount(DravoLogo, { props: { autoplay: false } })
    await settle()
    expect(players[0].options.autoplay).toBe(false)
    players[0].on.DOMLoaded()
    expect(players[0].goToAndStop).toHaveBeenCalledWith(83, true)
    w.unmount()
  })
})
