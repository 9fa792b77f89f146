// The compare view in the real window: C shows the active photo's burst
// side by side with its best photo badged, one click zooms every pane on the
// same point, "Só esta" chooses one and rejects the others in the album
// file, marked photos are compared as a batch, and a photo alone leads back
// to the grid.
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
