import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import EditorView from './EditorView.vue'
import { apart, edit, metrics, photo, settle, FAR } from '@/testing'
import { mountInAlbum } from '@/testing/mount.js'
import { canvases, withCanvasStub } from '@/testing/canvasStub.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

async function open(photos = apart(['a', 'b', 'c']), { stub = true } = {}) {
  wrapper = await mountInAlbum(EditorView, photos, { state: { view: 'edit' }, global: stub ? withCanvasStub : {} })
  return { store: wrapper.store, state: wrapper.store.state }
}

const canvas = () => canvases(wrapper)[0]
const key = async (type, k, o = {}) => {
  window.dispatchEvent(new KeyboardEvent(type, { key: k, ...o }))
  await nextTick()
}

describe('editor header', () => {
  it('shows the name, the position, the automatic badge and the profile, and counts the export', async () => {
    const photos = apart(['a', 'b', 'c'])
    photos[1].edit = edit({ auto: true, preset: 'quente', contrast: 4 })
    const { state } = await open(photos)
    state.activeId = 'b'
    await nextTick()
    expect(wrapper.find('.name').text()).toBe('b.jpg')
    expect(wrapper.find('.where').text()).toBe('2 / 3')
    expect(wrapper.find('.badge.auto').text()).toBe('Auto')
    expect(wrapper.find('.badge.preset').text()).toBe('Quente')
    expect(wrapper.find('.export-btn').text()).toBe('Exportar 3')
    expect(wrapper.find('.export-btn').attributes('title')).toBe('Exportar (Ctrl+E)')
    expect(wrapper.find('.before-btn').attributes('title')).toBe('Segure \\ para ver o antes')
    await wrapper.find('.export-btn').trigger('click')
    expect(state.modal).toBe('export')
  })

  it('a photo filtered out reads 0 / n, and the previous button is disabled', async () => {
    const { state } = await open()
    state.search = 'b' // the active photo a is filtered out
    await nextTick()
    expect(wrapper.find('.where').text()).toBe('0 / 1')
    expect(wrapper.find('.nav.prev').attributes()).toHaveProperty('disabled')
    expect(wrapper.find('.nav.next').attributes()).not.toHaveProperty('disabled')
  })

  it('a photo folded behind its stack\'s card reads the card\'s place, and the arrows go on from there', async () => {
    // s1 and s2 are one stack (s1 the sharper, its card); x stands alone.
    const { state } = await open([
      photo('s1', { capturedAt: 1, metrics: metrics({ sharpness: 300 }) }),
      photo('s2', { capturedAt: 2 }),
      photo('x', { capturedAt: 9e6, metrics: metrics({ hash: FAR }) }),
    ])
    state.activeId = 's2'
    await nextTick()
    expect(wrapper.find('.where').text()).toBe('1 / 2')
    expect(wrapper.find('.nav.prev').attributes()).toHaveProperty('disabled')
    await wrapper.find('.nav.next').trigger('click')
    expect(state.activeId).toBe('x')
  })

  it('previous and next move the active photo', async () => {
    const { state } = await open()
    await wrapper.find('.nav.next').trigger('click')
    expect(state.activeId).toBe('b')
    await wrapper.find('.nav.prev').trigger('click')
    expect(state.activeId).toBe('a')
  })
})

