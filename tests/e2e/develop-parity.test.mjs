// The live preview agrees with what the app exports: the same picture and
// the same develop settings rendered by the native renderer (an export to
// TIFF) and by the GPU renderer in the real window, compared pixel by pixel.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { artifactsDir, launch } from './lib/app.mjs';
import { compare, decodeTiff, encodePng, sideBySide } from './develop/images.mjs';
import { scene, sceneFace, sceneMask } from './develop/scene.mjs';
import { drawAndRead, installDeveloper, loadInto, mountCanvas } from './develop/gpu.mjs';
import { DEFAULT_EDIT } from '../../web/src/logic/develop/model.js';

const W = 960;
const H = 640;

// Mean difference in byte levels over R, G and B. Where both renderers take
// exact texels (no crop, or a crop on pixel centres) the GPU and the native
// fast power functions differ by a few hundredths of a level; a turned crop
// adds the GPU filter's coarser bilinear weights; clarity and retouch read
// mip levels where the native renderer resizes with a triangle filter (the
// retouch measured over the face's box, where it acts).
const CLOSE = 0.25;
const RESAMPLED = 0.6;
const BLURRED = 3.0;
const RETOUCHED = 2.0;

// [name, edit, bound]
const CASES = [
  ['neutral', {}, CLOSE],
  ['exposure -5', { exposure: -5 }, CLOSE],
  ['exposure -1.5', { exposure: -1.5 }, CLOSE],
  ['exposure +1.5', { exposure: 1.5 }, CLOSE],
  ['exposure +5', { exposure: 5 }, CLOSE],
  ...['contrast', 'highlights', 'shadows', 'whites', 'blacks', 'vibrance', 'saturation', 'vignette'].flatMap((k) => [
    [`${k} -100`, { [k]: -100 }, CLOSE],
    [`${k} +100`, { [k]: 100 }, CLOSE],
  ]),
  ['temp -100', { temp: -100 }, CLOSE],
  ['temp +100', { temp: 100 }, CLOSE],
  ['tint -100', { tint: -100 }, CLOSE],
  ['tint +100', { tint: 100 }, CLOSE],
  ['white balance warm and green', { temp: 45, tint: -30 }, CLOSE],
  ['black and white', { grayscale: true }, CLOSE],
  ['black and white with contrast', { grayscale: true, contrast: 40, blacks: 20 }, CLOSE],
  ['aspect 1:1', { aspect: 1 }, CLOSE],
  ['aspect 4:5', { aspect: 4 / 5 }, RESAMPLED],
  ['aspect 16:9', { aspect: 16 / 9 }, RESAMPLED],
  ['aspect 9:16', { aspect: 9 / 16 }, RESAMPLED],
  ['angle +10', { angle: 10 }, RESAMPLED],
  ['angle -30', { angle: -30 }, RESAMPLED],
  ['angle +45', { angle: 45 }, RESAMPLED],
  ['aspect 1:1 at -5 degrees', { aspect: 1, angle: -5 }, RESAMPLED],
  ['aspect 2:3 at 20 degrees with a vignette', { aspect: 2 / 3, angle: 20, vignette: -60 }, RESAMPLED],
  [
    'every tonal slider together',
    { exposure: 0.4, contrast: 25, highlights: -40, shadows: 35, whites: 15, blacks: -20, temp: 12, tint: -8, vibrance: 30, saturation: -10, vignette: -25, aspect: 3 / 2, angle: -4 },
    RESAMPLED,
  ],
  ['clarity -100', { clarity: -100 }, BLURRED],
  ['clarity +100', { clarity: 100 }, BLURRED],
];

const RETOUCH_CASES = [
  ['skin 100', { skin: 100 }, RETOUCHED],
  ['eye bags 100', { eyeBags: 100 }, RETOUCHED],
  ['teeth 100', { teeth: 100 }, RETOUCHED],
  ['eyes 100', { eyes: 100 }, RETOUCHED],
  ['portrait: retouch with tone and clarity', { skin: 70, eyeBags: 60, teeth: 50, eyes: 40, clarity: 20, contrast: 10, temp: 8, vibrance: 10 }, RETOUCHED],
];

