// Real photos for tests: JPEGs (or any format ImageMagick writes, by the
// name's extension) drawn by ImageMagick in one run, then given an EXIF
// block with the camera's facts (written here: exiftool takes about 40 ms a
// file, this a fraction of one). A scene is a gradient with shapes and
// lines laid out from its number, so different scenes hash far apart and
// the same scene shifted by a few pixels is a near duplicate.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { seeded } from './random.mjs';

// ImageMagick 6's own program (PATH's `convert` may be a wrapper).
const CONVERT = ['/usr/bin/convert-im6.q16', '/usr/bin/convert'].find((p) => fs.existsSync(p)) ?? 'convert';

export const CAMERA = {
  Make: 'Testcam',
  Model: 'TC-5',
  LensModel: 'TC 24-70mm F2.8',
  ISO: 400,
  FNumber: 2.8,
  ExposureTime: '1/250',
  FocalLength: 50,
};

// A seeded generator whose seed is spread first, so a scene always looks
// the same and scenes of near numbers do not.
const random = (seed) => seeded(seed * 0x9e3779b1 + 0x6d2b79f5);

const hex = (rnd) =>
  '#' +
  Array.from({ length: 3 }, () =>
    Math.floor(rnd() * 256)
      .toString(16)
      .padStart(2, '0'),
  ).join('');

// ImageMagick arguments that draw one scene at w x h, moved `shift` pixels
// to the right (all shapes in one drawing, which is much faster than one
// drawing per shape).
function sceneArgs(scene, w, h, shift) {
  const rnd = random(scene + 1);
  // A small gradient scaled up costs a fraction of a full-size one.
  const background = [`-size`, '1x64', `gradient:${hex(rnd)}-${hex(rnd)}`, '-scale', `${w}x${h}!`];
  const x = (f) => Math.round(f * w) + shift;
  const y = (f) => Math.round(f * h);
  const mvg = ['stroke-width 3'];
  for (let i = 0; i < 5; i++) {
    const [x0, y0] = [x(rnd() * 0.8), y(rnd() * 0.8)];
    const [dx, dy] = [Math.round((0.1 + rnd() * 0.3) * w), Math.round((0.1 + rnd() * 0.3) * h)];
    mvg.push(`fill '${hex(rnd)}' stroke '${hex(rnd)}'`);
    mvg.push(rnd() < 0.5 ? `rectangle ${x0},${y0} ${x0 + dx},${y0 + dy}` : `circle ${x0},${y0} ${x0 + dx / 2},${y0}`);
  }
  // Fine detail, so that a sharp photo measures sharp.
  mvg.push("fill none stroke '#111111' stroke-width 1");
  // Short strokes: a drawing costs as much as its bounding box.
  for (let i = 0; i < 24; i++) {
    const [x0, y0] = [x(rnd() * 0.9), y(rnd() * 0.9)];
    mvg.push(`line ${x0},${y0} ${x0 + Math.round((rnd() - 0.5) * 0.1 * w)},${y0 + Math.round(rnd() * 0.1 * h)}`);
  }
  return [...background, '-draw', mvg.join(' ')];
}

// Runs a tool; a failure is reported with the tool's own error text.
function run(program, args) {
  try {
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    throw new Error(`${path.basename(program)} failed: ${String(e.stderr || e.message).trim()}`);
  }
}

// ------------------------------------------------------------ EXIF

// The tags that can be written: [directory, number, type]; 0 is IFD0, 1 its
// Exif sub-directory. Types: 2 ASCII, 3 SHORT, 5 RATIONAL.
export const EXIF_TAGS = {
  Make: [0, 0x010f, 2],
  Model: [0, 0x0110, 2],
  Orientation: [0, 0x0112, 3],
  DateTime: [0, 0x0132, 2],
  ExposureTime: [1, 0x829a, 5],
  FNumber: [1, 0x829d, 5],
  ISO: [1, 0x8827, 3],
  DateTimeOriginal: [1, 0x9003, 2],
  FocalLength: [1, 0x920a, 5],
  SubSecTimeOriginal: [1, 0x9291, 2],
  LensModel: [1, 0xa434, 2],
};

