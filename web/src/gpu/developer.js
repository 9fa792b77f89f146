// The develop renderer of one canvas: the photo as a mipmapped texture, the
// retouch mask as a second one, and a draw that sets the uniforms of FRAG
// and paints one quad. Loads overlap freely: only the latest load of the
// photo (and of the mask) installs its texture. The photos likely to be
// shown next can be made into textures ahead, one at a time, so that loading
// one of them is only a swap.
import { DEFAULT_EDIT, cropRect, hasRetouch } from '@/logic/develop/model.js'
import { COLOR, MAX_EDGE } from './constants.js'
import { FRAG, UNIFORMS, VERT, fragSource } from './shaders.js'

export const NO_WEBGL2 = 'WebGL2 indisponível'

// The drawing buffer is drawn whole every time: nothing to keep, no
// multisampling (a full-screen quad has no edges to smooth), no depth. The
// colours drawn are premultiplied by their alpha (1 but in rounded corners).
const CONTEXT = Object.freeze({
  preserveDrawingBuffer: false,
  premultipliedAlpha: true,
  antialias: false,
  depth: false,
  stencil: false,
})

function compile(gl, type, source) {
  const shader = gl.createShader(type)
  gl.shaderSource(shader, source)
  gl.compileShader(shader)
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(shader) || 'o shader não compilou'
    gl.deleteShader(shader)
    throw new Error(log)
  }
  return shader
}

function link(gl, frag) {
  const vs = compile(gl, gl.VERTEX_SHADER, VERT)
  let fs
  try {
    fs = compile(gl, gl.FRAGMENT_SHADER, frag)
  } catch (err) {
    gl.deleteShader(vs)
    throw err
  }
  const program = gl.createProgram()
  gl.attachShader(program, vs)
  gl.attachShader(program, fs)
  gl.bindAttribLocation(program, 0, 'a_pos')
  gl.linkProgram(program)
  gl.deleteShader(vs)
  gl.deleteShader(fs)
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    const log = gl.getProgramInfoLog(program) || 'o programa não foi ligado'
    gl.deleteProgram(program)
    throw new Error(log)
  }
  const loc = Object.fromEntries(UNIFORMS.map((name) => [name, gl.getUniformLocation(program, name)]))
  return { program, loc }
}

// The programs a drawing can use: the whole FRAG, and the same source
// without the steps that the drawing's settings leave unused.
const VARIANTS = {
  before: () => fragSource({ before: true, develop: false, retouch: false, clarity: false }),
  plain: () => fragSource({ before: false, retouch: false, clarity: false }),
  clarity: () => fragSource({ before: false, retouch: false, clarity: true }),
  retouch: () => fragSource({ before: false, retouch: true, clarity: false }),
  all: () => fragSource({ before: false, retouch: true, clarity: true }),
}

/** Which program draws with these uniform values. */
export function variantOf(values) {
  if (values.u_before) return 'before'
  const clarity = values.u_clarity !== 0
  if (values.u_hasMask) return clarity ? 'all' : 'retouch'
  return clarity ? 'clarity' : 'plain'
}

/** Largest `w` among the faces that have landmarks, or 0. */
export function faceWidth(faces) {
  let w = 0
  for (const f of faces ?? []) {
    if (f?.landmarks?.length && f.w > w) w = f.w
  }
  return w
}

/**
 * The values of the 28 uniforms for an edit drawn on a texture of `size`
 * into `out` pixels (by default the texture's own: the crop, or with
 * `before` the whole texture), its corners rounded by `radius` pixels.
 */
export function uniformValues(
  size,
  edit,
  { before = false, split = -1, faceW = 0, hasMask = false, out = null, radius = 0 } = {},
) {
  const e = { ...DEFAULT_EDIT, ...(edit ?? {}) }
  const [w, h] = size
  const crop = cropRect(w, h, e)
  const long = Math.max(w, h)
  const t = e.temp / 100
  const n = e.tint / 100
  const drawn = before ? [w, h] : [crop.w, crop.h]
  const [ow, oh] = out ?? drawn
  return {
    u_img: 0,
    u_size: [w, h],
    u_crop: [crop.cx, crop.cy, crop.w, crop.h],
    u_angle: crop.angle,
    u_blurLod: Math.max(0, Math.log2(long / COLOR.CLARITY_BASE_BOX)),
    u_before: before,
    u_split: split,
    u_gains: [1 + COLOR.TEMP_RED_GAIN * t, 1 - COLOR.TINT_GREEN_GAIN * n, 1 - COLOR.TEMP_BLUE_GAIN * t],
    u_exposure: 2 ** e.exposure,
    u_contrast: e.contrast / 100,
    u_highlights: e.highlights / 100,
    u_shadows: e.shadows / 100,
    u_whites: e.whites / 100,
    u_blacks: e.blacks / 100,
    u_vibrance: e.vibrance / 100,
    u_saturation: e.saturation / 100,
    u_clarity: e.clarity / 100,
    u_vignette: e.vignette / 100,
    u_gray: !!e.grayscale,
    u_mask: 1,
    u_hasMask: hasMask && faceW > 0 && hasRetouch(e),
    u_lod: Math.log2(Math.max(1, (faceW * long) / COLOR.BLUR_FACE_FRACTION)),
    u_skin: e.skin / 100,
    u_bags: e.eyeBags / 100,
    u_teeth: e.teeth / 100,
    u_eyes: e.eyes / 100,
    u_baseLod: Math.max(0, Math.log2(drawn[0] / ow)),
    u_corner: [ow, oh, radius],
  }
}

