// The loupe in the real window: Enter opens it over the open album, the
// photo's faces (written into the album file) are boxed with their eyes'
// state where the photo shows them, F and Z switch the boxes and the zoom,
// the arrows step through the photos, the marks reach the album file, and a
// photo with develop settings is drawn through the GPU preview.
// e2e-timeout: 240
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launch } from './lib/app.mjs';
import { storedPhoto, until } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { canvasShown, drawn, draws, installProbes, openAnalysed, press, store } from './lib/views.mjs';

let app, id, photos;
const FACES = [
  { x: 0.12, y: 0.18, w: 0.2, h: 0.28, score: 0.95, leftEar: 0.31, rightEar: 0.29, sharpness: 40, descriptor: [], landmarks: [] },
  { x: 0.6, y: 0.3, w: 0.15, h: 0.22, score: 0.9, leftEar: 0.12, rightEar: 0.1, sharpness: 35, descriptor: [], landmarks: [] },
];
const css = (selector) => app.driver.findElement(By.css(selector));
const rects = (selector) =>
  app.driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].map((e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, text: e.textContent.trim(), closed: e.classList.contains("closed") }; })',
    selector,
  );
const stored = (photoId) => storedPhoto(app, id, photoId);

before(async () => {
  app = await launch();
  const folder = path.join(app.folders.root, 'Retratos');
  makeShoot(folder, { count: 4 });
  id = await openAnalysed(app, folder);
  photos = await store(app, 'return s.visible.map((p) => p.id)');
  // Faces as the face phase would store them, then the album opened again.
  await app.call('update_photos', { id, patches: [{ id: photos[0], faces: FACES }] });
  await store(app, 'await s.openAlbum(s.state.albums.find((a) => a.id === args[0])); s.closeDialog(); return true', id);
  await app.waitFor('return window.__QUORVEL_STORE__.photoById.get(arguments[0][0])?.faces?.length === 2', { args: [[photos[0]]] });
});
after(() => app?.close());

test('Enter opens the loupe with the faces boxed where the photo shows them, eyes open or closed', async () => {
  await press(app, Key.ENTER);
  await app.waitFor('return !!document.querySelector(".loupe .image-box img.preview.loaded")', { what: 'the loupe with its preview' });
  assert.equal(await store(app, 'return s.state.view'), 'loupe');
  const [box] = await rects('.loupe .image-box');
  assert.ok(Math.abs(box.w / box.h - 1.5) < 0.01, `the box has the photo's aspect: ${box.w} x ${box.h}`);
  const faces = await rects('.loupe .face');
  assert.deepEqual(faces.map((f) => [f.text, f.closed]), [['olhos abertos', false], ['olhos fechados', true]]);
  FACES.forEach((f, i) => {
    assert.ok(Math.abs((faces[i].x - box.x) / box.w - f.x) < 0.01, `face ${i} left`);
    assert.ok(Math.abs((faces[i].y - box.y) / box.h - f.y) < 0.01, `face ${i} top`);
    assert.ok(Math.abs(faces[i].w / box.w - f.w) < 0.01, `face ${i} width`);
  });
  assert.equal(await app.driver.executeScript('return document.querySelector(".loupe .where").textContent'), '1 / 4');
  await app.screenshot('loupe');
});

test('F switches the boxes, Z zooms without them, the arrows step on and end the zoom', async () => {
  await press(app, 'f');
  assert.equal((await rects('.loupe .face')).length, 0);
  await press(app, 'f');
  assert.equal((await rects('.loupe .face')).length, 2);
  await press(app, 'z');
  await app.waitFor('return getComputedStyle(document.querySelector(".loupe .image-box")).transform.startsWith("matrix(2.6")', { what: 'the zoom' });
  assert.equal((await rects('.loupe .face')).length, 0, 'no boxes while zoomed');
  await app.screenshot('loupe-zoomed');
  await press(app, Key.ARROW_RIGHT);
  await app.waitFor('return document.querySelector(".loupe .where").textContent === "2 / 4"', { what: 'the next photo' });
  assert.equal(await store(app, 'return s.state.activeId'), photos[1]);
  await app.waitFor('return getComputedStyle(document.querySelector(".loupe .image-box")).transform === "none"', { what: 'the zoom to end' });
  const active = await app.driver.executeScript('return document.querySelector(".loupe .filmstrip .thumb.active").dataset.id');
  assert.equal(active, photos[1]);
});

test('"Escolher" and "Rejeitar" mark the photo and reach the album file', async () => {
  await css('.loupe .choose').click();
  await app.waitFor('return document.querySelector(".loupe .choose").textContent.trim() === "Escolhida"', { what: '"Escolhida"' });
  await css('.loupe .reject').click();
  await until(() => stored(photos[1]).user?.pick === -1, 'the rejection in the album file', 5000);
  assert.equal(await app.driver.executeScript('return document.querySelector(".loupe .reject").classList.contains("on")'), true);
});

test('a photo with develop settings is drawn through the GPU preview', async () => {
  await store(app, 's.setEdit([args[0]], { contrast: 40, vibrance: 30 }); return true', photos[1]);
  await canvasShown(app);
  assert.equal((await rects('.loupe .image-box')).length, 0);
  await app.screenshot('loupe-developed');
  await press(app, Key.ARROW_LEFT);
  await app.waitFor('return !!document.querySelector(".loupe .image-box")', { what: 'the plain photo again' });
  assert.equal((await rects('.loupe .face')).length, 2);
});

test('one canvas draws the edited photos one after the other; an edited photo without a preview yet shows plainly between them', async () => {
  await installProbes(app);
  await store(app, `s.setEdit([args[1], args[2], args[3]], { contrast: 40, vibrance: 30 });
    // photos[2] as right after import: no preview nor thumbnail yet.
    const p = s.photoById.get(args[2]);
    window.__kept = { preview: p.preview, thumb: p.thumb };
    p.preview = null;
    p.thumb = null;
    s.state.activeId = args[1];
    return true`, ...photos);
  await canvasShown(app);
  await app.inPage('document.querySelector(".loupe .develop-canvas canvas").__first = true; return true');
  const n = (await draws(app)).length;
  await press(app, Key.ARROW_RIGHT);
  await app.waitFor('return document.querySelector(".loupe .where").textContent === "3 / 4"', { what: 'the photo without a preview' });
  await app.waitFor('return !!document.querySelector(".loupe .image-box") && getComputedStyle(document.querySelector(".loupe .develop-canvas")).display === "none"', { what: 'the plain photo' });
  await press(app, Key.ARROW_RIGHT);
  await app.waitFor('return document.querySelector(".loupe .where").textContent === "4 / 4"', { what: 'the last photo' });
  await canvasShown(app);
  await drawn(app, n, () => true, 'of the last photo');
  assert.equal(await app.inPage('return document.querySelectorAll(".loupe .develop-canvas canvas").length === 1 && document.querySelector(".loupe .develop-canvas canvas").__first === true').then((r) => r.ok), true, 'the same canvas');
  assert.deepEqual(await store(app, 'return s.state.toasts.map((t) => t.text)'), []);
  await app.screenshot('loupe-developed-next');
  // Its preview arrives (the analysis wrote it): the photo is drawn.
  const m = (await draws(app)).length;
  await store(app, 'Object.assign(s.photoById.get(args[0]), window.__kept); s.state.activeId = args[0]; return true', photos[2]);
  await drawn(app, m, () => true, 'of the photo with its preview');
  await app.waitFor('return !document.querySelector(".loupe .image-box")', { what: 'the GPU preview of that photo' });
});