const gcd = (a, b) => (b ? gcd(b, a % b) : a);

// The bytes of one value, little-endian.
function exifValue(name, type, value) {
  if (type === 2) return [Buffer.from(String(value) + '\0', 'latin1'), Buffer.byteLength(String(value) + '\0', 'latin1')];
  if (type === 3) {
    const b = Buffer.alloc(2);
    b.writeUInt16LE(Number(value));
    return [b, 1];
  }
  let [n, d] = /^\d+\/\d+$/.test(String(value)) ? String(value).split('/').map(Number) : [Math.round(Number(value) * 1000), 1000];
  if (!Number.isFinite(n) || !d) throw new Error(`EXIF ${name}: not a number: ${value}`);
  const g = gcd(n, d) || 1;
  const b = Buffer.alloc(8);
  b.writeUInt32LE(n / g);
  b.writeUInt32LE(d / g, 4);
  return [b, 1];
}

// One directory at `offset` in the TIFF block: its entries, then the values
// that do not fit in an entry. `next` entries (pointers) are added by the
// caller through `extra`.
function exifDirectory(entries, offset) {
  entries.sort((a, b) => a.tag - b.tag);
  const head = Buffer.alloc(2 + entries.length * 12 + 4);
  head.writeUInt16LE(entries.length);
  const data = [];
  let at = offset + head.length;
  entries.forEach((e, i) => {
    const o = 2 + i * 12;
    head.writeUInt16LE(e.tag, o);
    head.writeUInt16LE(e.type, o + 2);
    head.writeUInt32LE(e.count, o + 4);
    if (e.bytes.length <= 4) e.bytes.copy(head, o + 8);
    else {
      head.writeUInt32LE(at, o + 8);
      const padded = e.bytes.length % 2 ? Buffer.concat([e.bytes, Buffer.alloc(1)]) : e.bytes;
      data.push(padded);
      at += padded.length;
    }
  });
  return Buffer.concat([head, ...data]);
}