describe('before, after and the split', () => {
  it('holding backslash shows the whole untouched photo without the split; releasing brings the split back', async () => {
    await open()
    await wrapper.find('.split-btn').trigger('click')
    expect(canvas().props()).toMatchObject({ before: false, split: 0.5 })
    expect(wrapper.find('.split').exists()).toBe(true)
    await key('keydown', '\\')
    expect(canvas().props()).toMatchObject({ before: true, split: null })
    expect(wrapper.find('.split').exists()).toBe(false)
    expect(wrapper.find('.tag').text()).toBe('Antes')
    await key('keyup', '\\')
    expect(canvas().props()).toMatchObject({ before: false, split: 0.5 })
  })

  it('the "Antes" button shows the before while pressed', async () => {
    await open()
    const b = wrapper.find('.before-btn')
    await b.trigger('pointerdown')
    expect(canvas().props('before')).toBe(true)
    expect(b.classes()).toContain('lit')
    await b.trigger('pointerleave')
    expect(canvas().props('before')).toBe(false)
  })

  it('Y switches the split, but not with Cmd or Ctrl, nor in a text field or on a slider', async () => {
    await open()
    await key('keydown', 'y')
    expect(canvas().props('split')).toBe(0.5)
    await key('keydown', 'Y', { ctrlKey: true })
    expect(canvas().props('split')).toBe(0.5)
    for (const type of ['text', 'range']) {
      const input = document.createElement('input')
      input.type = type
      document.body.append(input)
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'y', bubbles: true }))
      input.dispatchEvent(new KeyboardEvent('keydown', { key: '\\', bubbles: true }))
      input.remove()
    }
    await nextTick()
    expect(canvas().props()).toMatchObject({ split: 0.5, before: false })
    await key('keydown', 'Y')
    expect(canvas().props('split')).toBeNull()
  })

  it.each(['export', 'shortcuts', 'cull'])('Y and backslash do nothing while the %s dialog is open over the editor', async (modal) => {
    const { state } = await open()
    state.modal = modal
    await key('keydown', 'y')
    await key('keydown', '\\')
    expect(canvas().props()).toMatchObject({ split: null, before: false })
    await key('keyup', '\\')
    state.modal = null
    await key('keydown', 'Y')
    expect(canvas().props('split')).toBe(0.5)
  })

  it('dragging the line moves the split within the frame, and the press never zooms', async () => {
    await open()
    await wrapper.find('.split-btn').trigger('click')
    const handle = wrapper.find('.split')
    expect(handle.attributes('style')).toContain('left: 300px')
    handle.element.parentElement.getBoundingClientRect = () => ({ left: 100, top: 0, width: 600, height: 400 })
    await handle.trigger('pointerdown', { clientX: 400, pointerId: 1 })
    await handle.trigger('pointermove', { clientX: 250 })
    expect(canvas().props('split')).toBe(0.25)
    await handle.trigger('pointermove', { clientX: 2000 })
    expect(canvas().props('split')).toBe(1)
    await handle.trigger('pointerup')
    await handle.trigger('pointermove', { clientX: 400 })
    expect(canvas().props('split')).toBe(1)
    await handle.trigger('click')
    expect(canvas().props('zoom')).toBe(false)
  })

  it('"Sem ajustes" shows for a photo without changes while the split is off', async () => {
    const photos = apart(['a', 'b'])
    photos[1].edit = edit() // settings that change nothing
    const { state } = await open(photos)
    expect(wrapper.find('.tag.gray').text()).toBe('Sem ajustes')
    state.activeId = 'b'
    await nextTick()
    expect(wrapper.find('.tag.gray').exists()).toBe(true)
    await wrapper.find('.split-btn').trigger('click')
    expect(wrapper.find('.tag').exists()).toBe(false)
  })
})


describe('zoom', () => {
  it('a click zooms at the point clicked in the canvas; the pointer pans; a new photo ends the zoom', async () => {
    const { state } = await open()
    const area = wrapper.find('.area')
    wrapper.find('canvas').element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 })
    area.element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 400 })
    await area.trigger('click', { clientX: 50, clientY: 25 })
    expect(canvas().props()).toMatchObject({ zoom: true, origin: { x: 25, y: 25 } })
    expect(area.classes()).toContain('zoomed')
    await area.trigger('pointermove', { clientX: 100, clientY: 300 })
    expect(canvas().props('origin')).toEqual({ x: 25, y: 75 })
    state.activeId = 'b'
    await nextTick()
    expect(canvas().props('zoom')).toBe(false)
  })
})

