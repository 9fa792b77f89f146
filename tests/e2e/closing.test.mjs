// Saves that fail and the close of the window, in the real window: a mark
// made while the albums folder cannot be written shows a lasting notice and
// reaches the album file once it can; a close while the saves fail keeps
// the window and says so, and so do two closes in quick succession (a double
// click); a page held busy past the old time limit still stores its mark
// before the window goes, and a page that never answers closes on a later
// second ask; a close during an export asks and the window goes once the
// export is done.
// Run with tests/e2e/run.sh.
// e2e-timeout: 420
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { launch, sleep } from './lib/app.mjs';
import { chooseExportFolder, openExport } from './lib/export.mjs';
import { clickWhenThere, store, storedPhoto, textOf, until } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openAnalysed, openFolderAnalysed } from './lib/views.mjs';

let app, folder, id;
let locked = false;

// The albums folder made unwritable: for root (whom file modes do not stop)
// through the immutable attribute, else through the folder's mode.
const asRoot = process.getuid?.() === 0;
function lockAlbums(on) {
  const dir = app.folders.albums;
  if (asRoot) execFileSync('chattr', [on ? '+i' : '-i', dir]);
  else fs.chmodSync(dir, on ? 0o555 : 0o755);
  locked = on;
}

const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
const page = (body, ...args) => store(app, body, ...args);
const activeId = () => page('return s.state.activeId');
const closeWindow = () => execFileSync(process.env.QUORVEL_CLOSE_WINDOW, [String(app.appPids()[0])]);
const appEnded = (ms, what = 'the app to end with its window') => until(() => app.appPids().length === 0, what, ms);

/** Screenshots `name` in the dark theme and again in the light one. */
async function bothThemes(name) {
  await app.screenshot(`${name}-dark`);
  await page(`s.state.theme = 'light'; return true`);
  await app.screenshot(`${name}-light`);
  await page(`s.state.theme = 'dark'; return true`);
}

/** Starts the app again on the album (opened at start), the selection dialog closed. */
async function reopen(changes = {}) {
  if (locked) lockAlbums(false); // left by a test that failed
  await app.restart({ args: [folder], ...changes });
  await app.waitFor(`return window.__QUORVEL_STORE__?.state.album?.id === args[0]`, { args: [id], what: 'the album open' });
  await page('s.closeDialog(); return true');
  // The face models load soon after the start, holding the page for a
  // while: the tests that hold it themselves begin once that is done.
  await page('await s.loadModels().catch(() => {}); return true');
  await app.settle(500);
}

before(async () => {
  app = await launch();
  folder = path.join(app.folders.root, 'Casamento');
  makeShoot(folder, { count: 6 });
  id = await openAnalysed(app, folder);
});

after(async () => {
  if (locked) lockAlbums(false);
  await app?.close();
});

test('a mark made while the albums folder is read-only shows as not saved, and reaches the album file once it is writable', async () => {
  const photo = await activeId();
  assert.equal(storedPhoto(app, id, photo).user?.rating ?? null, null);
  lockAlbums(true);
  await keys('5');
  await app.waitFor(`return !!document.querySelector('.save-status')`, { what: 'the notice of unsaved changes' });
  assert.match(await textOf(app, '.save-status strong'), /^Não foi possível salvar as alterações$/);
  assert.equal(await textOf(app, '.save-status .save-line'), '1 foto não salva · tentando de novo');
  assert.match(await textOf(app, '.save-status .save-error'), /os error/);
  await bothThemes('not-saved');
  assert.equal(storedPhoto(app, id, photo).user?.rating ?? null, null, 'nothing stored while read-only');
  // The notice lasts: the retries fail on, with no new toast.
  await sleep(4000);
  assert.equal(await app.driver.executeScript(`return !!document.querySelector('.save-status')`), true);

  lockAlbums(false);
  await until(() => storedPhoto(app, id, photo).user?.rating === 5, 'the retried mark in the album file', 40000);
  await app.waitFor(`return !document.querySelector('.save-status')`, { what: 'the notice gone' });
  assert.equal(await page('return s.hasUnsaved()'), false);
});

