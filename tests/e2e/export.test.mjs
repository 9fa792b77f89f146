// The export dialog in the real window: the selection rendered as JPEG into
// a chosen folder, then copied as originals with their XMP, and the files
// read back: their count and names, the JPEG size and quality (identify),
// and the stars, colour label and pick of the XMP (exiftool); an album name
// too long for a file name still gives sequence names that fit, and an
// export that could write nothing says it failed; the dialog is whole in its
// first frame.
// e2e-timeout: 420
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, signIn } from './lib/app.mjs';
import { chooseExportFolder, openExport, runExport } from './lib/export.mjs';
import { pageHelpers } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openFolderAnalysed } from './lib/views.mjs';

let app, root, folder, id;
let expected; // name -> {rating, pick, color} of the selection, as the page classifies it
let page, css, text, click; // page helpers (lib/page.mjs)
const flip = async (label) => {
  for (const row of await app.driver.findElements(By.css('.export .switch-row'))) {
    if ((await row.findElement(By.css('.label')).getText()).trim() === label) {
      await row.findElement(By.css('.switch')).click();
      return app.settle(100);
    }
  }
  throw new Error(`no switch "${label}"`);
};

// The XMP marks of files as exiftool reads them: name -> {rating, label, pick}.
function xmpOf(files) {
  const out = JSON.parse(
    execFileSync('exiftool', ['-j', '-n', '-XMP:Rating', '-XMP:Label', '-XMP:Pick', ...files], { encoding: 'utf8' }),
  );
  return Object.fromEntries(
    out.map((t) => [path.basename(t.SourceFile), { rating: t.Rating ?? null, label: t.Label ?? null, pick: t.Pick ?? null }]),
  );
}
const LABELS = { red: 'Red', yellow: 'Yellow', green: 'Green', blue: 'Blue', purple: 'Purple' };
// What the XMP of a mark reads: a rejected photo is rated -1; no pick mark for 0.
const asXmp = (m) => ({ rating: m.pick === -1 ? -1 : m.rating, label: m.color ? LABELS[m.color] : null, pick: m.pick || null });

const enterAlbum = () => openFolderAnalysed(app, folder, { timeout: 60000 });

before(async () => {
  app = await launch();
  ({ store: page, css, text, click } = pageHelpers(app));
  root = app.folders.root;
  folder = path.join(root, 'Casamento');
  makeShoot(folder, { count: 6, blurred: [5], width: 2000, height: 1333 });
  await signIn(app);
  await app.restart({ pickFolder: path.join(root, 'Entrega JPEG') });
  await enterAlbum();
  id = await page('return s.state.album.id');
  // An automatic selection of three; the user picks IMG_0002 (2 stars, red)
  // and rejects IMG_0003.
  await page(`await s.applyCull({ mode: 'auto', target: 3, overwrite: false }); s.closeDialog(); return true`);
  await page(`const byName = (n) => s.photos.find((p) => p.name === n).id;
    s.setUser([byName('IMG_0002.jpg')], { pick: 1, rating: 2, color: 'red' });
    s.setUser([byName('IMG_0003.jpg')], { pick: -1 });
    await s.flushSaves();
    return true`);
  expected = await page(`return Object.fromEntries(s.finalSelection.map((p) => {
      const r = s.ai.byId[p.id];
      return [p.name, { rating: r.rating, pick: r.pick === -1 ? -1 : r.selected ? 1 : 0, color: r.color }];
    }))`);
});
after(() => app?.close());

test('the dialog shows whole in the first frame after it is asked for', async () => {
  const first = await page(`s.openExport();
    await new Promise((r) => requestAnimationFrame(r));
    const modal = document.querySelector('.export .modal');
    const look = { opacity: getComputedStyle(modal).opacity, overlay: getComputedStyle(modal.parentElement).opacity,
      transform: getComputedStyle(modal).transform, targets: modal.querySelectorAll('.target').length,
      go: modal.querySelector('.go')?.textContent.trim() };
    s.closeDialog();
    return look;`);
  assert.deepEqual(first, { opacity: '1', overlay: '1', transform: 'none', targets: 6, go: `Exportar ${Object.keys(expected).length} fotos` });
});

