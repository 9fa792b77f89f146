import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import { mountWith } from '@/testing/mount.js'
import { edit, face, photo, testStore } from '@/testing'
import { fakeWebGL2, scriptedLoader } from '@/testing/webgl.js'
import DevelopCanvas from './DevelopCanvas.vue'

// Animation frames run when the test says so.
let frames
function runFrame() {
  const due = [...frames.values()]
  frames.clear()
  for (const cb of due) cb(0)
}

// Every canvas gets a fresh fake context (null: no WebGL2).
let contexts
let makeContext

beforeEach(() => {
  frames = new Map()
  let nextFrame = 1
  vi.stubGlobal('requestAnimationFrame', (cb) => {
    const id = nextFrame++
    frames.set(id, cb)
    return id
  })
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id))
  contexts = []
  makeContext = () => fakeWebGL2()
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (kind) {
    if (kind !== 'webgl2') return null
    const gl = makeContext()
    if (gl) contexts.push(gl)
    return gl
  })
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

/** A store whose loadBitmap decodes when the test says so. */
function decodingStore() {
  const { store } = testStore()
  const loader = scriptedLoader({ size: [3000, 2000] })
  store.loadBitmap = loader.loadBitmap
  return {
    store,
    loader,
    waiting: loader.waiting,
    async finish(path, w, hgt) {
      loader.finish(path, w, hgt)
      await flush()
    },
    async fail(path, text) {
      loader.fail(path, text)
      await flush()
    },
  }
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve()
  await nextTick()
}

function mountCanvas(props, decoding = decodingStore(), options = {}) {
  const wrapper = mountWith(DevelopCanvas, { store: decoding.store, props, attachTo: document.body, ...options })
  return { wrapper, ...decoding }
}

const draws = () => contexts[0]?.draws ?? []
const frameStyle = (wrapper) => wrapper.find('.frame').element.style

