import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import LoupeView from './LoupeView.vue'
import Stars from '@/components/common/Stars.vue'
import { apart, edit, face } from '@/testing'
import { mountInAlbum } from '@/testing/mount.js'
import { canvases, withCanvasStub } from '@/testing/canvasStub.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

async function open(photos = apart(['a', 'b', 'c'])) {
  wrapper = await mountInAlbum(LoupeView, photos, { state: { view: 'loupe' }, global: withCanvasStub })
  return { store: wrapper.store, state: wrapper.store.state }
}

const send = async (name) => {
  document.dispatchEvent(new Event(name))
  await nextTick()
}
// The one canvas of the view is still `gpu` (the same component, not a new one).
function expectOnly(gpu) {
  const list = canvases(wrapper)
  expect(list).toHaveLength(1)
  expect(list[0].vm).toBe(gpu.vm)
}
const labels = () => wrapper.findAll('.face').map((f) => [f.find('.face-label').text(), f.classes().includes('closed')])

describe('the photo', () => {
  it('lays the preview over the thumbnail, fading it in once loaded, in a box of the photo\'s aspect', async () => {
    const photos = apart(['a', 'b'])
    photos[0].width = 4000
    photos[0].height = 2000
    const { state } = await open(photos)
    const box = wrapper.find('.image-box')
    expect(box.find('img.thumb').attributes('src')).toBe('qvfile://localhost/cache/a_t.jpg')
    const preview = box.find('img.preview')
    expect(preview.attributes('src')).toBe('qvfile://localhost/cache/a_p.jpg')
    expect(preview.classes()).not.toContain('loaded')
    await preview.trigger('load')
    expect(wrapper.find('img.preview').classes()).toContain('loaded')
    state.activeId = 'b'
    await nextTick()
    expect(wrapper.find('img.preview').classes()).not.toContain('loaded')
  })

  it('draws a photo whose settings change something through the GPU preview, without face boxes', async () => {
    const photos = apart(['a', 'b'])
    photos[0].edit = edit() // changes nothing: plain images with face boxes
    photos[0].faces = [face()]
    photos[1].edit = edit({ contrast: 10 })
    photos[1].faces = [face()]
    const { state } = await open(photos)
    expect(canvases(wrapper)).toHaveLength(0)
    expect(wrapper.findAll('.face')).toHaveLength(1)
    state.activeId = 'b'
    await nextTick()
    expect(canvases(wrapper).map((c) => c.props('photo').id)).toEqual(['b'])
    expect(wrapper.findAll('.face')).toHaveLength(0)
  })

  it('keeps one GPU preview from the first edited photo on: hidden over plain photos, given the next edited one', async () => {
    const photos = apart(['a', 'b', 'c', 'd'])
    photos[1].edit = edit({ contrast: 10 })
    photos[2].edit = edit({ vibrance: 20 })
    const { state } = await open(photos)
    expect(canvases(wrapper)).toHaveLength(0) // no context before it is needed
    state.activeId = 'b'
    await nextTick()
    const [gpu] = canvases(wrapper)
    state.activeId = 'c'
    await nextTick()
    expectOnly(gpu)
    expect(gpu.props()).toMatchObject({ photo: { id: 'c' }, edit: { vibrance: 20 } })
    state.activeId = 'd'
    await nextTick()
    expectOnly(gpu)
    expect(gpu.props('photo')).toBeNull()
    expect(gpu.isVisible()).toBe(false)
    expect(wrapper.find('.image-box img.preview').attributes('src')).toBe('qvfile://localhost/cache/d_p.jpg')
    state.activeId = 'b'
    await nextTick()
    expectOnly(gpu)
    expect(gpu.isVisible()).toBe(true)
    expect(wrapper.find('.image-box').exists()).toBe(false)
  })

  it('an edited photo the GPU preview has nothing to draw for shows its plain image; the next edited photo is drawn', async () => {
    const photos = apart(['a', 'b', 'c'])
    for (const p of photos) p.edit = edit({ contrast: 10 })
    photos[1].faces = [face()]
    const { state } = await open(photos)
    const [gpu] = canvases(wrapper)
    state.activeId = 'b'
    await nextTick()
    gpu.vm.$emit('blank', 'b')
    await nextTick()
    expect(gpu.isVisible()).toBe(false)
    expect(wrapper.find('.image-box img.thumb').attributes('src')).toBe('qvfile://localhost/cache/b_t.jpg')
    expect(wrapper.findAll('.face')).toHaveLength(1)
    expect(state.toasts).toEqual([])
    // Its preview arrives and is drawn.
    gpu.vm.$emit('ready', 'b')
    await nextTick()
    expect(gpu.isVisible()).toBe(true)
    gpu.vm.$emit('blank', 'b')
    state.activeId = 'c'
    await nextTick()
    expectOnly(gpu)
    expect(gpu.props('photo').id).toBe('c')
    expect(gpu.isVisible()).toBe(true)
  })

  it('falls back to the plain image with its face boxes when the GPU preview fails', async () => {
    const photos = apart(['a'])
    photos[0].edit = edit({ contrast: 10 })
    photos[0].faces = [face()]
    const { state } = await open(photos)
    canvases(wrapper)[0].vm.$emit('error', new Error('WebGL2 indisponível'))
    await nextTick()
    expect(canvases(wrapper)).toHaveLength(0)
    expect(wrapper.findAll('.face')).toHaveLength(1)
    expect(state.toasts.map((t) => t.text)).toEqual(['Preview de edição indisponível: WebGL2 indisponível'])
  })
})