/** The JPEG `jpeg` with an EXIF block holding `tags` (EXIF_TAGS names). */
export function withExif(jpeg, tags) {
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error('not a JPEG file');
  const dirs = [[], []];
  for (const [name, value] of Object.entries(tags)) {
    if (value == null) continue;
    const t = EXIF_TAGS[name];
    if (!t) throw new Error(`EXIF tag not known here: ${name} (known: ${Object.keys(EXIF_TAGS).join(', ')})`);
    const [bytes, count] = exifValue(name, t[2], value);
    dirs[t[0]].push({ tag: t[1], type: t[2], count, bytes });
  }
  // IFD0 holds the pointer to the Exif directory, which follows it.
  const pointer = { tag: 0x8769, type: 4, count: 1, bytes: Buffer.alloc(4) };
  const hasExif = dirs[1].length > 0;
  if (hasExif) dirs[0].push(pointer);
  const ifd0Size = exifDirectory([...dirs[0]], 8).length;
  if (hasExif) pointer.bytes.writeUInt32LE(8 + ifd0Size);
  const tiff = Buffer.concat([
    Buffer.from([0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00]),
    exifDirectory(dirs[0], 8),
    hasExif ? exifDirectory(dirs[1], 8 + ifd0Size) : Buffer.alloc(0),
  ]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const marker = Buffer.from([0xff, 0xe1, 0, 0]);
  marker.writeUInt16BE(body.length + 2, 2);
  // After the JFIF segment when there is one, else right after the start.
  let at = 2;
  if (jpeg[2] === 0xff && jpeg[3] === 0xe0) at = 4 + jpeg.readUInt16BE(4);
  return Buffer.concat([jpeg.subarray(0, at), marker, body, jpeg.subarray(at)]);
}

const exifDate = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ').replace(/-/g, ':');

/**
 * Writes `specs` into `dir` (made when missing) and answers them with their
 * paths. A spec: {name (may hold subfolders: "dia 2/IMG_0001.jpg"), width = 640, height = 427, scene = its index,
 * shift = 0, blur = 0 (how soft, 1 being sharp: 6 is well out of focus),
 * grain = 0 (Gaussian noise of that strength over it, as a camera's grain:
 * a drawn scene alone compresses far better than a photograph), quality = 88,
 * exif = {} (tags of EXIF_TAGS laid over CAMERA, a null value leaving one
 * out; false for no EXIF block), takenAt
 * (milliseconds, written as DateTimeOriginal with SubSecTimeOriginal)}.
 */
export function makePhotos(dir, specs) {
  fs.mkdirSync(dir, { recursive: true });
  const out = specs.map((s, i) => {
    const ext = path.extname(s.name).slice(1).toLowerCase();
    return {
      width: 640,
      height: 427,
      scene: i,
      shift: 0,
      blur: 0,
      grain: 0,
      quality: 88,
      exif: {},
      ...s,
      path: path.join(dir, s.name),
      // ImageMagick reads meaning into some names ("x:y", "%d", "[0]"): it
      // writes a plain one, renamed after.
      drawn: path.join(dir, `.quorvel-drawn-${i}.${ext || 'jpg'}`),
      jpeg: !ext || ext === 'jpg' || ext === 'jpeg',
    };
  });
  const args = [];
  for (const p of out) {
    fs.mkdirSync(path.dirname(p.path), { recursive: true });
    args.push('(', ...sceneArgs(p.scene, p.width, p.height, p.shift));
    // Out of focus: shrunk by the blur factor and enlarged back (as soft as
    // a Gaussian blur for the analysis, at a fraction of its cost).
    if (p.blur > 0) args.push('-resize', `${100 / p.blur}%`, '-resize', `${p.width}x${p.height}!`);
    if (p.grain > 0) args.push('-attenuate', String(p.grain), '+noise', 'Gaussian');
    args.push('-quality', String(p.quality), '-write', p.drawn, '+delete', ')');
  }
  // Every photo is written and dropped inside its parentheses; the one
  // pixel at the end only gives the command an image to finish with.
  if (out.length) run(CONVERT, [...args, '-size', '1x1', 'xc:black', 'null:']);

  for (const p of out) {
    if (p.jpeg && p.exif !== false) {
      const tags = { ...CAMERA, ...p.exif };
      if (p.takenAt != null) {
        if (!('DateTimeOriginal' in tags)) tags.DateTimeOriginal = exifDate(p.takenAt);
        if (!('SubSecTimeOriginal' in tags)) tags.SubSecTimeOriginal = String(p.takenAt % 1000).padStart(3, '0');
      }
      fs.writeFileSync(p.drawn, withExif(fs.readFileSync(p.drawn), tags));
    }
    fs.renameSync(p.drawn, p.path);
    delete p.drawn;
    delete p.jpeg;
  }
  return out;
}

/**
 * A shoot of `count` photos named IMG_0001.jpg… (or by `name(i)`), taken
 * `step` ms apart from `start` (an ISO date-time, read as UTC). `bursts`:
 * [first index, length] pairs whose photos repeat the first one's scene,
 * each moved a few pixels and taken 200 ms after the one before; `blurred`:
 * indices drawn out of focus. `width`, `height`, `exif` and `quality` apply
 * to every photo.
 */
export function makeShoot(
  dir,
  {
    count = 12,
    name = (i) => `IMG_${String(i + 1).padStart(4, '0')}.jpg`,
    start = '2024-05-18T14:00:00Z',
    step = 60_000,
    bursts = [],
    blurred = [],
    ...common
  } = {},
) {
  const specs = [];
  let t = Date.parse(start);
  const burstOf = new Map();
  for (const [first, len] of bursts) for (let k = 1; k < len; k++) burstOf.set(first + k, [first, k]);
  for (let i = 0; i < count; i++) {
    const b = burstOf.get(i);
    t = i === 0 ? t : b ? t + 200 : t + step;
    specs.push({
      ...common,
      name: name(i),
      scene: b ? b[0] : i,
      shift: b ? 4 * b[1] : 0,
      blur: blurred.includes(i) ? 6 : 0,
      takenAt: t,
    });
  }
  return makePhotos(dir, specs);
}
