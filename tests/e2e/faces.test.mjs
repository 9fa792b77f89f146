// Faces and retouch masks in the real window: real photographs of people go
// through the analysis run (the native phase, then the face phase in the face
// worker), their faces land in the album file, the page answers keys while
// the worker detects, and masks painted from the landmarks are stored by the
// native side; a face worker that cannot start ends the face phase with the
// models warning.
// e2e-timeout: 420
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, artifactsDir, signIn } from './lib/app.mjs';
import { press } from './lib/views.mjs';
import { makePhotos } from './lib/photos.mjs';
import { copyFacePhotos } from './lib/face-photos.mjs';

const EAR_LIMIT = 0.19; // below it the classifier counts an eye as closed

let app;
let album;
const byName = {};

before(async () => {
  app = await launch();
  await signIn(app); // the album's screen, for the keys
  const folder = path.join(app.folders.root, 'Retratos');
  // Fetched (or taken from the cache) before the app does anything: without
  // them the test fails here, saying which package could not be had.
  copyFacePhotos(folder, ['astronaut.png', 'messi5.jpg']);
  makePhotos(folder, [{ name: 'paisagem.jpg', width: 640, height: 427, scene: 3 }]);
  album = await app.call('open_folder', { path: folder });
  for (const p of album.photos) byName[p.name] = p.id;
});
after(() => app?.close());

const stored = () => {
  const a = app.album(album.id);
  return { album: a, photo: (name) => a.photos.find((p) => p.name === name) };
};