describe('face boxes', () => {
  it('labels eyes, a small face always open, and switches with "qv:faces"; none while zoomed', async () => {
    const photos = apart(['a'])
    photos[0].faces = [
      face({ x: 0.1, y: 0.2, w: 0.04, h: 0.05, leftEar: 0.1, rightEar: 0.1 }),
      face({ x: 0.5, y: 0.3, w: 0.12, h: 0.15, leftEar: 0.12, rightEar: 0.1 }),
    ]
    await open(photos)
    expect(labels()).toEqual([
      ['olhos abertos', false],
      ['olhos fechados', true],
    ])
    expect(wrapper.findAll('.face')[1].attributes('style')).toContain('left: 50%')
    expect(wrapper.find('.faces-btn').classes()).toContain('lit')
    await send('qv:faces')
    expect(wrapper.findAll('.face')).toHaveLength(0)
    expect(wrapper.find('.faces-btn').classes()).not.toContain('lit')
    await wrapper.find('.faces-btn').trigger('click')
    expect(wrapper.findAll('.face')).toHaveLength(2)
    await send('qv:zoom')
    expect(wrapper.findAll('.face')).toHaveLength(0)
  })

  it('stops listening once unmounted', async () => {
    await open()
    wrapper.unmount()
    wrapper = null
    await send('qv:faces') // nothing to switch, and no error
  })
})

describe('zoom', () => {
  it('a click zooms around the point in the image box; the pointer pans over the area; a new photo ends it', async () => {
    const { state } = await open()
    const area = wrapper.find('.area')
    wrapper.find('.image-box').element.getBoundingClientRect = () => ({ left: 100, top: 0, width: 400, height: 200 })
    area.element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 600, height: 400 })
    await area.trigger('click', { clientX: 200, clientY: 50 })
    const style = () => wrapper.find('.image-box').attributes('style')
    expect(style()).toContain('scale(2.6)')
    expect(style()).toContain('transform-origin: 25% 25%')
    await area.trigger('pointermove', { clientX: 300, clientY: 100 })
    expect(style()).toContain('transform-origin: 50% 25%')
    expect(wrapper.find('.zoom-btn').classes()).toContain('lit')
    state.activeId = 'b'
    await nextTick()
    expect(style()).not.toContain('scale(2.6)')
    await send('qv:zoom')
    expect(style()).toContain('scale(2.6)')
    expect(style()).toContain('transform-origin: 50% 25%')
  })
})

describe('header', () => {
  it('stars, "Escolher" and "Rejeitar" set the active photo\'s marks; "Escolher" always chooses', async () => {
    const photos = apart(['a', 'b'])
    photos[0].user = { pick: 1 }
    const { store, state } = await open(photos)
    const choose = wrapper.find('.choose')
    expect(choose.text()).toBe('Escolhida')
    expect(choose.classes()).toContain('on')
    await choose.trigger('click')
    expect(store.photoById.get('a').user.pick).toBe(1)
    await wrapper.find('.reject').trigger('click')
    expect(store.photoById.get('a').user.pick).toBe(-1)
    await nextTick()
    expect(wrapper.find('.reject').classes()).toContain('on')
    expect(wrapper.find('.choose').text()).toBe('Escolher')
    const stars = wrapper.findComponent(Stars)
    expect(stars.props()).toMatchObject({ size: 16, editable: true })
    stars.vm.$emit('set', 4)
    expect(store.photoById.get('a').user.rating).toBe(4)
    stars.vm.$emit('set', 0)
    expect(store.photoById.get('a').user.rating).toBeNull()
    expect(wrapper.find('.where').text()).toBe('1 / 2')
    state.search = 'b'
    await nextTick()
    expect(wrapper.find('.where').text()).toBe('0 / 1')
    expect(wrapper.find('.nav.prev').attributes()).toHaveProperty('disabled')
  })

  it('filmstrip: a chosen photo carries its dot, a rejected one is faint', async () => {
    const photos = apart(['a', 'b', 'c'])
    photos[1].user = { pick: 1 }
    photos[2].user = { pick: -1 }
    const { state } = await open(photos)
    const thumbs = wrapper.findAll('.filmstrip .thumb')
    expect(thumbs[1].classes()).toContain('selected')
    expect(thumbs[1].find('.mark').exists()).toBe(true)
    expect(thumbs[2].classes()).toContain('rejected')
    await thumbs[2].trigger('click', { metaKey: true })
    expect(state.activeId).toBe('c')
    expect(state.marked.size).toBe(0)
  })
})