describe('one GPU preview for the visit', () => {
  it('draws every photo on the same canvas; a photo it has nothing to draw for shows its plain preview, unzoomable, and the next is drawn', async () => {
    const photos = apart(['a', 'b', 'c'])
    photos[2].edit = edit({ exposure: 0.5 })
    const { state } = await open(photos)
    const gpu = canvas()
    state.activeId = 'b'
    await nextTick()
    gpu.vm.$emit('blank', 'b')
    await nextTick()
    expect(gpu.isVisible()).toBe(false)
    expect(wrapper.find('img.plain').attributes('src')).toBe('qvfile://localhost/cache/b_p.jpg')
    expect(wrapper.find('.zoom-btn').attributes()).toHaveProperty('disabled')
    await wrapper.find('.area').trigger('click')
    expect(wrapper.find('.area').classes()).not.toContain('zoomed')
    expect(state.toasts).toEqual([])
    state.activeId = 'c'
    await nextTick()
    expect(canvases(wrapper)).toHaveLength(1)
    expect(canvas().vm).toBe(gpu.vm)
    expect(gpu.props()).toMatchObject({ photo: { id: 'c' }, edit: { exposure: 0.5 } })
    expect(gpu.isVisible()).toBe(true)
    expect(wrapper.find('img.plain').exists()).toBe(false)
    // Back on the photo: plain until it is drawn.
    state.activeId = 'b'
    await nextTick()
    expect(gpu.isVisible()).toBe(false)
    gpu.vm.$emit('ready', 'b')
    await nextTick()
    expect(gpu.isVisible()).toBe(true)
  })
})

describe('when the GPU preview fails', () => {
  it('shows the error for 6 s and the plain preview, which clicks do not zoom', async () => {
    vi.useFakeTimers()
    const { state } = await open()
    canvas().vm.$emit('error', new Error('WebGL2 indisponível'))
    await nextTick()
    expect(state.toasts.map((t) => [t.text, t.kind])).toEqual([['Preview de edição indisponível: WebGL2 indisponível', 'error']])
    expect(canvases(wrapper)).toHaveLength(0)
    expect(wrapper.find('img.plain').attributes('src')).toBe('qvfile://localhost/cache/a_p.jpg')
    await wrapper.find('.area').trigger('click')
    expect(wrapper.find('.area').classes()).not.toContain('zoomed')
    state.activeId = 'b'
    await nextTick()
    expect(wrapper.find('img.plain').attributes('src')).toBe('qvfile://localhost/cache/b_p.jpg')
    vi.advanceTimersByTime(5999)
    expect(state.toasts).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(state.toasts).toHaveLength(0)
  })

  it('without WebGL2 the real canvas reports it and the view goes on with the plain image', async () => {
    const { state } = await open(apart(['a']), { stub: false })
    await settle()
    expect(state.toasts.map((t) => t.text)).toEqual(['Preview de edição indisponível: WebGL2 indisponível'])
    expect(wrapper.find('img.plain').exists()).toBe(true)
  })
})

describe('filmstrip', () => {
  it('a click makes a photo active; with Cmd or Ctrl it marks it; edited photos carry a dot', async () => {
    const photos = apart(['a', 'b', 'c'])
    photos[2].edit = edit({ contrast: 5 })
    photos[2].editedThumb = '/cache/c_e1.jpg'
    const { state } = await open(photos)
    const thumbs = () => wrapper.findAll('.filmstrip .thumb')
    expect(thumbs().map((t) => t.attributes('data-id'))).toEqual(['a', 'b', 'c'])
    expect(thumbs()[2].find('img').attributes('src')).toBe('qvfile://localhost/cache/c_e1.jpg')
    expect(thumbs()[2].find('.mark').exists()).toBe(true)
    expect(thumbs()[0].classes()).toContain('active')
    await thumbs()[1].trigger('click', { metaKey: true })
    expect([...state.marked]).toEqual(['b'])
    expect(state.activeId).toBe('a')
    expect(thumbs()[1].classes()).toContain('marked')
    await thumbs()[2].trigger('click')
    expect(state.activeId).toBe('c')
    expect(thumbs()[2].classes()).toContain('active')
  })
})
