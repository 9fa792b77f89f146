// A stand-in for a WebGL2 context, enough for the develop renderer: it keeps
// the live textures, what each was filled from, the uniforms set and every
// draw, and can be told to fail compiling or linking.

const ENUMS = {
  VERTEX_SHADER: 0x8b31,
  FRAGMENT_SHADER: 0x8b30,
  COMPILE_STATUS: 0x8b81,
  LINK_STATUS: 0x8b82,
  ARRAY_BUFFER: 0x8892,
  STATIC_DRAW: 0x88e4,
  FLOAT: 0x1406,
  TEXTURE_2D: 0x0de1,
  TEXTURE0: 0x84c0,
  TEXTURE1: 0x84c1,
  RGBA: 0x1908,
  RGBA8: 0x8058,
  UNSIGNED_BYTE: 0x1401,
  LINEAR: 0x2601,
  LINEAR_MIPMAP_LINEAR: 0x2703,
  CLAMP_TO_EDGE: 0x812f,
  TEXTURE_MIN_FILTER: 0x2801,
  TEXTURE_MAG_FILTER: 0x2800,
  TEXTURE_WRAP_S: 0x2802,
  TEXTURE_WRAP_T: 0x2803,
  TRIANGLE_STRIP: 0x0005,
  UNPACK_FLIP_Y_WEBGL: 0x9240,
  UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241,
}

/**
 * A fake WebGL2 context. `fail` may hold `compile` (a log text for the
 * fragment shader) or `link` (a log text).
 */
export function fakeWebGL2({ fail = {} } = {}) {
  let next = 1
  const textures = new Set()
  const draws = []
  const uniforms = {}
  const units = {}
  let unit = 0
  let lost = false
  const gl = {
    ...ENUMS,
    textures,
    draws,
    uniforms,
    get lost() {
      return lost
    },
    createShader: (type) => ({ id: next++, type }),
    shaderSource(s, src) {
      s.src = src
    },
    compileShader() {},
    getShaderParameter: (s) => !(fail.compile && s.type === ENUMS.FRAGMENT_SHADER),
    getShaderInfoLog: () => fail.compile ?? '',
    deleteShader() {},
    createProgram: () => ({ id: next++ }),
    attachShader() {},
    bindAttribLocation() {},
    linkProgram() {},
    getProgramParameter: () => !fail.link,
    getProgramInfoLog: () => fail.link ?? '',
    deleteProgram() {},
    useProgram() {},
    createBuffer: () => ({ id: next++ }),
    bindBuffer() {},
    bufferData() {},
    deleteBuffer() {},
    getAttribLocation: () => 0,
    enableVertexAttribArray() {},
    vertexAttribPointer() {},
    getUniformLocation: (_p, name) => ({ name }),
    uniform1i: (l, v) => void (uniforms[l.name] = v),
    uniform1f: (l, v) => void (uniforms[l.name] = v),
    uniform2f: (l, ...v) => void (uniforms[l.name] = v),
    uniform3f: (l, ...v) => void (uniforms[l.name] = v),
    uniform4f: (l, ...v) => void (uniforms[l.name] = v),
    createTexture() {
      const t = { id: next++, source: null, params: {}, mipmaps: false }
      textures.add(t)
      return t
    },
    deleteTexture: (t) => void textures.delete(t),
    activeTexture(u) {
      unit = u - ENUMS.TEXTURE0
    },
    bindTexture(_target, t) {
      units[unit] = t
    },
    pixelStorei() {},
    texImage2D(_target, _level, _internal, _format, _type, source) {
      units[unit].source = source
    },
    generateMipmap() {
      units[unit].mipmaps = true
    },
    texParameteri(_target, name, value) {
      units[unit].params[name] = value
    },
    viewport() {},
    drawArrays() {
      draws.push({ uniforms: { ...uniforms }, unit0: units[0], unit1: units[1] })
    },
    getExtension: (name) => (name === 'WEBGL_lose_context' ? { loseContext: () => void (lost = true) } : null),
  }
  return gl
}

/** A canvas whose WebGL2 context is `gl` (null: no WebGL2). */
export function fakeCanvas(gl = fakeWebGL2()) {
  return {
    width: 300,
    height: 150,
    gl,
    contextOptions: null,
    getContext(kind, options) {
      this.contextOptions = options
      return kind === 'webgl2' ? gl : null
    },
  }
}

/** A decoded image as `loadBitmap` gives it; `closed` tells whether it was released. */
export function fakeBitmap(width, height, name = '') {
  return {
    width,
    height,
    name,
    closed: false,
    close() {
      this.closed = true
    },
  }
}

/**
 * A `loadBitmap` whose decodes finish when the test says so. `waiting` holds
 * the decodes asked for and not yet answered ({path, resolve, reject});
 * `finish(path, w, h)` answers one with a fake bitmap of that size (of
 * `size` when left out) and returns it; `fail(path, text)` rejects one.
 */
export function scriptedLoader({ size = [30, 20] } = {}) {
  const waiting = []
  const loadBitmap = (path) =>
    new Promise((resolve, reject) => {
      waiting.push({ path, resolve, reject })
    })
  const take = (path) => {
    const i = waiting.findIndex((w) => w.path === path)
    if (i < 0) throw new Error(`no decode of ${path} waits (waiting: ${waiting.map((w) => w.path)})`)
    return waiting.splice(i, 1)[0]
  }
  return {
    loadBitmap,
    waiting,
    finish(path, w = size[0], h = size[1]) {
      const bm = fakeBitmap(w, h, path)
      take(path).resolve(bm)
      return bm
    },
    fail(path, text = 'ilegível') {
      take(path).reject(text)
    },
  }
}
