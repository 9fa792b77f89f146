import { describe, expect, it } from 'vitest'
import { fakeBitmap, fakeCanvas, fakeWebGL2, scriptedLoader } from '@/testing/webgl.js'
import { NO_WEBGL2, createDeveloper, faceWidth, uniformValues, variantOf } from './developer.js'
import { UNIFORMS } from './shaders.js'

const instant = { loadBitmap: async (path) => fakeBitmap(30, 20, path) }
const flush = () => new Promise((r) => setTimeout(r, 0))
/** The names of the files whose textures a canvas holds. */
const textureNames = (canvas) => [...canvas.gl.textures].map((t) => t.source.name)

/** A developer over a scripted loader that has loaded and shown /c/a.jpg, 600 by 400. */
async function loaded() {
  const canvas = fakeCanvas()
  const loader = scriptedLoader()
  const dev = createDeveloper(canvas, loader)
  const a = dev.load('/c/a.jpg')
  loader.finish('/c/a.jpg', 600, 400)
  await a
  const masks = () => [...canvas.gl.textures].filter((t) => t.source.name.endsWith('.png'))
  return { canvas, loader, dev, masks }
}

describe('createDeveloper', () => {
  it('asks for a context that keeps no drawing buffer, colours premultiplied, no multisampling', () => {
    const canvas = fakeCanvas()
    createDeveloper(canvas, instant)
    expect(canvas.contextOptions).toMatchObject({ preserveDrawingBuffer: false, premultipliedAlpha: true, antialias: false })
  })

  it.each([
    ['no WebGL2', () => fakeCanvas(null), NO_WEBGL2],
    ['a shader that does not compile', () => fakeCanvas(fakeWebGL2({ fail: { compile: 'ERROR: 0:12: x' } })), 'ERROR: 0:12: x'],
    ['a program that does not link', () => fakeCanvas(fakeWebGL2({ fail: { link: 'link failed' } })), 'link failed'],
  ])('fails with the reason for %s', (_name, make, text) => {
    expect(() => createDeveloper(make(), instant)).toThrow(text)
  })

  it('draws nothing before the first load', () => {
    const canvas = fakeCanvas()
    const dev = createDeveloper(canvas, instant)
    dev.draw({ exposure: 1 })
    expect(canvas.gl.draws).toEqual([])
    expect(dev.size).toEqual([1, 1])
  })
})

