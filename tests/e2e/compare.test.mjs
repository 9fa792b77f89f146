// The compare view in the real window: C shows the active photo's burst
// side by side with its best photo badged, one click zooms every pane on the
// same point, "Só esta" chooses one and rejects the others in the album
// file, a frame chosen over the burst's best photo stands for the burst in
// the grid and the editor finds it, marked photos are compared as a batch,
// and a photo alone leads back to the grid.
// e2e-timeout: 240
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { launch } from './lib/app.mjs';
import { storedPhoto, until, wordsOf } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openAnalysed, press, store } from './lib/views.mjs';

let app, id, photos, burst;
const text = (selector) => wordsOf(app, selector);
const panes = () => app.driver.executeScript('return [...document.querySelectorAll(".compare .pane")].map((p) => p.dataset.id)');
const stored = (photoId) => storedPhoto(app, id, photoId);

before(async () => {
  app = await launch();
  const folder = path.join(app.folders.root, 'Rajadas');
  // Photos 2 to 4 are one burst of the same scene.
  makeShoot(folder, { count: 6, bursts: [[1, 3]] });
  id = await openAnalysed(app, folder);
  photos = await store(app, 'return s.photos.map((p) => p.id)');
  burst = photos.slice(1, 4);
  assert.deepEqual(await store(app, 'return s.ai.groups.filter((g) => g.length > 1)'), [burst]);
});
after(() => app?.close());

test('C compares the active photo\'s burst, the best one badged', async () => {
  await store(app, 's.state.activeId = args[0]; return true', burst[2]);
  await press(app, 'c');
  await app.waitFor('return document.querySelectorAll(".compare .pane img.plain").length === 3', { what: 'three panes' });
  await app.waitFor('return [...document.querySelectorAll(".compare .pane img.plain")].every((i) => i.complete && i.naturalWidth > 0)', { what: 'their previews' });
  assert.deepEqual(await panes(), burst);
  assert.equal(await text('.compare .view-head .where'), '3 fotos · fotos parecidas · clique para dar zoom no mesmo ponto em todas');
  const best = await store(app, 'return args[0].filter((id) => s.ai.byId[id].isBest)', burst);
  assert.equal(best.length, 1);
  assert.equal(await text(`.compare .pane[data-id="${best[0]}"] .best-badge`), 'Melhor da pilha');
  assert.equal(await text('.compare .pane.active .name'), stored(burst[2]).name);
  await app.screenshot('compare');
});

test('one click zooms every pane on the same point', async () => {
  const image = (await app.driver.findElements(By.css('.compare .pane .image')))[1];
  await app.driver.actions().move({ origin: image, x: -40, y: -30 }).click().perform();
  await app.waitFor('return document.querySelector(".compare .zoom-btn").textContent.trim() === "Zoom 260%"', { what: 'the zoom' });
  await app.waitFor(
    'return [...document.querySelectorAll(".compare .pane img.plain")].every((i) => getComputedStyle(i).transform.startsWith("matrix(2.6"))',
    { what: 'every pane zoomed (0.25 s)' },
  );
  const looks = await app.driver.executeScript(
    'return [...document.querySelectorAll(".compare .pane img.plain")].map((i) => [getComputedStyle(i).transform, i.style.transformOrigin])',
  );
  assert.equal(new Set(looks.map((l) => JSON.stringify(l))).size, 1, JSON.stringify(looks));
  assert.ok(looks[0][0].startsWith('matrix(2.6'), looks[0][0]);
  assert.notEqual(looks[0][1], '50% 50%');
  assert.equal(await store(app, 'return s.state.activeId'), burst[1], 'the pane under the pointer is the active one');
  await app.screenshot('compare-zoomed');
  await app.driver.findElement(By.css('.compare .zoom-btn')).click();
  await app.waitFor('return document.querySelector(".compare .zoom-btn").textContent.trim() === "Ajustar"');
});

test('"Só esta" chooses one photo of the burst and rejects the others in the album file', async () => {
  await app.driver.findElement(By.css(`.compare .pane[data-id="${burst[0]}"] .only`)).click();
  await until(() => burst.every((p, i) => stored(p).user?.pick === (i === 0 ? 1 : -1)), 'the picks in the album file', 5000);
  assert.equal(await text(`.compare .pane[data-id="${burst[0]}"] .choose`), 'Escolhida');
  assert.equal(await text(`.compare .pane[data-id="${burst[1]}"] .choose`), 'Escolher');
});