/**
 * A renderer on `canvas`. `loadBitmap(path)` decodes a cached file into an
 * image bitmap. Throws NO_WEBGL2 without a WebGL2 context, or the
 * compiler's or linker's log when the program cannot be built.
 */
export function createDeveloper(canvas, { loadBitmap }) {
  const gl = canvas.getContext('webgl2', CONTEXT)
  if (!gl) throw new Error(NO_WEBGL2)
  // The whole program is built at once, so that a shader that does not
  // compile fails here; the leaner ones are built when first drawn with and
  // fall back to it.
  const full = link(gl, FRAG)
  const programs = new Map()

  function programFor(variant) {
    let p = programs.get(variant)
    if (!p) {
      try {
        p = link(gl, VARIANTS[variant]())
      } catch {
        p = full
      }
      programs.set(variant, p)
    }
    return p
  }

  const quad = gl.createBuffer()
  gl.bindBuffer(gl.ARRAY_BUFFER, quad)
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW)
  gl.enableVertexAttribArray(0)
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0)

  const setters = {
    vec2: (l, v) => gl.uniform2f(l, v[0], v[1]),
    vec3: (l, v) => gl.uniform3f(l, v[0], v[1], v[2]),
    vec4: (l, v) => gl.uniform4f(l, v[0], v[1], v[2], v[3]),
  }

  let disposed = false
  let photo = null // { texture, path }
  let mask = null // texture
  let maskSource = null
  // Every call that decides what the photo (or mask) texture will be takes
  // a new number; a decode that finishes under an older number is dropped.
  let photoTurn = 0
  let maskTurn = 0
  let pending = null // { path, promise } of the photo load in flight
  // Textures made ahead, by path: {texture, size}; only for the paths of the
  // last prepare().
  const made = new Map()
  let wanted = []
  let missed = new Set() // paths whose decode ahead failed
  let preparing = null // { path, done } of the decode ahead in flight
  let left = null // the path of the photo last replaced, kept until the next prepare()

  const dev = { size: [1, 1] }

  function makeTexture(bitmap, mipmaps) {
    const tex = gl.createTexture()
    gl.bindTexture(gl.TEXTURE_2D, tex)
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false)
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false)
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap)
    if (mipmaps) gl.generateMipmap(gl.TEXTURE_2D)
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, mipmaps ? gl.LINEAR_MIPMAP_LINEAR : gl.LINEAR)
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR)
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE)
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE)
    return tex
  }

  const release = (bitmap) => bitmap?.close?.()

  /**
   * Loads the photo texture from a cached file. Answers true when `path` is
   * what the texture now shows, false when a later load took its place;
   * fails when the file cannot be read or decoded.
   */
  dev.load = function load(path) {
    if (disposed) return Promise.resolve(false)
    if (pending?.path === path) return pending.promise
    const turn = ++photoTurn
    if (photo && photo.path === path) {
      pending = null
      return Promise.resolve(true)
    }
    const early = made.get(path)
    if (early) {
      pending = null
      show(path, early.texture, early.size)
      return Promise.resolve(true)
    }
    const promise = (async () => {
      let bitmap
      try {
        // The same photo decoding ahead is waited for, not decoded twice.
        if (preparing?.path === path) await preparing.done
        const ahead = made.get(path)
        if (ahead && turn === photoTurn && !disposed) {
          show(path, ahead.texture, ahead.size)
          return true
        }
        bitmap = await loadBitmap(path)
      } catch (err) {
        if (turn !== photoTurn || disposed) return false
        throw err
      } finally {
        if (pending?.promise === promise) pending = null
      }
      try {
        if (turn !== photoTurn || disposed) return false
        if (!bitmap) throw new Error(`imagem ilegível: ${path}`)
        show(path, makeTexture(bitmap, true), [bitmap.width, bitmap.height])
        return true
      } finally {
        release(bitmap)
      }
    })()
    pending = { path, promise }
    return promise
  }

  function drop(path) {
    const entry = made.get(path)
    if (entry) gl.deleteTexture(entry.texture)
    made.delete(path)
  }

  // The photo's texture becomes `texture`. While photos are made ahead, the
  // one it replaces is kept: asked for ahead, or (only the last one so
  // replaced) until the next prepare() says whether it is wanted, as the
  // photo just left often is.
  function show(path, texture, size) {
    made.delete(path)
    if (left === path) left = null
    if (photo && wanted.length) {
      if (!wanted.includes(photo.path)) {
        if (left) drop(left)
        left = photo.path
      }
      made.set(photo.path, { texture: photo.texture, size: dev.size })
    } else if (photo) gl.deleteTexture(photo.texture)
    photo = { texture, path }
    dev.size = size
  }

  /**
   * Makes textures ahead for these paths (the photos likely to be shown
   * next), one decode at a time, and frees those made for other paths. A
   * file that cannot be read is left out until the next call.
   */
  dev.prepare = function prepare(paths) {
    if (disposed) return
    wanted = [...new Set(paths.filter(Boolean))]
    missed = new Set()
    left = null
    for (const path of [...made.keys()]) if (!wanted.includes(path)) drop(path)
    makeNext()
  }

  async function makeNext() {
    if (preparing || disposed) return
    const path = wanted.find((p) => !made.has(p) && !missed.has(p) && p !== photo?.path && p !== pending?.path)
    if (!path) return
    let finish
    preparing = { path, done: new Promise((resolve) => (finish = resolve)) }
    let bitmap = null
    try {
      bitmap = await loadBitmap(path)
    } catch {
      bitmap = null
    }
    try {
      if (!bitmap) missed.add(path)
      else if (!disposed && wanted.includes(path) && !made.has(path) && photo?.path !== path) {
        made.set(path, { texture: makeTexture(bitmap, true), size: [bitmap.width, bitmap.height] })
      }
    } finally {
      release(bitmap)
      preparing = null
      finish()
    }
    makeNext()
  }

  /**
   * Loads the retouch mask from a cached file, or drops it for null. A mask
   * that cannot be read is left out (and not tried again for that path).
   */
  dev.loadMask = async function loadMask(path) {
    const source = path ?? null
    if (disposed || source === maskSource) return
    const turn = ++maskTurn
    if (mask) gl.deleteTexture(mask)
    mask = null
    maskSource = source
    if (source === null) return
    let bitmap
    try {
      bitmap = await loadBitmap(source)
    } catch {
      return
    }
    try {
      if (turn !== maskTurn || disposed || !bitmap) return
      mask = makeTexture(bitmap, false)
    } finally {
      release(bitmap)
    }
  }

  /** Size of the drawn image in texture pixels: the crop, or with `before` the whole texture. */
  dev.outputSize = function outputSize(edit, before = false) {
    const [w, h] = dev.size
    if (before) return { w, h }
    const crop = cropRect(w, h, { ...DEFAULT_EDIT, ...(edit ?? {}) })
    return { w: crop.w, h: crop.h }
  }

  /**
   * Draws the photo with `edit`, its long edge at most `maxEdge` pixels and
   * its corners rounded by `radius` (a fraction of the long edge); nothing
   * before the first successful load.
   */
  dev.draw = function draw(edit = DEFAULT_EDIT, { before = false, split = -1, faceW = 0, maxEdge = MAX_EDGE, radius = 0 } = {}) {
    if (disposed || !photo) return
    const out = dev.outputSize(edit, before)
    const factor = Math.min(1, maxEdge / Math.max(out.w, out.h))
    const bw = Math.max(1, Math.round(out.w * factor))
    const bh = Math.max(1, Math.round(out.h * factor))
    if (canvas.width !== bw) canvas.width = bw
    if (canvas.height !== bh) canvas.height = bh
    gl.viewport(0, 0, bw, bh)
    const values = uniformValues(dev.size, edit, {
      before,
      split,
      faceW,
      hasMask: !!mask,
      out: [bw, bh],
      radius: radius * Math.max(bw, bh),
    })
    const { program, loc } = programFor(variantOf(values))
    gl.useProgram(program)
    for (const [name, v] of Object.entries(values)) {
      const l = loc[name]
      if (l == null) continue
      if (Array.isArray(v)) setters[`vec${v.length}`](l, v)
      else if (typeof v === 'boolean' || name === 'u_img' || name === 'u_mask') gl.uniform1i(l, +v)
      else gl.uniform1f(l, v)
    }
    gl.activeTexture(gl.TEXTURE1)
    gl.bindTexture(gl.TEXTURE_2D, values.u_hasMask ? mask : photo.texture)
    gl.activeTexture(gl.TEXTURE0)
    gl.bindTexture(gl.TEXTURE_2D, photo.texture)
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4)
  }

  /** Frees the textures and the context; later loads and draws do nothing. */
  dev.dispose = function dispose() {
    if (disposed) return
    disposed = true
    pending = null
    if (photo) gl.deleteTexture(photo.texture)
    for (const entry of made.values()) gl.deleteTexture(entry.texture)
    made.clear()
    if (mask) gl.deleteTexture(mask)
    photo = null
    mask = null
    gl.deleteBuffer(quad)
    for (const p of new Set([full, ...programs.values()])) gl.deleteProgram(p.program)
    programs.clear()
    gl.getExtension('WEBGL_lose_context')?.loseContext()
  }

  return dev
}