describe('load', () => {
  it('makes a mipmapped, clamped texture, records the size and releases the bitmap', async () => {
    const canvas = fakeCanvas()
    const loader = scriptedLoader()
    const dev = createDeveloper(canvas, loader)
    const loading = dev.load('/c/a_p.jpg')
    const bm = loader.finish('/c/a_p.jpg', 640, 427)
    expect(await loading).toBe(true)
    expect(dev.size).toEqual([640, 427])
    const [tex] = canvas.gl.textures
    const gl = canvas.gl
    expect(tex).toMatchObject({ source: bm, mipmaps: true })
    expect(tex.params).toEqual({
      [gl.TEXTURE_MIN_FILTER]: gl.LINEAR_MIPMAP_LINEAR,
      [gl.TEXTURE_MAG_FILTER]: gl.LINEAR,
      [gl.TEXTURE_WRAP_S]: gl.CLAMP_TO_EDGE,
      [gl.TEXTURE_WRAP_T]: gl.CLAMP_TO_EDGE,
    })
    expect(bm.closed).toBe(true)
  })

  it('does not read the same file again, and replaces the texture for a new one', async () => {
    const canvas = fakeCanvas()
    const paths = []
    const dev = createDeveloper(canvas, { loadBitmap: async (p) => (paths.push(p), fakeBitmap(30, 20, p)) })
    await dev.load('/c/a.jpg')
    await dev.load('/c/a.jpg')
    await dev.load('/c/b.jpg')
    expect(paths).toEqual(['/c/a.jpg', '/c/b.jpg'])
    expect(textureNames(canvas)).toEqual(['/c/b.jpg'])
  })

  it('fails when the file cannot be read, keeping what was shown', async () => {
    const { canvas, loader, dev } = await loaded()
    const b = dev.load('/c/b.jpg')
    loader.fail('/c/b.jpg', 'caminho fora do cache')
    await expect(b).rejects.toBe('caminho fora do cache')
    expect(textureNames(canvas)).toEqual(['/c/a.jpg'])
  })

  // Overlapping loads: a thumbnail still decoding when the preview's load
  // starts must never replace the preview when it finishes last.
  it.each([
    ['the older decode finishes last', ['/c/new.jpg', '/c/old.jpg']],
    ['the older decode finishes first', ['/c/old.jpg', '/c/new.jpg']],
  ])('only the latest load installs its texture when %s', async (_name, order) => {
    const canvas = fakeCanvas()
    const loader = scriptedLoader()
    const dev = createDeveloper(canvas, loader)
    const results = { '/c/old.jpg': dev.load('/c/old.jpg'), '/c/new.jpg': dev.load('/c/new.jpg') }
    const bitmaps = {}
    for (const p of order) {
      bitmaps[p] = loader.finish(p, p === '/c/new.jpg' ? 2048 : 560, 100)
      await flush()
    }
    expect(await results['/c/old.jpg']).toBe(false)
    expect(await results['/c/new.jpg']).toBe(true)
    expect(textureNames(canvas)).toEqual(['/c/new.jpg'])
    expect(dev.size).toEqual([2048, 100])
    expect(bitmaps['/c/old.jpg'].closed).toBe(true)
  })

  it('a load of the file already shown cancels a different load still running', async () => {
    const { canvas, loader, dev } = await loaded()
    const b = dev.load('/c/b.jpg')
    expect(await dev.load('/c/a.jpg')).toBe(true)
    loader.finish('/c/b.jpg')
    expect(await b).toBe(false)
    expect(textureNames(canvas)).toEqual(['/c/a.jpg'])
  })

  it('the same file asked again while it loads shares the one decode', async () => {
    const loader = scriptedLoader()
    const dev = createDeveloper(fakeCanvas(), loader)
    const first = dev.load('/c/a.jpg')
    const second = dev.load('/c/a.jpg')
    expect(loader.waiting).toHaveLength(1)
    loader.finish('/c/a.jpg')
    expect(await Promise.all([first, second])).toEqual([true, true])
  })

  it('a superseded load that fails reports nothing', async () => {
    const loader = scriptedLoader()
    const dev = createDeveloper(fakeCanvas(), loader)
    const old = dev.load('/c/old.jpg')
    const fresh = dev.load('/c/new.jpg')
    loader.fail('/c/old.jpg')
    loader.finish('/c/new.jpg')
    expect(await old).toBe(false)
    expect(await fresh).toBe(true)
  })

  it('a load that finishes after dispose makes no texture and releases its bitmap', async () => {
    const canvas = fakeCanvas()
    const loader = scriptedLoader()
    const dev = createDeveloper(canvas, loader)
    const a = dev.load('/c/a.jpg')
    const m = dev.loadMask('/c/a_m.png')
    dev.dispose()
    const bm = loader.finish('/c/a.jpg')
    const mb = loader.finish('/c/a_m.png')
    expect(await a).toBe(false)
    await m
    expect(canvas.gl.textures.size).toBe(0)
    expect([bm.closed, mb.closed, canvas.gl.lost]).toEqual([true, true, true])
  })
})