test('"Só esta" on a frame other than the best: that frame stands for the burst in every grid, and the editor and the loupe find their photo', async () => {
  const best = (await store(app, 'return args[0].filter((id) => s.ai.byId[id].isBest)', burst))[0];
  const chosen = burst.find((p) => p !== best);
  const pane = await app.driver.findElement(By.css(`.compare .pane[data-id="${chosen}"]`));
  await app.driver.actions().move({ origin: pane }).perform();
  await app.driver.findElement(By.css(`.compare .pane[data-id="${chosen}"] .only`)).click();
  await until(() => burst.every((p) => stored(p).user?.pick === (p === chosen ? 1 : -1)), 'the picks in the album file', 5000);
  await press(app, 'g');
  const cards = () => app.driver.executeScript('return [...document.querySelectorAll(".grid-scroll .card")].map((c) => c.dataset.id)');
  await app.waitFor(`return !!document.querySelector('.grid-scroll .card[data-id="${chosen}"] .stack:not(.badge)')`, { what: 'the chosen frame as the card' });
  assert.equal(await text(`.grid-scroll .card[data-id="${chosen}"] .stack`), '+2');
  assert.ok(!(await cards()).includes(best), 'the rejected best photo is folded behind it');
  await app.screenshot('compare-chosen-grid');
  await store(app, 's.state.theme = "light"; return true');
  await app.waitFor('return document.documentElement.dataset.theme === "light"');
  await app.screenshot('compare-chosen-grid-light');
  await store(app, 's.state.theme = "dark"; return true');
  await app.waitFor('return document.documentElement.dataset.theme === "dark"');
  await store(app, 's.state.filter = "selected"; return true');
  await app.waitFor(`return !!document.querySelector('.grid-scroll .card[data-id="${chosen}"]')`, { what: 'the chosen frame under "Selecionadas"' });
  await store(app, 's.state.filter = "all"; return true');
  const place = (id) => store(app, 'return s.visible.findIndex((p) => p.id === args[0]) + 1', id);
  const count = await store(app, 'return s.visible.length');
  await press(app, 'd');
  await app.waitFor('return !!document.querySelector(".editor .where")', { what: 'the editor' });
  assert.equal(await text('.editor .where'), `${await place(chosen)} / ${count}`);
  // A frame folded behind the card is found at the card's place.
  await store(app, 's.state.activeId = args[0]; return true', best);
  await press(app, 'e');
  await app.waitFor('return !!document.querySelector(".loupe .where")', { what: 'the loupe' });
  assert.equal(await text('.loupe .where'), `${await place(chosen)} / ${count}`);
  await press(app, 'c');
  await app.waitFor('return document.querySelectorAll(".compare .pane").length === 3', { what: 'the compare view again' });
});

test('edited photos are drawn through the GPU; each pane keeps its canvas when other photos are compared', async () => {
  const canvases = () => app.driver.executeScript('return [...document.querySelectorAll(".compare .pane .develop-canvas canvas")].map((c) => c.__n ?? null)');
  const drawnPanes = () => app.waitFor(
    `return [...document.querySelectorAll('.compare .pane')].every((p) => { const f = p.querySelector('.develop-canvas .frame'); return f && getComputedStyle(f).opacity === '1' && f.offsetWidth > 0; })`,
    { timeout: 30000, what: 'every pane drawn' },
  );
  await store(app, 's.setEdit(args, { contrast: 30, vibrance: 20 }); s.state.marked = new Set(args.slice(0, 2)); return true', photos[0], photos[4], photos[5], burst[0]);
  await drawnPanes();
  await app.driver.executeScript('document.querySelectorAll(".compare .pane .develop-canvas canvas").forEach((c, i) => (c.__n = i))');
  await store(app, 's.state.marked = new Set(args); return true', photos[5], burst[0]);
  await app.waitFor(`return document.querySelector('.compare .pane').dataset.id === ${JSON.stringify(photos[5])}`, { what: 'the other batch' });
  await drawnPanes();
  assert.deepEqual(await canvases(), [0, 1]);
  await app.screenshot('compare-developed');
  await store(app, 's.setEdit(args, { contrast: 0, vibrance: 0 }); s.state.marked = new Set(); return true', photos[0], photos[4], photos[5], burst[0]);
});

test('marked photos are compared as a batch; a photo alone leads back to the grid', async () => {
  await store(app, 's.toggleMarked(args[0]); s.toggleMarked(args[1]); return true', photos[5], photos[0]);
  await app.waitFor('return document.querySelectorAll(".compare .pane").length === 2', { what: 'the batch' });
  assert.deepEqual(await panes(), [photos[5], photos[0]]);
  assert.equal(await text('.compare .view-head .where'), '2 fotos · seleção em lote · clique para dar zoom no mesmo ponto em todas');
  await app.screenshot('compare-batch');
  await store(app, 's.state.marked = new Set(); s.state.activeId = args[0]; return true', photos[0]);
  await app.waitFor('return !!document.querySelector(".compare .empty")', { what: 'the hint' });
  await app.screenshot('compare-empty');
  await app.driver.findElement(By.css('.compare .back')).click();
  assert.equal(await store(app, 'return s.state.view'), 'grid');
});