test('the analysis run stores the faces of real photographs, with landmarks and descriptors', async () => {
  // The run starts as entering the album starts it; its progress is sampled
  // until it ends (the first detection compiles the GPU programs).
  const r = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     window.__seen = [];
     const look = () => window.__seen.push({ ...s.state.analysis });
     window.__look = setInterval(look, 50);
     window.__run = s.enterAlbum(args[0]).then(() => { clearInterval(window.__look); look(); window.__ended = true; });
     look(); // the run has started: the native phase is under way
     return true;`,
    album,
  );
  assert.deepEqual(r, { ok: true });
  await app.waitFor('return window.__ended === true', { timeout: 300000, what: 'the analysis run to end' });
  const seen = (await app.inPage('return window.__seen')).ok;
  const faces = seen.filter((a) => a.phase === 'faces');
  assert.ok(seen.some((a) => a.running && a.phase === 'images'), 'the native phase showed its progress');
  assert.ok(faces.some((a) => a.running && a.total === 3), 'the face phase showed its progress over 3 photos');
  assert.deepEqual(seen.at(-1), { running: false, phase: 'faces', done: 3, total: 3 });
  const toasts = (await app.inPage('return window.__QUORVEL_STORE__.state.toasts.map((t) => t.text)')).ok;
  assert.deepEqual(toasts, []);

  const { album: a, photo } = stored();
  for (const name of ['astronaut.png', 'messi5.jpg']) {
    const list = photo(name).faces;
    assert.ok(Array.isArray(list) && list.length >= 1 && list.length <= 8, `${name}: faces found (${list?.length})`);
    for (const f of list) {
      assert.equal(f.landmarks.length, 136, `${name}: 68 landmark points`);
      assert.equal(f.descriptor.length, 128, `${name}: a 128-number descriptor`);
      assert.ok([...f.landmarks, ...f.descriptor].every(Number.isFinite));
      assert.ok(f.score >= 0.45 && f.w > 0 && f.h > 0 && f.x >= -0.1 && f.x + f.w <= 1.1);
      const xs = f.landmarks.filter((_, i) => i % 2 === 0);
      const mean = xs.reduce((s, v) => s + v, 0) / xs.length;
      assert.ok(mean > f.x && mean < f.x + f.w, `${name}: the landmarks lie in the face box`);
    }
    for (let i = 1; i < list.length; i++) assert.ok(list[i - 1].w * list[i - 1].h >= list[i].w * list[i].h);
  }
  const portrait = photo('astronaut.png').faces[0];
  assert.ok(portrait.w > 0.15, 'the portrait face is large');
  assert.ok(portrait.leftEar > EAR_LIMIT && portrait.rightEar > EAR_LIMIT, `eyes open: ${portrait.leftEar}, ${portrait.rightEar}`);
  assert.ok(portrait.sharpness > 0);
  assert.deepEqual(photo('paisagem.jpg').faces, []);
  assert.ok(a.analysisMs > 0, 'the duration covers both phases');
});

test('the histogram of a thumbnail is read through the cache', async () => {
  const { photo } = stored();
  const h = await app.inPage('return await window.__QUORVEL_STORE__.histogram(args[0])', photo('astronaut.png').thumb);
  const all = [...h.ok.r, ...h.ok.g, ...h.ok.b];
  assert.deepEqual([h.ok.r.length, h.ok.g.length, h.ok.b.length], [64, 64, 64]);
  assert.equal(Math.max(...all), 1);
  assert.ok(all.every((v) => v >= 0 && v <= 1) && all.filter((v) => v > 0).length > 64);
});

test('the page answers a mark key while the face worker detects', async () => {
  const s = (body, ...args) => app.inPage(`const s = window.__QUORVEL_STORE__; ${body}`, ...args);
  await s(`s.closeDialog();
           s.state.view = 'grid';
           s.state.activeId = args[0];
           window.__again = s.runAnalysis(true).then(() => (window.__againEnded = true));
           return true;`, byName['astronaut.png']);
  await app.waitFor(`const a = window.__QUORVEL_STORE__.state.analysis; return a.running && a.phase === 'faces'`,
    { timeout: 120000, what: 'the face phase of a new analysis' });
  const card = `document.querySelector('.grid-scroll .card.active')`;
  // A detection takes far longer than a key's way to its card; should a photo
  // end just then, the next one is tried.
  let answered = null;
  for (let attempt = 0; attempt < 3 && !answered; attempt++) {
    const before = (await s('return { ...s.state.analysis }')).ok;
    if (!before.running || before.done >= before.total) break;
    const rejected = (await app.inPage(`return ${card}.classList.contains('rejected')`)).ok;
    await press(app, rejected ? 'u' : 'x');
    await app.waitFor(`return ${card}.classList.contains('rejected') === ${!rejected}`, { timeout: 20000, what: 'the mark on the card' });
    const after = (await s('return { ...s.state.analysis }')).ok;
    if (after.running && after.done === before.done) answered = { before, after };
  }
  assert.ok(answered, 'the card showed the mark while a detection was under way');
  await app.screenshot('mark-during-faces');
  await app.waitFor('return window.__againEnded === true', { timeout: 300000, what: 'the new analysis to end' });
  assert.deepEqual((await s('return s.state.toasts.map((t) => t.text)')).ok, []);
  const { photo } = stored();
  for (const name of ['astronaut.png', 'messi5.jpg']) assert.ok(photo(name).faces.length >= 1, `${name}: faces found again`);
});

test('retouch masks are painted from the landmarks and stored in the cache', async () => {
  const ids = Object.values(byName);
  const r = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     await s.ensureMasks(args[0]);
     return s.photos.map((p) => [p.name, p.mask]);`,
    ids,
  );
  const masks = Object.fromEntries(r.ok);
  const { photo } = stored();
  const cacheDir = path.join(app.folders.appCache, album.id);
  for (const name of ['astronaut.png', 'messi5.jpg']) {
    const file = path.join(cacheDir, `${byName[name]}_m.png`);
    assert.equal(masks[name], file);
    assert.equal(photo(name).mask, file, `${name}: the album file holds the mask`);
    assert.ok(fs.existsSync(file));
  }
  assert.equal(photo('paisagem.jpg').mask, null, 'no face, no mask');
  fs.copyFileSync(path.join(cacheDir, `${byName['astronaut.png']}_m.png`), path.join(artifactsDir(), 'astronaut-mask.png'));

  // The stored PNG decoded by the web view, sampled at points of the face.
  const f = photo('astronaut.png').faces[0];
  const pt = (i) => [f.landmarks[2 * i], f.landmarks[2 * i + 1]];
  const mean = (from, to) => {
    let x = 0;
    let y = 0;
    for (let i = from; i <= to; i++) [x, y] = [x + pt(i)[0], y + pt(i)[1]];
    return [x / (to - from + 1), y / (to - from + 1)];
  };
  const lerp = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
  const eye = mean(36, 41);
  const eyeWidth = pt(39)[0] - pt(36)[0];
  const points = {
    cheek: lerp(pt(31), pt(3), 0.5),
    eye,
    teeth: mean(60, 67),
    bag: [eye[0], Math.max(pt(40)[1], pt(41)[1]) + 0.35 * eyeWidth],
    outside: [0.04, 0.96],
  };
  const s = await app.inPage(
    `const [path, points] = args;
     const bytes = await window.__QUORVEL__.invoke('read_cached', { path });
     const img = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
     const c = document.createElement('canvas');
     c.width = img.width; c.height = img.height;
     const ctx = c.getContext('2d', { willReadFrequently: true });
     ctx.drawImage(img, 0, 0);
     const W = img.width / 2, H = img.height;
     const at = (x, y) => Array.from(ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data);
     const out = { width: img.width, height: img.height };
     for (const [k, [u, v]] of Object.entries(points)) out[k] = { left: at(u * W, v * H), right: at(W + u * W, v * H) };
     return out;`,
    masks['astronaut.png'],
    points,
  );
  const m = s.ok;
  assert.deepEqual([m.width, m.height], [1536, 768], 'two halves of 768 x 768 for a square photo');
  assert.ok(m.cheek.left[0] > 200, `skin on the cheek: ${m.cheek.left}`);
  assert.ok(m.eye.left[0] < 100, `no skin smoothing on the eye: ${m.eye.left}`);
  assert.ok(m.eye.right[0] > 200, `the eye in the right half: ${m.eye.right}`);
  assert.ok(m.teeth.left[2] > 128, `teeth: ${m.teeth.left}`);
  assert.ok(m.bag.left[1] > 64, `the eye bag: ${m.bag.left}`);
  assert.deepEqual(m.outside, { left: [0, 0, 0, 255], right: [0, 0, 0, 255] });
  for (const k of Object.keys(points)) {
    assert.equal(m[k].left[3], 255);
    assert.deepEqual(m[k].right.slice(1), [0, 0, 255], 'the right half is red only, opaque');
  }
});

