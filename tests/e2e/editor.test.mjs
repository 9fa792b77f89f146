// The editor in the real window: D opens it from the album grid; a slider
// moved for real redraws the GPU preview at once and reaches the album file
// in one batched save with an edited thumbnail written; the before, the
// split and its line; a built-in profile and one of the user's; settings
// copied and pasted onto photos marked in the filmstrip; shortcuts typed on
// the focused profile list leave its choice alone.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launch, sleep } from './lib/app.mjs';
import { storedPhoto, until, wordsOf } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { canvasShown, drawn, draws, installProbes, openAnalysed, press, store } from './lib/views.mjs';

let app, id, first; // the first drawing of the active photo
const css = (selector) => app.driver.findElement(By.css(selector));
const text = (selector) => wordsOf(app, selector);
const stored = (photoId) => storedPhoto(app, id, photoId);
const toasts = () => store(app, 'return s.state.toasts.map((t) => t.text)');
const ids = () => store(app, 'return s.visible.map((p) => p.id)');

before(async () => {
  app = await launch();
  const folder = path.join(app.folders.root, 'Ensaio');
  makeShoot(folder, { count: 5 });
  id = await openAnalysed(app, folder);
  await installProbes(app);
});
after(() => app?.close());

test('D opens the editor from the grid; a slider moved redraws at once and is saved after the batch delay with an edited thumbnail', async () => {
  const [firstId, secondId] = await ids();
  await app.waitFor('return !!document.querySelector(".card[data-id=\'" + arguments[0] + "\']")', { args: [secondId], what: 'the grid' });
  await css(`.card[data-id="${secondId}"]`).click();
  await css(`.card[data-id="${firstId}"]`).click();
  assert.equal(await store(app, 'return s.state.activeId'), firstId);
  await app.screenshot('grid');
  await press(app, 'd');
  await app.waitFor('return !!document.querySelector(".editor") && !!document.querySelector(".edit-panel")', { what: 'the editor' });
  assert.equal(await store(app, 'return s.state.view'), 'edit');
  await canvasShown(app);
  first = await drawn(app, 0, () => true, 'of the photo');
  assert.equal(await text('.editor .tag'), 'Sem ajustes');
  assert.equal(await text('.editor .where'), '1 / 5');
  await app.screenshot('editor');

  const active = await store(app, 'return s.state.activeId');
  const input = await css('.slider[data-key="exposure"] input');
  const n = (await draws(app)).length;
  await app.driver.actions().move({ origin: input }).press().move({ origin: input, x: 50 }).move({ origin: input, x: 60 }).release().perform();
  const lighter = await drawn(app, n, (d) => d.luma > first.luma + 15, 'lighter than the photo');
  assert.ok(lighter.luma > first.luma + 15);
  const exposure = await store(app, 'return s.active.edit.exposure');
  assert.ok(exposure > 1 && exposure <= 5, `exposure ${exposure}`);
  assert.equal(await text('.slider[data-key="exposure"] .value'), `+${exposure.toFixed(2)}`);
  assert.equal(await text('.editor .tag'), null, '"Sem ajustes" is gone');

  const saved = await until(() => stored(active).edit?.exposure === exposure && stored(active).editedThumb, 'the edit in the album file');
  assert.ok(fs.existsSync(saved), `edited thumbnail ${saved}`);
  const { calls, inputs } = (await app.inPage('return { calls: window.__calls, inputs: window.__inputs }')).ok;
  const saves = calls.filter((c) => c.cmd === 'updatePhotos');
  assert.equal(saves.length, 1, 'one batched save for the whole movement');
  assert.ok(saves[0].at - inputs.at(-1) >= 395, `sent ${Math.round(saves[0].at - inputs.at(-1))} ms after the last movement`);
  await app.waitFor('return window.__QUORVEL_STORE__.active.editedThumb === arguments[0][0]', { args: [[saved]], what: 'the edited thumbnail in the page' });
  const strip = await css(`.filmstrip .thumb[data-id="${active}"]`);
  assert.ok((await strip.findElement(By.css('img')).getAttribute('src')).includes(path.basename(saved)));
  assert.equal((await strip.findElements(By.css('.mark'))).length, 1, 'the edited photo carries its dot');
  await app.screenshot('editor-exposure');
});