/** Rates the next photo with `key` while the albums folder is read-only; answers its id once the page says it is not saved. */
async function markUnsaved(key) {
  await keys(Key.ARROW_RIGHT);
  const photo = await activeId();
  assert.notEqual(storedPhoto(app, id, photo).user?.rating ?? null, Number(key));
  lockAlbums(true);
  await keys(key);
  await app.waitFor(`return !!document.querySelector('.save-status')`, { what: 'the notice of unsaved changes' });
  return photo;
}

test('closing while the saves fail keeps the window and says so; once writable the mark is stored and the window goes', async () => {
  const photo = await markUnsaved('2');
  closeWindow();
  await app.waitFor(`return !!document.querySelector('.close-dialog[data-phase="failed"]')`, { what: 'the close dialog' });
  assert.equal(await textOf(app, '.close-dialog .modal-title'), 'Não foi possível salvar as alterações');
  assert.equal(await textOf(app, '.close-dialog .close-anyway'), 'Fechar mesmo assim');
  await bothThemes('close-failed');
  await sleep(3000);
  assert.equal(app.appPids().length, 1, 'the window stays while the mark is not stored');
  assert.equal(storedPhoto(app, id, photo).user?.rating ?? null, null);

  lockAlbums(false);
  await appEnded(45000, 'the window to go once the mark is stored');
  assert.equal(storedPhoto(app, id, photo).user?.rating, 2);
});

test('two closes 50 ms apart while the saves fail are one ask: the window stays and says so, and the mark is stored once writable', async () => {
  await reopen();
  const photo = await markUnsaved('3');
  closeWindow();
  await sleep(50);
  closeWindow();
  await app.waitFor(`return !!document.querySelector('.close-dialog[data-phase="failed"]')`, { what: 'the close dialog' });
  await sleep(3000);
  assert.equal(app.appPids().length, 1, 'the window stays while the mark is not stored');
  assert.equal(await app.driver.executeScript(`return !!document.querySelector('.close-dialog[data-phase="failed"]')`), true);
  assert.notEqual(storedPhoto(app, id, photo).user?.rating, 3, 'nothing stored while read-only');

  lockAlbums(false);
  await appEnded(45000, 'the window to go once the mark is stored');
  assert.equal(storedPhoto(app, id, photo).user?.rating, 3);
});

// Holds the page's thread for `ms` from 200 ms on (once WebDriver has its
// answer); answers when the hold begins, in this process's clock.
async function holdPage(ms, before = '') {
  await app.driver.executeScript(`${before}
    setTimeout(() => { const end = Date.now() + ${ms}; while (Date.now() < end); }, 200);
    return true`);
  const held = Date.now() + 200;
  await sleep(400);
  return held;
}

test('a page held busy for 12 s, then a close: the mark is stored before the window goes', async () => {
  await reopen();
  const photo = await activeId();
  assert.notEqual(storedPhoto(app, id, photo).user?.rating, 4);
  // A mark, whose batch waits 400 ms, then the page's thread held for 12 s
  // (longer than the window used to wait) from before the batch is due,
  // and the close meanwhile.
  const held = await holdPage(12000, 'const s = window.__QUORVEL_STORE__; s.setUser([s.state.activeId], { rating: 4 });');
  closeWindow();
  await appEnded(45000);
  assert.ok(Date.now() - held >= 11500, `the window waited for the page (${Date.now() - held} ms)`);
  assert.equal(storedPhoto(app, id, photo).user?.rating, 4);
});

