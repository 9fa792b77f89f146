// The album screens and the sidebar in the real window: a folder imported
// through the app's own folder dialog, its analysis followed to the end, every
// photo in the grid, a mark key and a spray stroke stored in the album file,
// the sidebar's facts, histogram and face crops, and the sort order kept across
// a restart. Run with tests/e2e/run.sh.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { albumId, launch, removeTree, signIn, sleep, tempFolders } from './lib/app.mjs';
import { clickWhenThere, wordsOf } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { ALBUM_FONTS } from '../../web/src/app/fonts.js';

const COUNT = 30;
// Photos 10 to 12 are one burst: two of them fold behind the best.
const BURST = [10, 3];

let app;
let folder;
let id;

const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const click = (selector) => clickWhenThere(app, selector);
const text = (selector) => wordsOf(app, selector);
const store = (expr) => js(`const s = window.__QUORVEL_STORE__; return ${expr};`);
const builtIds = () => js(`return [...document.querySelectorAll('.grid-scroll .card')].map((c) => c.dataset.id)`);
const visibleIds = () => store(`s.visible.map((p) => p.id)`);
/** Scrolls the grid and waits until it has built the rows for the new place. */
const scrollGrid = async (top) => {
  const at = await js(`const g = document.querySelector('.grid-scroll'); g.scrollTop = arguments[0]; return g.scrollTop`, top);
  await app.settle(50);
  return at;
};
const closeDialog = async () => {
  if (await js(`return !!document.querySelector('.overlay')`)) {
    await keys(Key.ESCAPE);
    await app.waitFor(`return !document.querySelector('.overlay')`, { what: 'the dialog closed' });
  }
};

let folders;
before(async () => {
  folders = tempFolders();
  folder = path.join(folders.root, 'Casamento');
  makeShoot(folder, { count: COUNT, bursts: [BURST], blurred: [5, 20], width: 1800, height: 1200 });
  id = albumId(folder);
  app = await launch({ folders, pickFolder: folder });
  await signIn(app);
  await app.waitFor(`return !!document.querySelector('.home')`, { what: 'the home view' });
});

after(async () => {
  await app?.close();
  if (folders) removeTree(folders.root);
});

test('the home view before any album: the import button, the new-album tile and how to begin', async () => {
  assert.equal(await text('.home h1'), 'Seus álbuns');
  assert.equal(await text('.home .import'), 'Importar pasta');
  assert.match(await text('.home .empty'), /^Nenhum álbum ainda\./);
  await app.screenshot('home-empty');
});