test('held backslash shows the photo as it was; Y splits it, and the line drags', async () => {
  // The slider moved last keeps the focus, and keys pressed on a slider are its own.
  await css('.editor .view-head .name').click();
  let n = (await draws(app)).length;
  await app.driver.actions().keyDown('\\').perform();
  const before = await drawn(app, n, (d) => Math.abs(d.luma - first.luma) < 2, 'of the untouched photo');
  assert.equal(before.w, first.w);
  assert.equal(await text('.editor .tag'), 'Antes');
  await app.driver.actions().keyUp('\\').perform();
  await drawn(app, n, (d) => d.luma > first.luma + 15, 'developed again');

  n = (await draws(app)).length;
  await press(app, 'y');
  await app.waitFor('return !!document.querySelector(".editor .split")', { what: 'the split line' });
  const split = await drawn(
    app,
    n,
    (d) => Math.abs(d.left - first.left) < 2 && d.right > first.right + 15,
    'undeveloped at the left and developed at the right',
  );
  assert.ok(split);
  assert.equal(await text('.editor .split .side.l'), 'Antes');
  assert.equal(await text('.editor .split .side.r'), 'Depois');
  await app.screenshot('editor-split');

  n = (await draws(app)).length;
  const knob = await css('.editor .split .knob');
  const { k, f } = await app.driver.executeScript(`return {
    k: arguments[0].getBoundingClientRect().left + 17,
    f: document.querySelector('.develop-canvas .frame').getBoundingClientRect().left }`, knob);
  // To just past the frame's left edge: the split ends at 0.
  await app.driver.actions().move({ origin: knob }).press().move({ origin: knob, x: Math.round(f - k - 8) }).release().perform();
  await drawn(app, n, (d) => d.left > first.left + 15, 'developed across the whole frame');
  assert.equal(await store(app, 'return s.state.view'), 'edit');
  assert.equal(await app.driver.executeScript('return document.querySelector(".editor .area").classList.contains("zoomed")'), false, 'the drag did not zoom');
  await press(app, 'y');
  await app.waitFor('return !document.querySelector(".editor .split")', { what: 'the split to end' });
});

test('a built-in profile greys the preview and is saved at once; the photo\'s settings become a profile of the user', async () => {
  const active = await store(app, 'return s.state.activeId');
  const n = (await draws(app)).length;
  await css('.chip[data-id="pb"]').click();
  await drawn(app, n, (d) => d.chroma < 1, 'in grey');
  const edit = await until(() => stored(active).edit?.preset === 'pb' && stored(active).edit, 'the profile in the album file', 3000);
  assert.equal(edit.grayscale, true);
  assert.equal(edit.exposure, 0, 'the manual settings gave way to the profile');
  assert.equal(edit.contrast, 25);
  assert.equal(await text('.chip.lit'), 'P&B');
  assert.equal(await text('.editor .badge.preset'), 'Pb');

  await css('.save-current').click();
  const name = await css('.name-input');
  assert.equal(await app.driver.executeScript('return document.activeElement === arguments[0]', name), true);
  await name.sendKeys('  Preto e branco forte ');
  await css('.save-profile').click();
  await app.waitFor('return window.__QUORVEL_STORE__.state.toasts.some((t) => t.text === arguments[0][0])', {
    args: [['Perfil "Preto e branco forte" salvo.']],
    what: 'the saved toast',
  });
  const listed = await app.call('list_presets');
  assert.deepEqual(listed.map((p) => p.name), ['Preto e branco forte']);
  assert.equal(listed[0].edit.grayscale, true);
  assert.equal(listed[0].edit.contrast, 25);
  assert.match(listed[0].id, /^u[0-9a-z]+$/);
  assert.equal(await text(`.chip[data-id="${listed[0].id}"]`), 'Preto e branco forte');
  await app.screenshot('editor-profile');
});

test('settings copied with the keys are pasted onto photos marked in the filmstrip', async () => {
  const [source, , b, c] = await ids();
  assert.equal(await store(app, 'return s.state.activeId'), source);
  await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('c').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await app.waitFor('return window.__QUORVEL_STORE__.state.clipboard != null', { what: 'the copied settings' });
  const thumb = (photoId) => css(`.filmstrip .thumb[data-id="${photoId}"]`);
  await app.driver.actions().keyDown(Key.CONTROL).click(await thumb(b)).click(await thumb(c)).keyUp(Key.CONTROL).perform();
  await app.waitFor('return window.__QUORVEL_STORE__.state.marked.size === 2', { what: 'two photos marked' });
  assert.equal(await store(app, 'return s.state.activeId'), source, 'Ctrl+click marks without moving');
  assert.equal(await text('.edit-panel .scope'), 'Ajustando 2 fotos marcadas · Ctrl+clique na tira para mudar');
  await css('.actions .paste').click();
  assert.ok((await toasts()).includes('Ajustes colados em 2 fotos.'));
  const want = stored(source).edit;
  for (const photoId of [b, c]) {
    const got = await until(() => stored(photoId).editedThumb && stored(photoId).edit, `the pasted settings of ${photoId}`);
    assert.equal(got.grayscale, true);
    assert.equal(got.contrast, want.contrast);
    assert.equal(got.preset, null);
    assert.ok(fs.existsSync(stored(photoId).editedThumb));
  }
  assert.equal(stored(source).edit.preset, 'pb', 'the photo copied from keeps its own');
  await sleep(200);
  await app.screenshot('editor-pasted');
});