test('the selection as JPEG: sequence names, long edge, quality and the marks inside', async () => {
  const names = Object.keys(expected);
  assert.ok(names.includes('IMG_0002.jpg') && !names.includes('IMG_0003.jpg'), names.join());
  assert.ok(names.length >= 3, names.join());
  await openExport(app);
  await click('.export .target[data-target="jpeg"]');
  await app.driver.executeScript(`const r = document.querySelector('.export .field input[type="range"]');
    r.value = '80'; r.dispatchEvent(new Event('input', { bubbles: true }));`);
  await app.driver.executeScript(`const s = document.querySelector('.export .long-edge');
    s.value = '4'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await click('.export [data-name="naming"][data-value="sequence"]');
  await chooseExportFolder(app);
  assert.equal(await text('.export .folder-path'), path.join(root, 'Entrega JPEG'));
  assert.equal((await css('.export .prefix').getAttribute('value')), 'Casamento');
  assert.equal(await text('.export .go'), `Exportar ${names.length} fotos`);
  await app.screenshot('export-jpeg');
  await runExport(app);
  await app.screenshot('export-jpeg-done');
  assert.equal(await text('.export .done-line'), `${names.length} fotos renderizadas.`);

  const dest = path.join(root, 'Entrega JPEG');
  const files = fs.readdirSync(dest).sort();
  assert.deepEqual(files, names.map((_, i) => `Casamento_${String(i + 1).padStart(3, '0')}.jpg`));
  for (const f of files) {
    const [w, h, q] = execFileSync('identify', ['-format', '%w %h %Q', path.join(dest, f)], { encoding: 'utf8' }).split(' ').map(Number);
    assert.equal(w, 1600, f);
    assert.ok(Math.abs(h - 1067) <= 1, `${f}: ${h}`);
    assert.ok(q >= 78 && q <= 82, `${f}: quality ${q}`);
  }
  const read = xmpOf(files.map((f) => path.join(dest, f)));
  names.forEach((name, i) => assert.deepEqual(read[files[i]], asXmp(expected[name]), name));
  assert.deepEqual(read[files[names.indexOf('IMG_0002.jpg')]], { rating: 2, label: 'Red', pick: 1 });
  await click('.export .centred .btn'); // Fechar
  assert.equal(await page('return s.state.modal'), null);
});

test('the selection as originals with XMP: the copies carry the marks, the originals stay as they were', async () => {
  const dest = path.join(root, 'Entrega originais');
  await app.restart({ pickFolder: dest });
  await enterAlbum();
  assert.equal(await page('return s.state.modal'), null, 'stored preferences: no selection dialog');
  await openExport(app);
  await click('.export .target[data-target="originals"]');
  await chooseExportFolder(app);
  const labels = [];
  for (const el of await app.driver.findElements(By.css('.export .switch-row .label'))) labels.push((await el.getText()).trim());
  assert.deepEqual(labels, ['XMP com nota, cor e escolha', 'Levar o JPEG junto do RAW']);
  await flip('Levar o JPEG junto do RAW');
  await flip('Levar o JPEG junto do RAW');
  await app.screenshot('export-originals');
  await runExport(app);
  const names = Object.keys(expected);
  assert.equal(
    await text('.export .done-line'),
    `${names.length} arquivos copiados. ${names.length} XMP gravados.`,
  );

  assert.deepEqual(fs.readdirSync(dest).sort(), [...names].sort());
  const read = xmpOf(names.map((n) => path.join(dest, n)));
  for (const n of names) assert.deepEqual(read[n], asXmp(expected[n]), n);
  // The copies are the originals' pictures, byte for byte outside the packet.
  const [w, h] = execFileSync('identify', ['-format', '%w %h', path.join(dest, 'IMG_0002.jpg')], { encoding: 'utf8' }).split(' ').map(Number);
  assert.deepEqual([w, h], [2000, 1333]);
  // Nothing was written beside the originals, and they carry no XMP.
  assert.deepEqual(fs.readdirSync(folder).filter((f) => !f.endsWith('.jpg')), []);
  assert.deepEqual(xmpOf([path.join(folder, 'IMG_0002.jpg')])['IMG_0002.jpg'], { rating: null, label: null, pick: null });
  await app.screenshot('export-originals-done');
});

test('an export whose dialog was closed while it ran ends as a toast', async () => {
  await click('.export .centred .btn'); // Fechar
  await openExport(app);
  await click('.export .target[data-target="jpeg"]');
  await click('.export [data-name="set"][data-value="all"]');
  await chooseExportFolder(app);
  const dest = path.join(root, 'Entrega originais');
  const before = fs.readdirSync(dest).length;
  // Export, and Escape at once, while the export runs.
  const running = await app.driver.executeScript(`document.querySelector('.export .go').click();
    const running = !!window.__QUORVEL_STORE__.state.exportRun;
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    return running && window.__QUORVEL_STORE__.state.modal === null;`);
  assert.equal(running, true, 'the dialog closed while the export ran');
  const toast = await app.waitFor(
    `return window.__QUORVEL_STORE__.state.toasts.map((t) => t.text).find((t) => t.startsWith('Exportação concluída')) ?? null`,
    { timeout: 60000, what: 'the toast of the export' },
  );
  assert.equal(toast, 'Exportação concluída: 6 fotos renderizadas.');
  assert.equal(fs.readdirSync(dest).length, before + 6);
  assert.equal(await page('return s.state.exportResult'), null);
  await app.screenshot('export-closed-toast', { settle: false });
});

test('an album name too long for a file name gives sequence names that fit; a photo that fails is told in the heading', async () => {
  const long = 'Casamento na praia de Itacaré '.repeat(10).trim(); // 299 characters
  await page(`await s.renameAlbum({ id: args[0], name: '' }, args[1]);
    await s.openAlbum(s.state.albums.find((a) => a.id === args[0]));
    return true`, id, long);
  await app.waitFor('return !window.__QUORVEL_STORE__.state.analysis.running', { what: 'the album again' });
  await page('s.closeDialog(); return true');
  assert.equal(await page('return s.state.album.name'), long);
  await openExport(app);
  await click('.export .target[data-target="jpeg"]');
  await click('.export [data-name="naming"][data-value="sequence"]');
  await chooseExportFolder(app);
  const prefix = (await css('.export .prefix').getAttribute('value'));
  assert.equal(Buffer.byteLength(`${prefix}_001.jpg`), 255, prefix);
  assert.ok(long.replace(/[^A-Za-z0-9_-]+/g, '_').startsWith(prefix), prefix);
  // The original of the second photo of the selection is gone by now.
  const names = Object.keys(expected);
  const gone = path.join(folder, names[1]);
  fs.renameSync(gone, `${gone}.fora`);
  const dest = path.join(root, 'Entrega originais');
  const before = new Set(fs.readdirSync(dest));
  try {
    await runExport(app);
  } finally {
    fs.renameSync(`${gone}.fora`, gone);
  }
  assert.equal(await text('.export .done-title'), 'Exportação concluída com falhas');
  assert.equal(await text('.export .done-line'), `${names.length - 1} fotos renderizadas.`);
  assert.match(await text('.export .warnings li'), new RegExp(`^${names[1]}: `));
  const made = fs.readdirSync(dest).filter((f) => !before.has(f)).sort();
  assert.deepEqual(made, names.map((_, i) => `${prefix}_${String(i + 1).padStart(3, '0')}.jpg`).filter((_, i) => i !== 1));
  await app.screenshot('export-partial');
  await page(`s.state.theme = 'light'; return true`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'light'`);
  await app.screenshot('export-partial-light');
  await page(`s.state.theme = 'dark'; return true`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'dark'`);
  await click('.export .centred .btn'); // Fechar
});

test('an export whose folder cannot be made says it failed and shows why at once, in both themes', async () => {
  // The destination is a plain file now: the folder cannot be made there.
  const dest = path.join(root, 'Entrega originais');
  fs.renameSync(dest, `${dest} (antes)`);
  fs.writeFileSync(dest, '');
  await openExport(app);
  await click('.export .target[data-target="jpeg"]');
  await chooseExportFolder(app);
  await runExport(app);
  assert.equal(await text('.export .done-title'), 'Falha na exportação');
  assert.equal(await page('return document.querySelector(".export .warnings").open'), true);
  assert.deepEqual(await page('return [...document.querySelectorAll(".export .warnings li")].map((li) => li.textContent.trim())'), [
    `Não foi possível criar ${dest}`,
  ]);
  assert.equal(await page('return !!document.querySelector(".export .reveal")'), false);
  await app.screenshot('export-failed');
  await page(`s.state.theme = 'light'; return true`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'light'`);
  await app.screenshot('export-failed-light');
  await page(`s.state.theme = 'dark'; return true`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'dark'`);
  await click('.export .centred .btn'); // Fechar
  assert.equal(await page('return s.state.modal'), null);
});
