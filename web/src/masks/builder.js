// The retouch mask builder: paints a photo's four mask layers from its faces'
// landmarks on 2D canvases, softens them by a scale down and up, lays them
// into the 2W x H mask and encodes it as PNG.

import { maskFaces, maskSize, maskPlan, softenSize, composeMask, LAYERS } from '@/logic/masks/geometry.js'
import { makeCanvas } from '@/faces/canvas.js'

/** deps: document (for canvases). */
export function createMaskBuilder(deps = {}) {
  const doc = deps.document ?? globalThis.document
  let alive = true

  const canvas = (width, height) => makeCanvas(doc, width, height)

  const context = (c) => c.getContext('2d', { willReadFrequently: true })

  function trace(ctx, points, close) {
    ctx.beginPath()
    points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)))
    if (close) ctx.closePath()
  }

  /** A W x H layer: black, its shapes painted in order. */
  function paint(shapes, W, H) {
    const c = canvas(W, H)
    const ctx = context(c)
    ctx.fillStyle = '#000'
    ctx.fillRect(0, 0, W, H)
    for (const s of shapes) {
      if (s.fill !== undefined) {
        ctx.fillStyle = `rgb(${s.fill},${s.fill},${s.fill})`
        trace(ctx, s.points, true)
        ctx.fill('nonzero')
      } else {
        ctx.strokeStyle = `rgb(${s.stroke},${s.stroke},${s.stroke})`
        ctx.lineWidth = s.width
        ctx.lineCap = 'round'
        trace(ctx, s.points, false)
        ctx.stroke()
      }
    }
    return c
  }

  /** The layer's pixels softened by radius t: drawn small and back, smoothed. */
  function soften(layer, W, H, t) {
    const { width, height } = softenSize(W, H, t)
    const small = canvas(width, height)
    const sctx = context(small)
    sctx.imageSmoothingEnabled = true
    sctx.imageSmoothingQuality = 'high'
    sctx.drawImage(layer, 0, 0, width, height)
    const back = canvas(W, H)
    const bctx = context(back)
    bctx.imageSmoothingEnabled = true
    bctx.imageSmoothingQuality = 'high'
    bctx.drawImage(small, 0, 0, W, H)
    return bctx.getImageData(0, 0, W, H).data
  }

  function encode(c) {
    return new Promise((resolve, reject) => {
      c.toBlob((blob) => {
        if (!blob) reject(new Error('não foi possível gerar o PNG'))
        else blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject)
      }, 'image/png')
    })
  }

  /**
   * The PNG bytes of the photo's retouch mask, or null when no face of the
   * photo has all its landmarks and a width of at least 0.03.
   */
  async function buildMask(photo) {
    if (!alive) throw new Error('construtor de máscaras encerrado')
    const faces = maskFaces(photo)
    if (!faces.length) return null
    const { W, H } = maskSize(photo)
    const plan = maskPlan(faces, W, H)
    const layers = {}
    for (const k of LAYERS) layers[k] = soften(paint(plan.layers[k], W, H), W, H, plan.radii[k])
    const out = canvas(2 * W, H)
    context(out).putImageData(new ImageData(composeMask(layers, W, H), 2 * W, H), 0, 0)
    return encode(out)
  }

  function dispose() {
    alive = false
  }

  return { buildMask, dispose }
}