test('a folder imported through the folder dialog is analysed to its end, with the progress shown', async () => {
  // What the analysis card and the header say at each change of the page
  // (a mutation observer sees every update, however busy the page is).
  await js(`window.__seen = [];
    const sample = () => {
      const card = document.querySelector('.sidebar .analysis');
      if (!card) return;
      const s = window.__QUORVEL_STORE__.state.analysis;
      window.__seen.push({
        status: card.querySelector('.status')?.textContent.trim(),
        big: card.querySelector('.big')?.textContent.trim(),
        bar: card.querySelector('.progress-fill')?.style.width ?? null,
        of: card.querySelector('.of')?.textContent.trim(),
        head: document.querySelector('.album-head .status')?.textContent.trim(),
      });
    };
    window.__observer = new MutationObserver(sample);
    window.__observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
  // The face phase has its own tests; here the analysis is the photos'. The
  // models' late load at start is over before the import, so what is timed
  // here is the album's.
  await js(`window.__QUORVEL_STORE__.state.faceAnalysis = false`);
  await app.inPage(`await window.__QUORVEL_STORE__.loadModels().catch(() => {})`);
  await click('.home .import');
  await app.waitFor(`return document.querySelector('.album-head h1')?.textContent === 'Casamento'`, { what: 'the album open' });
  // A new album asks for its selection preferences; the analysis goes on under the dialog.
  await closeDialog();
  await app.waitFor(
    `return !window.__QUORVEL_STORE__.state.analysis.running &&
       document.querySelector('.sidebar .analysis .status')?.textContent.trim() === 'ANÁLISE CONCLUÍDA'`,
    { timeout: 60000, what: 'the analysis at its end' },
  );
  const seen = await js(`window.__observer.disconnect(); return window.__seen`);
  const running = seen.filter((s) => s.status === 'ANALISANDO FOTOS');
  assert.ok(running.length > 0, `progress shown while the photos were read (${seen.length} samples)`);
  const percents = new Set();
  for (const s of running) {
    assert.equal(s.head, 'Lendo e analisando as fotos…');
    const [done, total] = s.of.split(' de ').map(Number);
    const p = total ? Math.round((done / total) * 100) : 0;
    assert.equal(s.big, `${p}%`);
    assert.equal(s.bar, `${p}%`);
    percents.add(p);
    assert.ok(total === 0 || total === COUNT, s.of);
  }
  assert.ok(percents.size >= 3, `the progress moved: ${[...percents].join(', ')}`);
  const album = app.album(id);
  assert.equal(album.photos.length, COUNT);
  assert.ok(album.photos.every((p) => p.thumb && p.metrics), 'every photo analysed');
  assert.match(await text('.album-head .sub'), new RegExp(`^Mostrando ${COUNT - 2} de ${COUNT} fotos · Seleção feita pela IA em `));
});

test('the grid shows every photo, scrolled through, building only the rows near the viewport', async () => {
  const want = await visibleIds();
  assert.equal(want.length, COUNT - 2);
  const columns = Number(await js(`return document.querySelector('[data-grid-columns]').dataset.gridColumns`));
  assert.ok(columns >= 3, `${columns} columns`);
  const seen = new Set();
  for (let top = 0; ; top += 300) {
    const at = await scrollGrid(top);
    let missing;
    for (let end = Date.now() + 10000; Date.now() < end; await sleep(100)) {
      missing = await js(`const g = document.querySelector('.grid-scroll').getBoundingClientRect();
        const inView = [...document.querySelectorAll('.grid-scroll .card')].filter((c) => {
          const r = c.getBoundingClientRect();
          return r.bottom > g.top && r.top < g.bottom;
        });
        if (!inView.length) return ['no card in view'];
        return inView.filter((c) => { const i = c.querySelector('img.thumb'); return !(i && i.complete && i.naturalWidth > 0); })
          .map((c) => c.dataset.id + ' ' + (c.querySelector('img.thumb')?.src ?? 'no img'));`);
      if (!missing.length) break;
    }
    assert.deepEqual(missing, [], 'the thumbnails in view painted');
    const built = await builtIds();
    assert.ok(built.length <= want.length);
    for (const b of built) seen.add(b);
    if (at < top) break;
  }
  assert.deepEqual([...seen].sort(), [...want].sort());
  await scrollGrid(0);
  assert.equal((await builtIds())[0], want[0]);
  // The burst's best photo carries its stack.
  const stack = await js(`return [...document.querySelectorAll('.grid-scroll .card .stack')].map((b) => b.textContent.trim())`);
  assert.deepEqual(stack, ['+2']);
  await app.screenshot('album-grid');
  // The light theme, from the system's preference or the settings.
  await js(`window.__QUORVEL_STORE__.state.theme = 'light'`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'light'`);
  await app.screenshot('album-grid-light');
  await js(`window.__QUORVEL_STORE__.state.theme = 'dark'`);
  await app.waitFor(`return document.documentElement.dataset.theme === 'dark'`);
});

test('a mark key repaints its card and lands in the album file; a spray stroke marks the photos it crosses', async () => {
  await scrollGrid(0);
  const first = (await builtIds())[0];
  await click(`.card[data-id="${first}"] .frame`);
  await keys('x');
  await app.waitFor(`return document.querySelector('.card[data-id="' + args[0] + '"]').classList.contains('rejected')`, {
    args: [first],
    what: 'the rejected card',
  });
  const stored = async (ids, pick) => {
    for (let end = Date.now() + 5000; Date.now() < end; await sleep(100)) {
      const photos = app.album(id).photos;
      if (ids.every((i) => photos.find((p) => p.id === i)?.user?.pick === pick)) return true;
    }
    return false;
  };
  assert.ok(await stored([first], -1), 'the rejection is in the album file');
  await keys('u');
  assert.ok(await stored([first], null) || (await stored([first], undefined)), 'the pick cleared');

  // Spray: press on a chosen photo, cross two more, release: all three rejected.
  await keys('s');
  await app.waitFor(`return document.querySelector('.spray-toggle.on')`, { what: 'spray mode on' });
  const cards = (await builtIds()).slice(1, 4);
  const selected = await store(`s.ai.byId[${JSON.stringify(cards[0])}].selected`);
  const el = (i) => app.driver.findElement({ css: `.card[data-id="${i}"] .frame` });
  let a = app.driver.actions().move({ origin: await el(cards[0]) }).press();
  for (const c of cards.slice(1)) a = a.move({ origin: await el(c), duration: 60 });
  await a.release().perform();
  const pick = selected ? -1 : 1;
  assert.ok(await stored(cards, pick), `the stroke gave ${pick} to ${cards.join(', ')}`);
  // Released: moving over another card marks nothing more.
  const next = (await builtIds())[5];
  await app.driver.actions().move({ origin: await el(next) }).perform();
  await keys('s');
  assert.equal(await store(`s.photoById.get(${JSON.stringify(next)}).user?.pick ?? null`), null);
});