describe('prepare', () => {
  it('makes textures ahead one decode at a time; loading one of them is a swap', async () => {
    const { canvas, loader, dev } = await loaded()
    dev.prepare(['/c/b.jpg', '/c/c.jpg', '/c/a.jpg', null])
    expect(loader.waiting.map((w) => w.path)).toEqual(['/c/b.jpg'])
    loader.finish('/c/b.jpg', 300, 200)
    await flush()
    expect(loader.waiting.map((w) => w.path)).toEqual(['/c/c.jpg'])
    loader.finish('/c/c.jpg')
    await flush()
    expect(textureNames(canvas).sort()).toEqual(['/c/a.jpg', '/c/b.jpg', '/c/c.jpg'])
    expect(await dev.load('/c/b.jpg')).toBe(true)
    expect(loader.waiting).toEqual([])
    expect(dev.size).toEqual([300, 200])
    expect(textureNames(canvas).sort()).toEqual(['/c/a.jpg', '/c/b.jpg', '/c/c.jpg'])
    // A new list frees what it leaves out.
    dev.prepare(['/c/a.jpg'])
    expect(textureNames(canvas).sort()).toEqual(['/c/a.jpg', '/c/b.jpg'])
    expect(await dev.load('/c/a.jpg')).toBe(true)
    expect(dev.size).toEqual([600, 400])
  })

  it('the photo left is kept until the next list: made again for nothing when asked for, freed when not', async () => {
    const { canvas, loader, dev } = await loaded()
    dev.prepare(['/c/b.jpg'])
    loader.finish('/c/b.jpg')
    await flush()
    await dev.load('/c/b.jpg')
    dev.prepare(['/c/c.jpg', '/c/a.jpg'])
    expect(loader.waiting.map((w) => w.path)).toEqual(['/c/c.jpg'])
    loader.finish('/c/c.jpg')
    await flush()
    expect(loader.waiting).toEqual([])
    // Only the last photo left waits for the list: a step on, then another.
    await dev.load('/c/c.jpg')
    await dev.load('/c/a.jpg')
    expect(textureNames(canvas).sort()).toEqual(['/c/a.jpg', '/c/b.jpg', '/c/c.jpg'])
    dev.prepare(['/c/d.jpg'])
    expect(textureNames(canvas)).toEqual(['/c/a.jpg'])
  })

  it('a photo asked for while its decode ahead runs waits for that decode; a file that cannot be read is tried once', async () => {
    const { canvas, loader, dev } = await loaded()
    dev.prepare(['/c/bad.jpg', '/c/b.jpg'])
    loader.fail('/c/bad.jpg')
    await flush()
    const b = dev.load('/c/b.jpg')
    expect(loader.waiting.map((w) => w.path)).toEqual(['/c/b.jpg'])
    loader.finish('/c/b.jpg')
    expect(await b).toBe(true)
    expect(loader.waiting).toEqual([])
    expect(dev.size).toEqual([30, 20])
    // Asked for again, the file is read again, and its failure reported.
    const bad = dev.load('/c/bad.jpg')
    loader.fail('/c/bad.jpg', 'ilegível')
    await expect(bad).rejects.toBe('ilegível')
  })

  it('dispose frees the textures made ahead, and a decode ahead still running makes none', async () => {
    const { canvas, loader, dev } = await loaded()
    dev.prepare(['/c/b.jpg', '/c/c.jpg'])
    loader.finish('/c/b.jpg')
    await flush()
    dev.dispose()
    const bm = loader.finish('/c/c.jpg')
    await flush()
    expect(canvas.gl.textures.size).toBe(0)
    expect(bm.closed).toBe(true)
    expect(loader.waiting).toEqual([])
  })
})

describe('loadMask', () => {
  it('makes a texture without mipmaps, linear and clamped', async () => {
    const { canvas, loader, dev, masks } = await loaded()
    const m = dev.loadMask('/c/a_m.png')
    loader.finish('/c/a_m.png', 1536, 512)
    await m
    const gl = canvas.gl
    expect(masks()).toHaveLength(1)
    expect(masks()[0]).toMatchObject({ mipmaps: false })
    expect(masks()[0].params[gl.TEXTURE_MIN_FILTER]).toBe(gl.LINEAR)
    expect(dev.size).toEqual([600, 400])
  })

  it.each([
    ['the older decode finishes last', ['/c/new_m.png', '/c/old_m.png']],
    ['the older decode finishes first', ['/c/old_m.png', '/c/new_m.png']],
  ])('only the latest mask installs when %s', async (_name, order) => {
    const { loader, dev, masks } = await loaded()
    const loads = [dev.loadMask('/c/old_m.png'), dev.loadMask('/c/new_m.png')]
    for (const p of order) {
      loader.finish(p)
      await flush()
    }
    await Promise.all(loads)
    expect(masks().map((t) => t.source.name)).toEqual(['/c/new_m.png'])
  })

  it('null drops the mask, and a mask still decoding for the old path is not installed', async () => {
    const { loader, dev, masks } = await loaded()
    const m = dev.loadMask('/c/a_m.png')
    await dev.loadMask(null)
    loader.finish('/c/a_m.png')
    await m
    expect(masks()).toEqual([])
  })

  it('a mask that cannot be read is left out and not tried again', async () => {
    const { loader, dev, masks } = await loaded()
    const m = dev.loadMask('/c/a_m.png')
    loader.fail('/c/a_m.png')
    await m
    await dev.loadMask('/c/a_m.png')
    expect(loader.waiting).toEqual([])
    expect(masks()).toEqual([])
  })
})