test('a page that does not answer waits over a quick repeat and closes on a later second ask', async () => {
  await reopen();
  // Held for longer than the test waits for an answer (and short enough for
  // the web process to end by itself once the app has gone).
  await holdPage(10000);
  closeWindow();
  await sleep(50);
  closeWindow();
  await sleep(2000);
  assert.equal(app.appPids().length, 1, 'the first ask and its quick repeat wait for the page');
  const asked = Date.now();
  closeWindow();
  await appEnded(10000);
  assert.ok(Date.now() - asked < 10000);
});

test('a close during an export asks: staying keeps the export going; asked again, the window goes once it is done', async () => {
  const big = path.join(app.folders.root, 'Grande');
  const dest = path.join(app.folders.root, 'Entrega');
  const PHOTOS = 8;
  makeShoot(big, { count: PHOTOS, width: 4000, height: 2667 });
  await app.restart({ pickFolder: dest });
  await openFolderAnalysed(app, big, { timeout: 120000 });
  await page('s.closeDialog(); return true');
  // From now on the app's threads but its main one (the window) share one
  // core at the lowest priority, so that an export lasts long enough to be
  // closed over on any machine while the window answers as usual.
  const pid = String(app.appPids()[0]);
  for (const tid of fs.readdirSync(`/proc/${pid}/task`).filter((t) => t !== pid)) {
    // (a thread that has ended meanwhile needs nothing)
    spawnSync('taskset', ['-p', '1', tid], { stdio: 'ignore' });
    spawnSync('renice', ['-n', '19', '-p', tid], { stdio: 'ignore' });
  }
  const exportAll = async () => {
    await openExport(app);
    await clickWhenThere(app, '.export .target[data-target="jpeg"]');
    await clickWhenThere(app, '.export [data-name="set"][data-value="all"]');
    await chooseExportFolder(app);
    const running = await app.driver.executeScript(`document.querySelector('.export .go').click();
      return !!window.__QUORVEL_STORE__.state.exportRun`);
    assert.equal(running, true);
    closeWindow();
    await app.waitFor(`return !!document.querySelector('.close-dialog[data-phase="export"]')`, { what: 'the close dialog' });
    assert.equal(await textOf(app, '.close-dialog .modal-title'), 'Exportação em andamento');
  };
  const complete = () => {
    const files = fs.readdirSync(dest).sort();
    assert.equal(files.length, PHOTOS, files.join());
    for (const f of files) {
      const [w, h] = execFileSync('identify', ['-format', '%w %h', path.join(dest, f)], { encoding: 'utf8' }).split(' ').map(Number);
      assert.deepEqual([w, h], [4000, 2667], f);
    }
  };

  // WebKit's snapshot of the page now and then fails while the machine is
  // busy rendering: a picture taken during the export is tried again, and
  // left out after three tries (a window that went fails the test).
  const shot = async (name) => {
    for (let i = 0; i < 3; i++) {
      try {
        return await app.screenshot(name);
      } catch (e) {
        assert.equal(app.appPids().length, 1, `the window stays while the export runs (${e})`);
        await sleep(500);
      }
    }
    console.log(`# no picture of ${name}`);
  };

  // In the light theme: "Cancelar" keeps the window, and the export dialog
  // comes back with the export going on to its end.
  await page(`s.state.theme = 'light'; return true`);
  await exportAll();
  await shot('close-export-light');
  await clickWhenThere(app, '.close-dialog .stay');
  await app.waitFor(`return !!document.querySelector('.export .done')`, { timeout: 120000, what: 'the export to end in its dialog' });
  assert.equal(app.appPids().length, 1);
  complete();

  // In the dark theme: asked again, the window goes by itself once the export is done.
  await page(`s.state.theme = 'dark'; s.closeDialog(); return true`);
  for (const f of fs.readdirSync(dest)) fs.rmSync(path.join(dest, f));
  await exportAll();
  await shot('close-export-dark');
  assert.equal(app.appPids().length, 1, 'the window stays while the export runs');
  await appEnded(120000, 'the window to go once the export is done');
  complete();
});