test('a face worker that cannot start ends the face phase with the models warning, storing no faces', async () => {
  const other = await launch();
  try {
    const folder = path.join(other.folders.root, 'Sem modelos');
    copyFacePhotos(folder, ['astronaut.png', 'messi5.jpg']);
    await signIn(other);
    // Before the start-up's late load of the models: every worker the page
    // starts from now on is refused, as a content policy would refuse it.
    await other.inPage(
      `window.__refused = 0;
       window.Worker = function () { window.__refused++; throw new DOMException('Refused to load the worker script', 'SecurityError'); };
       return true;`,
    );
    const opened = await other.call('open_folder', { path: folder });
    const r = await other.inPage(
      `const s = window.__QUORVEL_STORE__;
       s.state.faceAnalysis = true;
       await s.enterAlbum(args[0]);
       while (s.state.analysis.running) await new Promise((r) => setTimeout(r, 50));
       return { refused: window.__refused, toasts: s.state.toasts.map((t) => t.text), faces: s.photos.map((p) => p.faces), analysis: { ...s.state.analysis } };`,
      opened,
    );
    assert.ok(r.ok, JSON.stringify(r));
    assert.ok(r.ok.refused >= 1, 'the face phase tried to start a worker');
    assert.deepEqual(r.ok.toasts, ['Modelos de rosto indisponíveis; seguindo sem eles.']);
    assert.deepEqual(r.ok.faces, [null, null]);
    assert.equal(r.ok.analysis.running, false);
    assert.ok(other.album(opened.id).photos.every((p) => p.faces == null), 'the album file holds no faces');
  } finally {
    await other.close();
  }
});