let app;
let native; // case name -> decoded TIFF
let source;
let mask;
const face = sceneFace();

before(async () => {
  app = await launch();
  const { root, appCache } = app.folders;
  const folder = path.join(root, 'Paridade');
  fs.mkdirSync(folder);
  const png = encodePng(scene(W, H));
  const all = [...CASES, ...RETOUCH_CASES];
  const names = all.map((_, i) => `case_${String(i).padStart(2, '0')}.png`);
  for (const n of names) fs.writeFileSync(path.join(folder, n), png);
  // The GPU reads the same bytes from the cache folder, where read_cached
  // may read them.
  fs.mkdirSync(path.join(appCache, 'parity'), { recursive: true });
  source = path.join(appCache, 'parity', 'source.png');
  fs.writeFileSync(source, png);
  const maskPng = encodePng(sceneMask(W, H));
  mask = path.join(appCache, 'parity', 'mask.png');
  fs.writeFileSync(mask, maskPng);

  const album = await app.call('open_folder', { path: folder });
  const idOf = Object.fromEntries(album.photos.map((p) => [p.name, p.id]));
  const retouchFrom = CASES.length;
  await app.call('update_photos', {
    id: album.id,
    patches: all.map(([, edit], i) => ({
      id: idOf[names[i]],
      edit: { ...DEFAULT_EDIT, ...edit },
      ...(i >= retouchFrom ? { faces: [face] } : {}),
    })),
  });
  for (let i = retouchFrom; i < all.length; i++) {
    const saved = await app.call('save_mask', { id: album.id, photoId: idOf[names[i]], png: [...maskPng] });
    assert.ok(saved?.mask, `save_mask answered ${JSON.stringify(saved)}`);
  }
  const dest = path.join(root, 'Exportadas');
  const summary = await app.call('export_album', {
    id: album.id,
    options: {
      dest,
      photoIds: names.map((n) => idOf[n]),
      target: 'jpeg',
      copyFiles: false,
      writeXmp: false,
      includeDevelop: false,
      includeCrop: false,
      includePairs: false,
      xmpBesideOriginals: false,
      renderFormat: 'tiff',
      quality: 90,
      longEdge: null,
      naming: 'original',
      prefix: '',
      marks: [],
    },
  });
  assert.deepEqual(summary.errors, []);
  assert.equal(summary.rendered, all.length);
  native = Object.fromEntries(
    all.map(([name], i) => [name, decodeTiff(fs.readFileSync(path.join(dest, names[i].replace('.png', '.tif'))))]),
  );
  await installDeveloper(app);
});

after(() => app?.close());

const measured = [];

function saveComparison(name, a, b) {
  const dir = artifactsDir();
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  const file = name.replace(/\+/g, 'plus').replace(/-(?=\d)/g, 'minus').replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '');
  fs.writeFileSync(path.join(dir, `${file}.png`), encodePng(sideBySide(a, b)));
}

const faceBox = (img) => ({
  x0: Math.floor(face.x * img.width),
  y0: Math.floor(face.y * img.height),
  x1: Math.ceil((face.x + face.w) * img.width),
  y1: Math.ceil((face.y + face.h) * img.height),
});

async function check(cases, withMask) {
  const size = await loadInto(app, source, withMask ? mask : null);
  assert.deepEqual(size, [W, H]);
  for (const [name, edit, bound] of cases) {
    const gpu = await drawAndRead(app, { ...DEFAULT_EDIT, ...edit }, { faceW: withMask ? face.w : 0 });
    const want = native[name];
    assert.deepEqual([gpu.width, gpu.height], [want.width, want.height], `${name}: output size`);
    // Retouch acts on the face alone: measured over the face's box.
    const d = compare(want, gpu, withMask ? faceBox(want) : undefined);
    measured.push({ name, ...d, bound });
    if (name !== 'neutral' && want.width === W && want.height === H) {
      const change = compare(want, native.neutral, withMask ? faceBox(want) : undefined);
      assert.ok(change.mean > 0.1, `${name}: the setting changes nothing natively (${change.mean.toFixed(3)})`);
    }
    if (d.mean > bound || /portrait|combined|together|45|clarity \+/.test(name)) saveComparison(name, want, gpu);
    assert.ok(d.mean <= bound, `${name}: mean difference ${d.mean.toFixed(3)} above ${bound} (largest ${d.max})`);
  }
}