describe('draw', () => {
  async function drawn(w, h, edit, opts) {
    const canvas = fakeCanvas()
    const dev = createDeveloper(canvas, { loadBitmap: async (p) => fakeBitmap(w, h, p) })
    await dev.load('/c/a.jpg')
    dev.draw(edit, opts)
    return { canvas, dev, draw: canvas.gl.draws.at(-1) }
  }

  it.each([
    ['a 3000 x 2000 photo straightened by 10 degrees is capped at 2048', 3000, 2000, { angle: 10 }, {}, [2048, 1365]],
    ['aspect 2/3 of 3000 x 2000', 3000, 2000, { aspect: 2 / 3 }, {}, [1333, 2000]],
    ['aspect 0.05 counts as none', 1200, 800, { aspect: 0.05 }, {}, [1200, 800]],
    ['aspect 1 at 45 degrees', 3000, 2000, { aspect: 1, angle: 45 }, {}, [1414, 1414]],
    ['before takes the whole image', 1200, 800, { aspect: 1, angle: 20 }, { before: true }, [1200, 800]],
    ['a small preview is drawn at its own size', 560, 373, null, {}, [560, 373]],
    ['aspect 1 at -5 degrees of 560 x 373', 560, 373, { aspect: 1, angle: -5 }, {}, [344, 344]],
    ['a smaller limit', 3000, 2000, null, { maxEdge: 300 }, [300, 200]],
  ])('sizes the drawing buffer: %s', async (_name, w, h, edit, opts, size) => {
    const { canvas } = await drawn(w, h, edit ?? undefined, opts)
    expect([canvas.width, canvas.height]).toEqual(size)
  })

  it('reads the picture at the mip level of a drawing smaller than the crop, its corners rounded by a fraction of its long edge', async () => {
    const { canvas, draw } = await drawn(3000, 2000, undefined, { maxEdge: 1500, radius: 0.004 })
    expect([canvas.width, canvas.height]).toEqual([1500, 1000])
    expect(draw.uniforms.u_corner).toEqual([1500, 1000, 6])
    expect(draw.uniforms.u_baseLod).toBe(1)
  })

  it('sets the drawing buffer size only when it changes (setting it clears the canvas)', async () => {
    const { canvas, dev } = await drawn(600, 400)
    let sets = 0
    let width = canvas.width
    Object.defineProperty(canvas, 'width', { get: () => width, set: (v) => void (sets++, (width = v)) })
    dev.draw({ exposure: 1 })
    dev.draw({ exposure: 2 })
    dev.draw({ aspect: 1 })
    expect(sets).toBe(1)
  })

  it('sets all 28 uniforms and binds the photo to both units without a mask in use', async () => {
    const { draw } = await drawn(600, 400, { skin: 50 }, { faceW: 0.2 })
    expect(Object.keys(draw.uniforms).sort()).toEqual([...UNIFORMS].sort())
    expect(draw.uniforms.u_hasMask).toBe(0)
    expect(draw.unit1).toBe(draw.unit0)
  })

  it.each([
    ['a mask, a face width and a retouch amount', '/c/a_m.png', 0.2, { skin: 40 }, 1],
    ['no face width', '/c/a_m.png', 0, { skin: 40 }, 0],
    ['no retouch amount above 0', '/c/a_m.png', 0.2, { skin: -10, clarity: 30 }, 0],
    ['no mask', null, 0.2, { skin: 40 }, 0],
  ])('uses the mask with %s', async (_name, maskPath, faceW, edit, used) => {
    const canvas = fakeCanvas()
    const dev = createDeveloper(canvas, { loadBitmap: async (p) => fakeBitmap(600, 400, p) })
    await dev.load('/c/a.jpg')
    await dev.loadMask(maskPath)
    dev.draw(edit, { faceW })
    const draw = canvas.gl.draws.at(-1)
    expect(draw.uniforms.u_hasMask).toBe(used)
    expect(draw.unit1.source.name).toBe(used ? '/c/a_m.png' : '/c/a.jpg')
  })
})