test('"Todas as" edits the whole selection automatically, each photo keeping its crop', async () => {
  const selected = await store(app, 'return s.finalSelection.map((p) => p.id)');
  assert.ok(selected.length >= 3, `selection of ${selected.length}`);
  await store(app, 's.setEdit([args[0]], { aspect: 1, preset: null }); await s.flushSaves(); return true', selected[0]);
  assert.equal(await text('.auto-all'), `Todas as ${selected.length}`);
  await css('.profile-select option[value="quente"]').click();
  assert.equal(await css('.profile-select').getAttribute('value'), 'quente');
  // Shortcuts typed while the list has the focus leave its choice alone
  // ("p" would otherwise jump to "P&B").
  await app.driver.executeScript(`document.querySelector('.profile-select').focus()`);
  await press(app, 'p');
  await app.waitFor(
    'const s = window.__QUORVEL_STORE__; return s.targets().every((id) => s.photoById.get(id).user?.pick === 1)',
    { what: 'the pick of P' },
  );
  await press(app, 'u');
  assert.equal(await css('.profile-select').getAttribute('value'), 'quente');
  await css('.auto-all').click();
  const done = `${selected.length} fotos editadas automaticamente.`;
  await app.waitFor('return window.__QUORVEL_STORE__.state.toasts.some((t) => t.text === arguments[0])', { args: [done], timeout: 30000, what: done });
  assert.equal(await store(app, 'return s.state.editing'), false);
  for (const photoId of selected) {
    const edit = await until(() => stored(photoId).edit?.auto && stored(photoId).edit, `the automatic edit of ${photoId}`);
    assert.equal(edit.preset, 'quente');
  }
  assert.equal(stored(selected[0]).edit.aspect, 1, 'the crop stays');
  await app.screenshot('editor-auto');
});

test('a photo without a preview yet, or with an unreadable one, shows plainly; the next photo is drawn and its sliders redraw it', async () => {
  const [a, b, c, d] = await ids();
  await store(app, `s.state.marked = new Set();
    // b as right after import (no preview nor thumbnail yet), c with a preview that cannot be read.
    const pb = s.photoById.get(args[0]), pc = s.photoById.get(args[1]);
    window.__kept = { preview: pb.preview, thumb: pb.thumb };
    pb.preview = null;
    pb.thumb = null;
    pc.preview = pc.preview.replace(/_p\\.jpg$/, '_gone.jpg');
    s.state.activeId = args[2];
    return true`, b, c, d);
  await css('.editor .view-head .name').click();
  await press(app, Key.ARROW_LEFT);
  await app.waitFor('return document.querySelector(".editor .where").textContent === "3 / 5"', { what: 'the photo with an unreadable preview' });
  await app.waitFor('return getComputedStyle(document.querySelector(".editor .develop-canvas")).display === "none" && !!document.querySelector(".editor img.plain")', { what: 'its plain preview' });
  assert.match(await css('.editor img.plain').getAttribute('src'), /_gone\.jpg$/);
  await press(app, Key.ARROW_LEFT);
  await app.waitFor('return document.querySelector(".editor .where").textContent === "2 / 5"', { what: 'the photo without a preview' });
  await app.waitFor('return getComputedStyle(document.querySelector(".editor .develop-canvas")).display === "none"', { what: 'no GPU preview for it' });
  assert.equal(await app.driver.executeScript('return document.querySelectorAll(".editor img.plain").length'), 0);
  await app.screenshot('editor-no-preview');
  await press(app, Key.ARROW_LEFT);
  await app.waitFor('return document.querySelector(".editor .where").textContent === "1 / 5"', { what: 'the first photo' });
  await canvasShown(app);
  let n = (await draws(app)).length;
  const base = await drawn(app, n - 1, () => true, 'of the first photo');
  // The slider still changes the drawing.
  n = (await draws(app)).length;
  const input = await css('.slider[data-key="exposure"] input');
  await app.driver.actions().move({ origin: input }).press().move({ origin: input, x: -120 }).release().perform();
  await drawn(app, n, (dr) => dr.luma < base.luma - 10, 'darker than before');
  assert.deepEqual((await toasts()).filter((t) => t.startsWith('Preview')), []);
  // The analysis writes b's preview: b is drawn.
  n = (await draws(app)).length;
  await store(app, 'Object.assign(s.photoById.get(args[0]), window.__kept); s.state.activeId = args[0]; return true', b);
  await drawn(app, n, () => true, 'of the photo with its preview');
  await canvasShown(app);
  assert.equal(await app.driver.executeScript('return getComputedStyle(document.querySelector(".editor .develop-canvas")).display'), 'flex');
  await store(app, 's.state.activeId = args[0]; return true', a);
});

test('without WebGL2 the editor shows the plain preview and says why; the rest goes on', async () => {
  await app.inPage(`
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
    };
    return true;`);
  await press(app, 'g');
  await press(app, 'd');
  await app.waitFor('return !!document.querySelector(".editor img.plain")', { what: 'the plain preview' });
  assert.ok((await toasts()).includes('Preview de edição indisponível: WebGL2 indisponível'));
  const src = await css('.editor img.plain').getAttribute('src');
  assert.ok(src.endsWith('_p.jpg'), src);
  await css('.editor .area').click();
  assert.equal(await app.driver.executeScript('return document.querySelector(".editor .area").classList.contains("zoomed")'), false);
  await press(app, Key.ARROW_RIGHT);
  await app.waitFor('return document.querySelector(".editor .where").textContent === "2 / 5"', { what: 'the next photo' });
  await css('.slider[data-key="contrast"] .top').click();
  await app.screenshot('editor-no-webgl');
});
