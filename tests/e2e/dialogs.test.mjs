// The selection-preferences dialog in the real window: it opens by itself
// for an album without preferences, shows live counts, and only "Iniciar
// seleção" stores the preferences in the album file; the marks page and the
// ways out drop what was changed.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launch, signIn } from './lib/app.mjs';
import { pageHelpers, until } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openFolderAnalysed } from './lib/views.mjs';

let app, folder, id;
let page, css, text, click; // page helpers (lib/page.mjs)
const buttonText = async (label) => {
  for (const b of await app.driver.findElements(By.css('.cull .btn'))) if ((await b.getAttribute('textContent')).trim() === label) return b;
  throw new Error(`no button "${label}"`);
};
const preview = async () => {
  const shown = (await text('.cull .preview')).replace(/\s+/g, ' ');
  const m = shown.match(/(\d+) selecionadas · (\d+) destaques · (\d+) parecidas · (\d+) desfocadas · (\d+) olhos fechados/);
  assert.ok(m, shown);
  return m.slice(1).map(Number);
};

before(async () => {
  app = await launch();
  ({ store: page, css, text, click } = pageHelpers(app));
  folder = path.join(app.folders.root, 'Casamento');
  // A burst of four (photos 3 to 6) and one photo out of focus.
  makeShoot(folder, { count: 12, bursts: [[3, 4]], blurred: [9] });
  await signIn(app);
  // Faces are left out: these photos have none and the models are not needed.
  await openFolderAnalysed(app, folder, { timeout: 60000 });
  id = await page('return s.state.album.id');
});
after(() => app?.close());

test('an album without preferences opens the dialog, and its counts follow every change', async () => {
  await app.waitFor('return !!document.querySelector(".cull")', { what: 'the selection dialog' });
  assert.equal(await page('return s.state.modal'), 'cull');
  assert.equal(app.album(id).cull, null);
  // The defaults: custom selection, stacks of similar photos, blur and eyes.
  const [selected, , similar, blurred] = await preview();
  assert.equal(similar, 3, 'the burst of four is one stack: three similar photos');
  assert.equal(blurred, 1);
  assert.equal(selected, 8, 'every sharp photo but the burst\'s three');
  await app.screenshot('cull-custom');
  // Where the window paints on the CPU (as here, with Mesa's software GL,
  // unless the variable was set to 0 by hand) the window behind is dimmed,
  // not blurred, and the dialog shows without an entrance.
  const cpu = process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING !== '0';
  assert.deepEqual(
    await app.driver.executeScript(`const o = getComputedStyle(document.querySelector('.overlay'));
      return [o.backdropFilter || o.webkitBackdropFilter, o.animationName, getComputedStyle(document.querySelector('.overlay .modal')).animationName];`),
    cpu ? ['none', 'none', 'none'] : ['blur(6px)', 'fade', 'pop'],
  );
  // Behind the dialog the grid shows the preferences in force: eight chosen.
  assert.equal(await app.driver.executeScript('return document.querySelectorAll(".card .batch.chosen").length'), 8);

  await click('.cull .criterion[data-key="duplicates"] .tune');
  await click('.cull .criterion[data-key="blur"] .tune');
  await app.screenshot('cull-custom-panels');
  await click('.cull .criterion[data-key="duplicates"] .switch');
  const unstacked = await preview();
  assert.equal(unstacked[0], 11, 'the burst joins the selection');
  assert.equal(unstacked[2], 0);

  await click('.cull [data-mode="auto"]');
  assert.equal(await css('.cull .target').getAttribute('value'), '4', '30 % of 12');
  assert.equal(await text('.cull .of'), 'de 12 fotos (33%)');
  (await app.driver.findElements(By.css('.cull .share')))[3].click();
  await app.settle(100);
  assert.equal((await preview())[0], 6);
  await app.screenshot('cull-auto');
  assert.equal(app.album(id).cull, null, 'nothing stored while editing');
});

test('the marks page edits the working copy; "Iniciar seleção" stores it and the selection follows', async () => {
  await click('.cull .marks-button');
  assert.equal(await text('.cull .modal-title'), 'Estrelas e cores');
  await click('.cull .mark-row[data-key="rest"] .swatch[data-color="green"]');
  // Three stars for the rest, and the highlights' five cleared by a second click on the fifth.
  (await app.driver.findElements(By.css('.cull .mark-row[data-key="rest"] .star')))[2].click();
  (await app.driver.findElements(By.css('.cull .mark-row[data-key="highlights"] .star')))[4].click();
  await app.settle(100);
  await app.screenshot('cull-marks');
  await (await buttonText('Concluir')).click();
  await app.settle(100);
  await (await buttonText('Iniciar seleção')).click();
  await app.waitFor('return window.__QUORVEL_STORE__.state.modal === null', { what: 'the dialog to close' });

  const stored = await until(() => app.album(id).cull, 'the preferences in the album file');
  assert.equal(stored.mode, 'auto');
  assert.equal(stored.target, 6);
  assert.deepEqual(stored.marks.rest, { stars: 3, color: 'green' });
  assert.deepEqual(stored.marks.highlights, { stars: 0, color: 'blue' });
  // The grid follows: six cards drawn as chosen (eight under the defaults
  // before), the chip's count, and the "Selecionadas" filter.
  await app.waitFor('return document.querySelectorAll(".card .batch.chosen").length === 6', { what: 'six chosen cards' });
  assert.equal(await text('.chip[data-filter="selected"] .count'), '6');
  await click('.chip[data-filter="selected"]');
  await app.waitFor('return document.querySelectorAll(".grid-scroll .card").length === 6', { what: 'the selected photos alone' });
  await app.screenshot('after-apply-selected');
  await click('.chip[data-filter="all"]');
  assert.equal(await page('return s.finalSelection.length'), 6);
  assert.equal(await page('return s.ai.counts.selected'), 6);
  const toasts = await page('return s.state.toasts.map((t) => t.text)');
  assert.ok(toasts.includes('Seleção refeita: 6 fotos escolhidas.'), toasts.join(' | '));
  // Photos outside the selection get the colour of "Demais fotos".
  const colours = await page('return s.photos.map((p) => s.ai.byId[p.id]).filter((r) => !r.selected && !r.blurry && !r.duplicate).map((r) => r.color)');
  assert.ok(colours.length > 0 && colours.every((c) => c === 'green'), colours.join());
  await app.screenshot('after-apply');
});

test('"Cancelar", the backdrop and Escape leave the stored preferences as they were', async () => {
  const before = app.album(id);
  for (const leave of ['cancel', 'backdrop', 'escape']) {
    await page('s.openCull(); return true');
    await app.waitFor('return !!document.querySelector(".cull")');
    assert.equal(await css('.cull .target').getAttribute('value'), '6', 'the working copy starts from what is in force');
    await click('.cull [data-mode="custom"]');
    await click('.cull .marks-button');
    await (await buttonText('Restaurar padrão')).click();
    await (await buttonText('Concluir')).click();
    if (leave === 'cancel') await (await buttonText('Cancelar')).click();
    else if (leave === 'escape') await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    else {
      const overlay = await css('.overlay');
      // A press and release on the backdrop, beside the dialog.
      await app.driver.actions().move({ origin: overlay, x: -680, y: 0 }).press().release().perform();
    }
    await app.waitFor('return window.__QUORVEL_STORE__.state.modal === null', { what: `the dialog to close (${leave})` });
  }
  const after = app.album(id);
  assert.equal(after.updatedAt, before.updatedAt, 'the album file was not written again');
  assert.deepEqual(after.cull, before.cull);
  assert.equal((await page('return s.state.cull')).mode, 'auto');
});