describe('uniformValues', () => {
  it('turns the sliders into the shader factors', () => {
    const u = uniformValues([2048, 1365], { exposure: -1, temp: 50, tint: -40, contrast: 20, vignette: -100, grayscale: true, eyeBags: 30 }, { faceW: 0.2, hasMask: true, split: 0.5 })
    expect(u.u_exposure).toBe(0.5)
    expect(u.u_gains).toEqual([1.15, 1.1, 0.85])
    expect([u.u_contrast, u.u_vignette, u.u_bags, u.u_gray, u.u_split]).toEqual([0.2, -1, 0.3, true, 0.5])
    expect(u.u_blurLod).toBe(5)
    expect(u.u_lod).toBeCloseTo(Math.log2((0.2 * 2048) / 25), 12)
    expect(u.u_hasMask).toBe(true)
    expect(u.u_crop).toEqual([1024, 682.5, 2048, 1365])
  })

  it.each([
    ['drawn at its own size: the first level, square corners', {}, {}, 0, [2048, 1365, 0]],
    ['drawn at half its size', {}, { out: [1024, 683], radius: 6 }, 1, [1024, 683, 6]],
    ['a crop drawn at its own size', { aspect: 1 }, { out: [1365, 1365] }, 0, [1365, 1365, 0]],
    ['before: the whole texture at half its size', { aspect: 1 }, { before: true, out: [1024, 683] }, 1, [1024, 683, 0]],
    ['drawn larger than the crop: the first level', {}, { out: [4096, 2730] }, 0, [4096, 2730, 0]],
  ])('reads the picture at the level of the drawing\'s scale and rounds its corners: %s', (_name, edit, opts, lod, corner) => {
    const u = uniformValues([2048, 1365], edit, opts)
    expect(u.u_baseLod).toBeCloseTo(lod, 12)
    expect(u.u_corner).toEqual(corner)
  })

  it('keeps the blur levels at 0 for tiny images and narrow faces', () => {
    const u = uniformValues([40, 30], {}, { faceW: 0.1 })
    expect([u.u_blurLod, u.u_lod]).toEqual([0, 0])
  })
})

describe('variantOf', () => {
  // The program leaves out what the drawing does not use.
  it.each([
    ['before', { before: true, hasMask: true, clarity: 20 }, 'before'],
    ['no clarity and no retouch', {}, 'plain'],
    ['clarity', { clarity: -20 }, 'clarity'],
    ['retouch', { hasMask: true }, 'retouch'],
    ['retouch and clarity', { hasMask: true, clarity: 5 }, 'all'],
    ['a retouch amount without a mask', { skin: 50 }, 'plain'],
  ])('%s', (_name, { before = false, hasMask = false, clarity = 0, skin = 40 }, variant) => {
    const values = uniformValues([600, 400], { clarity, skin }, { before, hasMask, faceW: 0.2 })
    expect(variantOf(values)).toBe(variant)
  })
})

describe('faceWidth', () => {
  it.each([
    ['no faces', null, 0],
    ['faces without landmarks', [{ w: 0.3, landmarks: [] }], 0],
    ['the widest face with landmarks', [{ w: 0.5, landmarks: [] }, { w: 0.2, landmarks: [1, 2] }, { w: 0.1, landmarks: [1] }], 0.2],
  ])('%s', (_name, faces, w) => {
    expect(faceWidth(faces)).toBe(w)
  })
})