test('the sidebar: the active photo\'s facts and histogram, and face crops whose paths hold quotes and parentheses', async () => {
  const target = (await builtIds())[2];
  await click(`.card[data-id="${target}"] .frame`);
  await app.waitFor(`return document.querySelectorAll('.sidebar .histogram path').length === 3`, { what: 'the histogram' });
  const facts = await js(`return [...document.querySelectorAll('.sidebar dt')].map((d) => d.textContent)`);
  assert.deepEqual(facts.slice(-2), ['Captura', 'Arquivo']);
  assert.ok(facts.includes('Câmera') && facts.includes('Exposição'), facts.join(', '));
  const d = await js(`return document.querySelector('.sidebar .histogram path').getAttribute('d')`);
  assert.match(d, /^M0 40 L0 [\d.]+ /);

  // Two people seen in three photos; the sample of the first is a copy of
  // its thumbnail under a name that an unquoted url() could not hold.
  const photos = app.album(id).photos;
  const sample = photos.find((p) => p.id === target);
  const odd = path.join(path.dirname(sample.thumb), 'Sessão (1) "noivos" \\ \'x\'_t.jpg');
  fs.copyFileSync(sample.thumb, odd);
  const r = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     const [ids, odd] = args;
     const d = (x) => Array.from({ length: 128 }, (_, i) => (i === 0 ? x : 0));
     const f = (x, w) => ({ x: 0.3, y: 0.2, w, h: w * 1.5, score: 0.9, leftEar: 0.3, rightEar: 0.3, sharpness: 0, descriptor: d(x), landmarks: [] });
     ids.forEach((pid, i) => { s.photoById.get(pid).faces = [f(0.1, i === 0 ? 0.2 : 0.1), f(0.9, 0.1)]; });
     s.photoById.get(ids[0]).thumb = odd;
     // (on a loaded machine the grouping can go on past its first slice of the page's turn)
     for (let end = performance.now() + 10000; !document.querySelector('.sidebar .person[data-person="p0"]') && performance.now() < end; )
       await new Promise((r) => requestAnimationFrame(r));
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const button = document.querySelector('.sidebar .person[data-person="p0"]');
     const bg = getComputedStyle(button).backgroundImage;
     const url = window.__QUORVEL__.fileSrc(odd);
     const loads = await new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(true); i.onerror = () => resolve(false); i.src = url; });
     return { people: document.querySelectorAll('.sidebar .person:not(.add)').length, bg, url, loads,
              color: getComputedStyle(button).color, size: getComputedStyle(button).backgroundSize };`,
    [target, photos[5].id, photos[6].id],
    odd,
  );
  assert.ok(r.ok, JSON.stringify(r));
  assert.equal(r.ok.people, 2);
  assert.equal(r.ok.loads, true);
  assert.ok(r.ok.url.includes(')'), r.ok.url);
  // WebKit read the whole URL as the one background image.
  assert.equal(r.ok.bg, `url("${r.ok.url}")`);
  assert.notEqual(r.ok.size, 'auto');
  await click('.sidebar .manage');
  await click('.sidebar .person[data-person="p1"]');
  await app.waitFor(`return document.querySelector('.sidebar .person[data-person="p1"]').classList.contains('key')`);
  await js(`document.querySelector('.sidebar').scrollTop = 0`);
  await app.screenshot('album-sidebar');
  await js(`document.querySelector('.sidebar').scrollTop = 10000`);
  await app.screenshot('album-sidebar-active');
  await click('.sidebar .manage');
});

test('the sort order survives a restart', async () => {
  await click('.sort-button');
  await click('.sort-menu [data-sort="name"]');
  await click('.sort-button');
  await click('.sort-menu .direction');
  await app.waitFor(`return document.querySelector('.sort-button').textContent.trim() === 'Nome do arquivo'`);
  const order = await visibleIds();
  const names = await store(`s.visible.map((p) => p.name)`);
  assert.deepEqual(names, [...names].sort().reverse());
  const firstShown = (await builtIds())[0];
  assert.equal(firstShown, order[0]);

  await app.restart();
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  assert.match(await text('.home .tile.album .line'), new RegExp(`^${COUNT} fotos · .* · IA em `));
  await app.waitFor(`const i = document.querySelector('.home .tile.album .cover img'); return i && i.complete && i.naturalWidth > 0`, {
    what: 'the cover',
  });
  await app.screenshot('home');

  // Renamed from its card menu: the field takes the name, Enter stores it.
  await click('.home .tile.album .more');
  await app.waitFor(`return !!document.querySelector('.home .card-menu')`, { what: 'the card menu' });
  await app.screenshot('home-menu');
  await click('.home .card-menu [data-action="rename"]');
  await app.waitFor(`return document.activeElement?.matches('.home input.rename')`, { what: 'the rename field focused' });
  await js(`document.activeElement.select()`);
  await keys('Casamento Ana e Rui', Key.ENTER);
  await app.waitFor(`return document.querySelector('.home .tile.album .name')?.textContent === 'Casamento Ana e Rui'`, {
    what: 'the new name listed',
  });
  assert.equal(app.album(id).name, 'Casamento Ana e Rui');

  await click('.home .tile.album');
  await app.waitFor(`return document.querySelector('.album-head h1')?.textContent === 'Casamento Ana e Rui'`);
  await closeDialog();
  assert.equal(await text('.sort-button'), 'Nome do arquivo');
  await click('.sort-button');
  assert.equal(await text('.sort-menu .direction'), 'Decrescente');
  await click('.sort-button');
  assert.deepEqual(await visibleIds(), order);
  // The grid scrolls to the active photo (the album's first, last by name).
  await app.waitFor(
    `const g = document.querySelector('.grid-scroll').getBoundingClientRect();
     const c = document.querySelector('.grid-scroll .card.active')?.getBoundingClientRect();
     return c && c.top >= g.top - 1 && c.bottom <= g.bottom + 1;`,
    { what: 'the active card scrolled into view' },
  );
  const built = await builtIds();
  const from = order.indexOf(built[0]);
  assert.deepEqual(built, order.slice(from, from + built.length));
  assert.ok(built.includes(await store('s.state.activeId')));
});

test('every font the album screen sets is looked up while the album list is shown', async () => {
  // WebKit searches fontconfig the first time the page sets a font (a stack
  // at one weight and size, its letters spaced or not); the album list looks
  // up ahead those of the album screen it does not set itself, so that a
  // page's first album open does not pay for them.
  const keyOf = `(s) => [s.fontStyle, s.fontWeight, s.fontSize, s.fontFamily,
    s.letterSpacing !== 'normal' && parseFloat(s.letterSpacing) !== 0].join(' | ')`;
  const shown = () => js(`const keyOf = ${keyOf}; const out = new Set();
    for (const el of document.querySelectorAll('body *')) {
      if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
      const s = getComputedStyle(el);
      if (s.display !== 'none') out.add(keyOf(s));
    }
    return [...out];`);
  await app.settle(300);
  const album = await shown();
  await js(`window.__QUORVEL_STORE__.goHome()`);
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  await app.settle(100);
  const listed = new Set(await shown());
  const ahead = new Set(await js(`const keyOf = ${keyOf};
    return arguments[0].map(({ weight, size, family, spaced }) => {
      const el = document.createElement('span');
      Object.assign(el.style, { fontFamily: family, fontWeight: weight, fontSize: size, letterSpacing: spaced ? '0.05em' : '' });
      document.body.appendChild(el);
      const key = keyOf(getComputedStyle(el));
      el.remove();
      return key;
    });`, ALBUM_FONTS));
  assert.deepEqual(album.filter((f) => !listed.has(f) && !ahead.has(f)), []);
});
