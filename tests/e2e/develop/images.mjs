// Pictures for the develop tests, made and read here so that nothing between
// the bytes and the pixels differs: an 8-bit RGB PNG without colour chunks,
// the export's uncompressed RGB TIFF, and pixel statistics.
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** An image {width, height, channels, data}: RGB (3) or RGBA (4) bytes, rows top first. */
export function image(width, height, channels = 3) {
  return { width, height, channels, data: new Uint8Array(width * height * channels) };
}

/** PNG bytes of an RGB or RGBA image: no gamma, colour-space or profile chunks. */
export function encodePng(img) {
  const { width, height, channels, data } = img;
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    Buffer.from(data.buffer, data.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 6 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** The pixels of a little-endian, uncompressed, 8-bit RGB TIFF in one or more strips. */
export function decodeTiff(buf) {
  if (buf.toString('latin1', 0, 2) !== 'II' || buf.readUInt16LE(2) !== 42) throw new Error('not a little-endian TIFF');
  const ifd = buf.readUInt32LE(4);
  const count = buf.readUInt16LE(ifd);
  const tags = {};
  for (let i = 0; i < count; i++) {
    const at = ifd + 2 + i * 12;
    const tag = buf.readUInt16LE(at);
    const type = buf.readUInt16LE(at + 2);
    const n = buf.readUInt32LE(at + 4);
    const size = type === 3 ? 2 : 4;
    const off = n * size > 4 ? buf.readUInt32LE(at + 8) : at + 8;
    tags[tag] = Array.from({ length: n }, (_, k) => (size === 2 ? buf.readUInt16LE(off + 2 * k) : buf.readUInt32LE(off + 4 * k)));
  }
  const width = tags[256][0];
  const height = tags[257][0];
  if ((tags[259]?.[0] ?? 1) !== 1 || tags[277]?.[0] !== 3 || tags[262]?.[0] !== 2) throw new Error('not an uncompressed RGB TIFF');
  const out = image(width, height, 3);
  let pos = 0;
  tags[273].forEach((off, i) => {
    const len = tags[279][i];
    out.data.set(buf.subarray(off, off + len), pos);
    pos += len;
  });
  if (pos !== out.data.length) throw new Error(`TIFF strips hold ${pos} bytes, ${out.data.length} expected`);
  return out;
}

/**
 * How far two images of the same size lie apart over R, G and B, within the
 * box {x0, y0, x1, y1} (the whole image when not given): the mean and
 * largest absolute difference in byte levels, and the share of channel
 * values more than 8 levels apart.
 */
export function compare(a, b, box = { x0: 0, y0: 0, x1: a.width, y1: a.height }) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  let sum = 0;
  let max = 0;
  let far = 0;
  let n = 0;
  for (let y = Math.max(0, box.y0); y < Math.min(a.height, box.y1); y++) {
    for (let x = Math.max(0, box.x0); x < Math.min(a.width, box.x1); x++, n++) {
      const i = y * a.width + x;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a.data[i * a.channels + c] - b.data[i * b.channels + c]);
        sum += d;
        if (d > max) max = d;
        if (d > 8) far++;
      }
    }
  }
  return { mean: sum / (3 * n), max, far: far / (3 * n) };
}

/** The two images side by side, then their difference multiplied by `gain`, as one RGB image. */
export function sideBySide(a, b, gain = 8) {
  const w = a.width;
  const h = a.height;
  const out = image(w * 3, h, 3);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      for (let c = 0; c < 3; c++) {
        const va = a.data[(y * w + x) * a.channels + c];
        const vb = b.data[(y * w + x) * b.channels + c];
        const row = y * w * 3;
        out.data[(row + x) * 3 + c] = va;
        out.data[(row + w + x) * 3 + c] = vb;
        out.data[(row + 2 * w + x) * 3 + c] = Math.min(255, Math.abs(va - vb) * gain);
      }
    }
  }
  return out;
}
