// Tiny lossless PNG files for tests: 8-bit RGBA, no filtering. Node only
// (zlib); the page decodes real files with its own decoders.

import { inflateSync } from 'node:zlib'
import { encodePng as encodeRgba } from '../../scripts/png.js'

/** A PNG of width x height pixels given as [r, g, b, a] lists, row by row. */
export function encodePng(width, height, pixels) {
  const rgba = new Uint8Array(width * height * 4)
  pixels.forEach((px, i) => rgba.set(px, 4 * i))
  return new Uint8Array(encodeRgba(width, height, rgba))
}

/** The RGBA bytes of a PNG made by encodePng. */
export function decodePng(bytes) {
  const buf = Buffer.from(bytes)
  let at = 8
  let width = 0
  let height = 0
  const idat = []
  while (at < buf.length) {
    const len = buf.readUInt32BE(at)
    const type = buf.toString('latin1', at + 4, at + 8)
    const data = buf.subarray(at + 8, at + 8 + len)
    if (type === 'IHDR') [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)]
    if (type === 'IDAT') idat.push(data)
    at += 12 + len
  }
  const raw = inflateSync(Buffer.concat(idat))
  const rgba = new Uint8ClampedArray(width * height * 4)
  for (let y = 0; y < height; y++) rgba.set(raw.subarray(y * (1 + 4 * width) + 1, (y + 1) * (1 + 4 * width)), y * 4 * width)
  return { width, height, rgba }
}