describe('DevelopCanvas', () => {
  it('loads the preview, then the mask, draws on the next frame, then shows itself and says it is ready', async () => {
    const p = photo('a', { mask: '/cache/a_m.png', faces: [face({ w: 0.3, landmarks: [0.1, 0.2] })] })
    const { wrapper, finish, waiting } = mountCanvas({ photo: p, edit: edit({ skin: 40 }), split: 0.25 })
    expect(waiting.map((w) => w.path)).toEqual(['/cache/a_p.jpg'])
    expect(frameStyle(wrapper).opacity).toBe('0')
    await finish('/cache/a_p.jpg')
    expect(waiting.map((w) => w.path)).toEqual(['/cache/a_m.png'])
    await finish('/cache/a_m.png', 1536, 1024)
    expect(draws()).toHaveLength(0)
    expect(wrapper.emitted('ready')).toBeUndefined()
    runFrame()
    await nextTick()
    expect(draws()).toHaveLength(1)
    expect(wrapper.emitted('ready')).toEqual([['a']])
    expect(frameStyle(wrapper).opacity).toBe('1')
    const u = draws()[0].uniforms
    expect([u.u_skin, u.u_split, u.u_hasMask, u.u_before]).toEqual([0.4, 0.25, 1, 0])
    expect(u.u_lod).toBeCloseTo(Math.log2((0.3 * 3000) / 25), 10)
    wrapper.unmount()
  })

  it('loads the thumbnail when the photo has no preview', async () => {
    const { wrapper, waiting } = mountCanvas({ photo: photo('a', { preview: null }) })
    expect(waiting.map((w) => w.path)).toEqual(['/cache/a_t.jpg'])
    wrapper.unmount()
  })

  it('a burst of changes within one frame costs one drawing', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit() })
    await finish('/cache/a_p.jpg')
    runFrame()
    for (let v = 1; v <= 30; v++) {
      await wrapper.setProps({ edit: edit({ exposure: v / 10 }) })
      expect(frames.size).toBe(1)
    }
    await wrapper.setProps({ before: true })
    runFrame()
    expect(draws()).toHaveLength(2)
    expect(draws()[1].uniforms).toMatchObject({ u_exposure: 2 ** 3, u_before: 1 })
    wrapper.unmount()
  })

  it('a change inside the edit record is drawn too', async () => {
    const e = edit()
    const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: e })
    await finish('/cache/a_p.jpg')
    runFrame()
    wrapper.props('edit').contrast = 50
    await nextTick()
    runFrame()
    expect(draws().at(-1).uniforms.u_contrast).toBe(0.5)
    wrapper.unmount()
  })

  it('keeps its context and program for the next photo: the frame fades out, and in once the new photo is drawn', async () => {
    const a = photo('a', { mask: '/cache/a_m.png', faces: [face({ landmarks: [1, 2] })] })
    const b = photo('b', { mask: '/cache/b_m.png', faces: [face({ landmarks: [1, 2] })] })
    const { wrapper, finish, waiting } = mountCanvas({ photo: a, edit: edit({ skin: 20 }) })
    await finish('/cache/a_p.jpg')
    await finish('/cache/a_m.png', 1536, 1024)
    runFrame()
    await nextTick()
    const link = vi.spyOn(contexts[0], 'linkProgram')
    await wrapper.setProps({ photo: b, edit: edit({ skin: 20, contrast: 40 }) })
    expect(frameStyle(wrapper).opacity).toBe('0')
    // Nothing is drawn over the last photo while the next one loads, and
    // its mask comes after its picture.
    expect(frames.size).toBe(0)
    expect(waiting.map((w) => w.path)).toEqual(['/cache/b_p.jpg'])
    await finish('/cache/b_p.jpg', 2048, 1365)
    expect(waiting.map((w) => w.path)).toEqual(['/cache/b_m.png'])
    await finish('/cache/b_m.png', 1536, 1024)
    runFrame()
    await nextTick()
    expect(contexts).toHaveLength(1)
    expect(link).not.toHaveBeenCalled()
    expect(draws()).toHaveLength(2)
    expect(draws()[1]).toMatchObject({
      uniforms: { u_contrast: 0.4, u_hasMask: 1, u_size: [2048, 1365] },
      unit0: { source: { name: '/cache/b_p.jpg' } },
      unit1: { source: { name: '/cache/b_m.png' } },
    })
    expect(contexts[0].textures.size).toBe(2)
    expect(wrapper.emitted('ready')).toEqual([['a'], ['b']])
    expect(frameStyle(wrapper).opacity).toBe('1')
    wrapper.unmount()
  })

  it('a little after drawing, makes the photos ahead ready; stepping onto one draws it with its edit of the moment, without decoding it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const [a, b, c] = [photo('a'), photo('b'), photo('c', { preview: null })]
    const { wrapper, finish, waiting } = mountCanvas({ photo: a, edit: edit(), ahead: [b, c] })
    await finish('/cache/a_p.jpg')
    runFrame()
    vi.advanceTimersByTime(99)
    expect(waiting).toEqual([])
    vi.advanceTimersByTime(1)
    expect(waiting.map((w) => w.path)).toEqual(['/cache/b_p.jpg'])
    await finish('/cache/b_p.jpg', 2048, 1365)
    expect(waiting.map((w) => w.path)).toEqual(['/cache/c_t.jpg'])
    await finish('/cache/c_t.jpg', 560, 373)
    // b's edit as it is when stepped onto, changed while its texture waited.
    await wrapper.setProps({ photo: b, edit: edit({ contrast: 40 }), ahead: [c, a] })
    await flush()
    expect(waiting).toEqual([])
    runFrame()
    await nextTick()
    expect(draws().at(-1)).toMatchObject({
      uniforms: { u_size: [2048, 1365], u_contrast: 0.4 },
      unit0: { source: { name: '/cache/b_p.jpg' } },
    })
    expect(wrapper.emitted('ready')).toEqual([['a'], ['b']])
    // The photo left stays ready for a step back, with nothing to decode.
    vi.advanceTimersByTime(100)
    await flush()
    expect(waiting).toEqual([])
    expect(contexts[0].textures.size).toBe(3)
    wrapper.unmount()
  })

  it('without a photo draws nothing and keeps its context for the next one', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit() })
    await finish('/cache/a_p.jpg')
    runFrame()
    await wrapper.setProps({ photo: null, edit: edit({ exposure: 1 }) })
    expect(frameStyle(wrapper).opacity).toBe('0')
    expect(frames.size).toBe(0)
    expect(wrapper.emitted('blank')).toBeUndefined()
    await wrapper.setProps({ photo: photo('a') })
    await flush()
    runFrame()
    await nextTick()
    expect(draws()).toHaveLength(2)
    expect(wrapper.emitted('ready')).toEqual([['a'], ['a']])
    expect(contexts).toHaveLength(1)
    wrapper.unmount()
  })

  it.each([
    ['without WebGL2', () => null, 'WebGL2 indisponível'],
    ['when the program does not build', () => fakeWebGL2({ fail: { compile: "ERROR: 0:3: 'x' : undeclared" } }), "ERROR: 0:3: 'x' : undeclared"],
  ])('reports the failure %s and stays empty', async (_name, context, text) => {
    makeContext = context
    const { wrapper, waiting } = mountCanvas({ photo: photo('a') })
    const [[err]] = wrapper.emitted('error')
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe(text)
    expect(waiting).toEqual([])
    await wrapper.setProps({ edit: edit({ exposure: 1 }) })
    expect(frames.size).toBe(0)
    wrapper.unmount()
  })

  it('reports a context the web view takes back, and draws no more', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit() })
    await finish('/cache/a_p.jpg')
    runFrame()
    wrapper.find('canvas').element.dispatchEvent(new Event('webglcontextlost'))
    await nextTick()
    expect(wrapper.emitted('error')[0][0].message).toBe('WebGL2 indisponível')
    expect(frameStyle(wrapper).opacity).toBe('0')
    await wrapper.setProps({ edit: edit({ exposure: 1 }) })
    expect(frames.size).toBe(0)
    expect(wrapper.emitted('error')).toHaveLength(1)
    wrapper.unmount()
  })

  describe('a photo with nothing to draw', () => {
    it.each([
      ['no preview nor thumbnail', { preview: null, thumb: null }, null],
      ['a file that cannot be read', {}, (loader) => loader.fail('/cache/a_p.jpg', 'caminho fora do cache')],
      ['a file that does not decode', {}, (loader) => loader.waiting.shift().resolve(null)],
    ])('%s: says so for that photo, stays invisible, and draws the next photo', async (_name, fields, answer) => {
      const loading = decodingStore()
      const { wrapper, finish, waiting } = mountCanvas({ photo: photo('a', fields), edit: edit() }, loading)
      answer?.(loading.loader)
      await flush()
      expect(wrapper.emitted('blank')).toEqual([['a']])
      expect(wrapper.emitted('error')).toBeUndefined()
      expect(frameStyle(wrapper).opacity).toBe('0')
      expect(frames.size).toBe(0)
      await wrapper.setProps({ photo: photo('b'), edit: edit({ contrast: 30 }) })
      expect(waiting.map((w) => w.path)).toEqual(['/cache/b_p.jpg'])
      await finish('/cache/b_p.jpg')
      runFrame()
      await nextTick()
      expect(draws().at(-1)).toMatchObject({ uniforms: { u_contrast: 0.3 }, unit0: { source: { name: '/cache/b_p.jpg' } } })
      expect(wrapper.emitted('ready')).toEqual([['b']])
      expect(frameStyle(wrapper).opacity).toBe('1')
      expect(contexts).toHaveLength(1)
      wrapper.unmount()
    })

    it('is drawn once its preview arrives', async () => {
      const { wrapper, finish } = mountCanvas({ photo: photo('a', { preview: null, thumb: null }) })
      expect(wrapper.emitted('blank')).toEqual([['a']])
      await wrapper.setProps({ photo: photo('a') })
      await finish('/cache/a_p.jpg')
      runFrame()
      await nextTick()
      expect(wrapper.emitted('ready')).toEqual([['a']])
      expect(frameStyle(wrapper).opacity).toBe('1')
      wrapper.unmount()
    })

    it('a preview that cannot be read leaves the thumbnail drawn before it', async () => {
      const { wrapper, finish, fail } = mountCanvas({ photo: photo('a', { preview: null }) })
      await finish('/cache/a_t.jpg', 560, 373)
      runFrame()
      await wrapper.setProps({ photo: photo('a') })
      await fail('/cache/a_p.jpg', 'ilegível')
      expect(wrapper.emitted('blank')).toBeUndefined()
      expect(frameStyle(wrapper).opacity).toBe('1')
      await wrapper.setProps({ edit: edit({ exposure: 1 }) })
      runFrame()
      expect(draws().at(-1).unit0.source.name).toBe('/cache/a_t.jpg')
      wrapper.unmount()
    })
  })

  it('draws without retouch when the mask cannot be read', async () => {
    const p = photo('a', { mask: '/cache/a_m.png', faces: [face({ landmarks: [1, 2] })] })
    const { wrapper, finish, fail } = mountCanvas({ photo: p, edit: edit({ skin: 50 }) })
    await finish('/cache/a_p.jpg')
    await fail('/cache/a_m.png', 'ilegível')
    runFrame()
    expect(wrapper.emitted('ready')).toHaveLength(1)
    expect(wrapper.emitted('error')).toBeUndefined()
    expect(draws()[0].uniforms.u_hasMask).toBe(0)
    wrapper.unmount()
  })

  it('a new preview path loads again: the old load neither shows nor reports', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a', { preview: null }) })
    await wrapper.setProps({ photo: photo('a') })
    expect(frameStyle(wrapper).opacity).toBe('0')
    await finish('/cache/a_p.jpg', 2048, 1365)
    await finish('/cache/a_t.jpg', 560, 373)
    runFrame()
    expect(wrapper.emitted('ready')).toHaveLength(1)
    expect(draws()).toHaveLength(1)
    expect(draws()[0].unit0.source.name).toBe('/cache/a_p.jpg')
    wrapper.unmount()
  })

  it('a saved mask is loaded and drawn without reloading the photo', async () => {
    const p = photo('a', { faces: [face({ landmarks: [1, 2] })] })
    const { wrapper, finish, waiting } = mountCanvas({ photo: p, edit: edit({ teeth: 60 }) })
    await finish('/cache/a_p.jpg')
    runFrame()
    expect(draws()[0].uniforms.u_hasMask).toBe(0)
    await wrapper.setProps({ photo: { ...p, mask: '/cache/a_m.png' } })
    expect(waiting.map((w) => w.path)).toEqual(['/cache/a_m.png'])
    await finish('/cache/a_m.png', 1536, 1024)
    runFrame()
    expect(draws().at(-1).uniforms.u_hasMask).toBe(1)
    expect(wrapper.emitted('ready')).toHaveLength(1)
    wrapper.unmount()
  })

  it('a mask saved while the photo still loads is the one drawn', async () => {
    const p = photo('a', { mask: '/cache/a_m1.png', faces: [face({ landmarks: [1, 2] })] })
    const { wrapper, finish, waiting } = mountCanvas({ photo: p, edit: edit({ eyes: 30 }) })
    await wrapper.setProps({ photo: { ...p, mask: '/cache/a_m2.png' } })
    await finish('/cache/a_p.jpg')
    expect(waiting.map((w) => w.path)).toEqual(['/cache/a_m2.png'])
    await finish('/cache/a_m2.png', 1536, 1024)
    runFrame()
    expect(draws().at(-1).unit1.source.name).toBe('/cache/a_m2.png')
    wrapper.unmount()
  })

  it('once removed, a load still running reports nothing and the context is let go', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a') })
    const gl = contexts[0]
    wrapper.unmount()
    await finish('/cache/a_p.jpg')
    expect(wrapper.emitted('ready')).toBeUndefined()
    expect(frames.size).toBe(0)
    expect(gl.lost).toBe(true)
    expect(gl.textures.size).toBe(0)
  })

  it('a drawing still waiting when the canvas is removed never runs', async () => {
    const { wrapper, finish } = mountCanvas({ photo: photo('a') })
    await finish('/cache/a_p.jpg')
    expect(frames.size).toBe(1)
    wrapper.unmount()
    expect(frames.size).toBe(0)
  })

  describe('fitting', () => {
    function sized(wrapper, w, hgt) {
      const el = wrapper.find('.develop-canvas').element
      Object.defineProperty(el, 'clientWidth', { configurable: true, value: w })
      Object.defineProperty(el, 'clientHeight', { configurable: true, value: hgt })
    }

    it.each([
      ['a wide area fits the height', 1000, 500, {}, false, [750, 500]],
      ['a tall area fits the width', 600, 900, {}, false, [600, 400]],
      ['the crop decides the proportions', 1000, 500, { aspect: 9 / 16 }, false, [281.25, 500]],
      ['before shows the whole image', 1000, 500, { aspect: 1 }, true, [750, 500]],
    ])('%s', async (_name, w, hgt, e, before, size) => {
      const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit(e), before })
      sized(wrapper, w, hgt)
      await finish('/cache/a_p.jpg', 3000, 2000)
      runFrame()
      await nextTick()
      expect([frameStyle(wrapper).width, frameStyle(wrapper).height]).toEqual(size.map((v) => `${v}px`))
      wrapper.unmount()
    })

    // Area 1000 x 500, picture 3000 x 2000: a frame of 750 x 500 CSS pixels.
    it.each([
      ['the frame in device pixels', 1, false, [750, 500]],
      ['two device pixels a CSS pixel', 2, false, [1500, 1000]],
      ['zoomed, the frame as it is shown', 1, true, [1950, 1300]],
      ['zoomed on a dense screen, at most the renderer\'s edge', 2, true, [2048, 1365]],
    ])('draws %s, its corners rounded by 6 CSS pixels', async (_name, ratio, zoom, size) => {
      vi.stubGlobal('devicePixelRatio', ratio)
      const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit(), zoom })
      sized(wrapper, 1000, 500)
      await finish('/cache/a_p.jpg', 3000, 2000)
      runFrame()
      const canvas = wrapper.find('canvas').element
      expect([canvas.width, canvas.height]).toEqual(size)
      expect(draws()[0].uniforms.u_corner).toEqual([...size, (6 * size[0]) / 750])
      expect(draws()[0].uniforms.u_baseLod).toBeCloseTo(Math.log2(3000 / size[0]), 12)
      wrapper.unmount()
    })

    it('draws again for a frame that changes size or zooms, and not for a size that stays', async () => {
      const resized = []
      vi.stubGlobal(
        'ResizeObserver',
        class {
          constructor(cb) {
            resized.push(cb)
          }
          observe() {}
          disconnect() {}
        },
      )
      const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit() })
      sized(wrapper, 1000, 500)
      await finish('/cache/a_p.jpg', 3000, 2000)
      runFrame()
      const canvas = wrapper.find('canvas').element
      resized[0]()
      expect(frames.size).toBe(0)
      sized(wrapper, 600, 900)
      resized[0]()
      runFrame()
      await nextTick()
      expect([canvas.width, canvas.height, frameStyle(wrapper).width]).toEqual([600, 400, '600px'])
      await wrapper.setProps({ zoom: true })
      runFrame()
      expect([canvas.width, canvas.height]).toEqual([1560, 1040])
      expect(draws()).toHaveLength(3)
      wrapper.unmount()
    })

    it('draws again at the pixel density of the screen the window moves to', async () => {
      const queries = []
      vi.stubGlobal('matchMedia', (query) => {
        const q = { query, listeners: new Set() }
        q.addEventListener = (_type, cb) => q.listeners.add(cb)
        q.removeEventListener = (_type, cb) => q.listeners.delete(cb)
        queries.push(q)
        return q
      })
      const { wrapper, finish } = mountCanvas({ photo: photo('a'), edit: edit() })
      sized(wrapper, 1000, 500)
      await finish('/cache/a_p.jpg', 3000, 2000)
      runFrame()
      expect(queries.map((q) => q.query)).toEqual(['(resolution: 1dppx)'])
      vi.stubGlobal('devicePixelRatio', 2)
      for (const cb of queries[0].listeners) cb()
      runFrame()
      const canvas = wrapper.find('canvas').element
      expect([canvas.width, canvas.height]).toEqual([1500, 1000])
      expect(queries.map((q) => [q.query, q.listeners.size])).toEqual([['(resolution: 1dppx)', 0], ['(resolution: 2dppx)', 1]])
      wrapper.unmount()
      expect(queries[1].listeners.size).toBe(0)
    })

    it('gives the slot the frame box', async () => {
      const { wrapper, finish } = mountCanvas(
        { photo: photo('a') },
        undefined,
        { slots: { default: (box) => h('i', { class: 'overlay' }, `${box.w}x${box.h}`) } },
      )
      sized(wrapper, 1000, 500)
      await finish('/cache/a_p.jpg', 3000, 2000)
      runFrame()
      await nextTick()
      expect(wrapper.find('.overlay').text()).toBe('750x500')
      wrapper.unmount()
    })
  })

  it('zooms the frame 2.6 times around the origin', async () => {
    const { wrapper } = mountCanvas({ photo: photo('a'), zoom: true, origin: { x: 20, y: 70 } })
    expect(frameStyle(wrapper).transform).toBe('scale(2.6)')
    expect(frameStyle(wrapper).transformOrigin).toBe('20% 70%')
    await wrapper.setProps({ zoom: false })
    expect(frameStyle(wrapper).transform).toBe('none')
    wrapper.unmount()
  })
})