test('tonal settings, white balance, black and white, vignette and crops agree closely', async () => {
  await check(CASES.filter(([, , bound]) => bound < BLURRED), false);
});

test('clarity agrees within the looser bound of the mip-chain blur', async () => {
  await check(CASES.filter(([, , bound]) => bound === BLURRED), false);
});

test('retouch through the mask agrees within the looser bound of the mip-chain blurs', async () => {
  await check(RETOUCH_CASES, true);
});

test('before shows the untouched picture; the split shows it undeveloped on its left', async () => {
  await loadInto(app, source, null);
  const picture = scene(W, H);
  const edit = { ...DEFAULT_EDIT, ...CASES.find(([n]) => n === 'every tonal slider together')[1] };
  assert.equal(compare(picture, await drawAndRead(app, edit, { before: true })).max, 0);
  const undeveloped = await drawAndRead(app, { ...edit, ...DEFAULT_EDIT, aspect: edit.aspect, angle: edit.angle });
  assert.equal(compare(undeveloped, await drawAndRead(app, edit, { split: 1 })).max, 0);
  const developed = await drawAndRead(app, edit);
  assert.equal(compare(developed, await drawAndRead(app, edit, { split: 0 })).max, 0);
  const half = await drawAndRead(app, edit, { split: 0.5 });
  const w = half.width;
  assert.equal(compare(undeveloped, half, { x0: 0, y0: 0, x1: Math.floor(w / 2), y1: half.height }).max, 0);
  assert.equal(compare(developed, half, { x0: Math.ceil(w / 2), y0: 0, x1: w, y1: half.height }).max, 0);
});

test('the canvas component fits the developed photo into its area and gives overlays the frame box', async () => {
  const photo = { id: 'p', preview: source, thumb: null, mask, faces: [face] };
  const edit = { ...DEFAULT_EDIT, aspect: 1, angle: 4, exposure: 0.3, skin: 60, vignette: -40 };
  const shown = await mountCanvas(app, photo, { edit });
  assert.deepEqual(shown.events, [{ name: 'ready', id: 'p' }]);
  assert.deepEqual(shown.frame, { w: 600, h: 600 });
  assert.equal(shown.box, '600 x 600');
  await app.screenshot('canvas');
  const wide = await mountCanvas(app, photo, { edit: { ...edit, aspect: 16 / 9 }, zoom: true, origin: { x: 40, y: 45 } });
  assert.equal(wide.box, '900 x 506');
  await app.screenshot('canvas-zoomed');
});

test('the canvas component reports an unreadable photo as nothing to draw, a missing WebGL2 as a failure, and the page goes on', async () => {
  const outside = await mountCanvas(app, { id: 'x', preview: path.join(app.folders.root, 'Paridade', 'case_00.png') });
  assert.deepEqual(outside.events, [{ name: 'blank', id: 'x' }]);
  const r = await app.inPage(`
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) { return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest); };
    window.restoreGetContext = () => { HTMLCanvasElement.prototype.getContext = getContext; };
    return true;`);
  assert.ok(r.ok, JSON.stringify(r));
  try {
    const none = await mountCanvas(app, { id: 'p', preview: source });
    assert.deepEqual(none.events, [{ name: 'error', message: 'WebGL2 indisponível' }]);
  } finally {
    await app.inPage('window.restoreGetContext(); return true;');
  }
  assert.deepEqual(await app.invoke('list_albums').then((a) => a.ok.length), 1);
});

test('the measured differences', () => {
  const lines = measured.map(
    (m) => `${m.name.padEnd(44)} mean ${m.mean.toFixed(3)}  max ${String(m.max).padStart(3)}  >8: ${(100 * m.far).toFixed(2)}%  (bound ${m.bound})`,
  );
  console.log(lines.join('\n'));
  const dir = artifactsDir();
  if (dir) fs.writeFileSync(path.join(dir, 'differences.txt'), lines.join('\n') + '\n');
});
