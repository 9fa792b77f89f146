// The hand-over to an installed editor after an export, in the real window:
// a build of the app whose editors live below build/e2e-editors/Applications
// and are started through build/e2e-editors/launcher, which here records its
// arguments. Photoshop is handed the first 60 of 61 rendered files with a
// warning; Lightroom Classic the destination folder only.
// e2e-bin: quorvel-e2e-editors
// e2e-timeout: 360
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { BIN, launch, signIn } from './lib/app.mjs';
import { chooseExportFolder, openExport, runExport } from './lib/export.mjs';
import { pageHelpers, until } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openFolderAnalysed } from './lib/views.mjs';

// The tree this build looks at (its two build settings, tests/e2e/editors.cmake).
const TREE = path.dirname(BIN);
const APPS = path.join(TREE, 'Applications');
const LAUNCHER = path.join(TREE, 'launcher');
const CALLS = path.join(TREE, 'launcher-calls.txt');
const PHOTOSHOP = path.join(APPS, 'Adobe Photoshop 2025', 'Adobe Photoshop 2025.app');
const CLASSIC = path.join(APPS, 'Adobe Lightroom Classic', 'Adobe Lightroom Classic.app');

let app, root, folder;
let page, css, text, click; // page helpers (lib/page.mjs)
const calls = () =>
  fs.existsSync(CALLS)
    ? fs.readFileSync(CALLS, 'utf8').split('--\n').filter(Boolean).map((c) => c.split('\n').slice(0, -1))
    : [];
function installEditors() {
  fs.rmSync(APPS, { recursive: true, force: true });
  fs.rmSync(CALLS, { force: true });
  for (const bundle of [PHOTOSHOP, CLASSIC, path.join(APPS, 'Adobe Photoshop 2025', 'Adobe Photoshop 2025 Uninstaller.app')]) {
    fs.mkdirSync(path.join(bundle, 'Contents', 'MacOS'), { recursive: true });
  }
  // Records each hand-over: one argument a line, then a line "--".
  fs.writeFileSync(LAUNCHER, `#!/bin/sh\n{ for a in "$@"; do printf '%s\\n' "$a"; done; echo --; } >> '${CALLS}'\n`, { mode: 0o755 });
}

const openWithEditors = () => openExport(app, { ready: '.export .targets .installed', what: 'the editors found' });

before(async () => {
  installEditors();
  app = await launch();
  ({ store: page, css, text, click } = pageHelpers(app));
  root = app.folders.root;
  folder = path.join(root, 'Formatura');
  makeShoot(folder, { count: 61, step: 3_600_000 });
  await signIn(app);
  await app.restart({ pickFolder: path.join(root, 'Para o Photoshop') });
  await openFolderAnalysed(app, folder, { timeout: 120000 });
  await page(`await s.applyCull({ mode: 'custom' }); s.closeDialog(); return true`);
});
after(() => {
  app?.close();
  fs.rmSync(APPS, { recursive: true, force: true });
  fs.rmSync(LAUNCHER, { force: true });
  fs.rmSync(CALLS, { force: true });
});

test('the editors found are marked, and Photoshop gets the first 60 of 61 rendered files', async () => {
  await openWithEditors();
  const installed = await app.driver.executeScript(
    'return [...document.querySelectorAll(".export .target .installed")].map((i) => i.parentElement.dataset.target)',
  );
  assert.deepEqual(installed, ['lightroom-classic', 'photoshop']);
  await click('.export .target[data-target="lightroom"]');
  assert.equal(await text('.export .missing'), 'Lightroom não foi encontrado neste computador; os arquivos ficam prontos para importar.');
  await click('.export .target[data-target="photoshop"]');
  assert.equal(await text('.export .open-when-done .label'), 'Abrir no Photoshop ao terminar');
  await click('.export [data-name="set"][data-value="all"]');
  await chooseExportFolder(app);
  await app.screenshot('export-photoshop');
  // the toasts said, kept: a loaded machine can let one go before it is read
  await page(`window.__said = []; const toast = s.toast; s.toast = (t, ...rest) => (window.__said.push(t), toast(t, ...rest)); return true`);
  await runExport(app);
  await app.screenshot('export-photoshop-done');

  const handed = await until(() => calls()[0], 'the hand-over');
  const dest = path.join(root, 'Para o Photoshop');
  const written = fs.readdirSync(dest).sort().map((f) => path.join(dest, f));
  assert.equal(written.length, 61);
  assert.deepEqual(handed, ['-a', PHOTOSHOP, ...written.slice(0, 60)]);
  const said = await page('return window.__said');
  assert.ok(said.includes('Abrindo as 60 primeiras no Photoshop.'), said.join(' | '));
  assert.equal(await text('.export .hand-over'), 'Abrir no Photoshop');
  await click('.export .hand-over');
  await until(() => calls().length === 2, 'the second hand-over');
  assert.deepEqual(calls()[1], handed);
  await click('.export .centred .btn');
});

test('Lightroom Classic gets the destination folder of a copying export', async () => {
  const dest = path.join(root, 'Para o Classic');
  await app.restart({ pickFolder: dest });
  await page('s.state.faceAnalysis = false; return true');
  await page('await s.openFolder(args[0]); return true', folder);
  await openWithEditors();
  assert.equal(await app.driver.executeScript('return document.querySelector(".export .target.chosen").dataset.target'), 'photoshop');
  await click('.export .target[data-target="lightroom-classic"]');
  await chooseExportFolder(app);
  await app.screenshot('export-classic');
  await runExport(app);
  const selected = await page('return s.finalSelection.length');
  assert.equal(fs.readdirSync(dest).length, selected);
  const handed = await until(() => calls()[2], 'the hand-over');
  assert.deepEqual(handed, ['-a', CLASSIC, dest]);
});
