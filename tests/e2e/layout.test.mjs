// The album screens' layout in the real window, at the window's first size
// (1480 x 940) and a small one (1080 x 700), in both themes: the floating
// action bar leaves the grid's last row in sight, the album tile's line and
// the selection dialog's preview wrap between their parts only, the dialog
// keeps its place when its mode changes, the top bar stays put when the
// search takes the focus, and the album's name keeps room in the crumbs.
// Screenshots of each, rejected photos among the cards, are saved for people
// to look at.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, signIn, sleep } from './lib/app.mjs';
import { store } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';
import { openFolderAnalysed } from './lib/views.mjs';

const SIZES = [
  [1480, 940],
  [1080, 700],
];
const THEMES = ['dark', 'light'];
const NAME = 'Casamento Ana e Pedro';
// What the album tile shows as the analysis time.
const ANALYSIS_MS = 396000;

let app;
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const page = (body, ...args) => store(app, body, ...args);

/** The rectangle of the first element of `selector` ({top, bottom, left, right, width}), or null. */
const rect = (selector) =>
  js(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width } : null;`,
    selector,
  );
/** How many lines each element of `selector` takes. */
const lines = (selector) =>
  js(
    `return [...document.querySelectorAll(arguments[0])].map((e) => [e.textContent.trim(), new Set([...e.getClientRects()].map((r) => Math.round(r.top))).size]);`,
    selector,
  );

async function setSize(width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height}`, { what: `the window at ${width} x ${height}` });
  await app.settle(100);
}

async function setTheme(theme) {
  await page(`s.state.theme = args[0]; return true`, theme);
  await app.waitFor(`return document.documentElement.dataset.theme === ${JSON.stringify(theme)}`, { what: `the ${theme} theme` });
}

const combos = SIZES.flatMap(([w, h]) => THEMES.map((theme) => ({ w, h, theme, tag: `${theme}-${w}x${h}` })));

before(async () => {
  app = await launch();
  const folder = path.join(app.folders.root, NAME);
  makeShoot(folder, { count: 22, bursts: [[3, 3]], blurred: [9] });
  await signIn(app);
  await openFolderAnalysed(app, folder, { timeout: 60000 });
  await page('s.closeDialog(); return true');
  // Two rejected photos in the first row, and an analysis time of 6 min 36 s.
  await page(`s.setUser(s.visible.slice(1, 3).map((p) => p.id), { pick: -1 }); await s.flushSaves(); return true`);
  const id = await page('return s.state.album.id');
  const { analysisMs = 0 } = app.album(id);
  await app.call('add_analysis_time', { id, ms: ANALYSIS_MS - analysisMs });
});
after(() => app?.close());

test('the grid keeps its last row clear of the action bar, the top bar stays put, and the crumbs keep the album name', async () => {
  for (const { w, h, theme, tag } of combos) {
    await setSize(w, h);
    await setTheme(theme);
    // The last card, scrolled to by making it active, sits above the bar.
    await page(`s.state.activeId = s.visible[0].id; return true`);
    await js(`document.querySelector('.grid-scroll').scrollTop = 0`);
    await app.settle(100);
    await page(`s.state.activeId = s.visible.at(-1).id; return true`);
    await app.waitFor(
      `const g = document.querySelector('.grid-scroll');
       return g.scrollTop > 0 && !!document.querySelector('.card.active');`,
      { what: 'the last card scrolled to' },
    );
    // The smooth scroll's end: the same place twice in a row.
    for (let at = -1, now = 0; at !== now; await sleep(150)) [at, now] = [now, await js(`return document.querySelector('.grid-scroll').scrollTop`)];
    const bar = await rect('.action-bar');
    const card = await rect('.card.active');
    const last = await rect('.card.active .foot');
    const grid = await rect('.grid-scroll');
    // A card taller than the room above the bar shows from its top.
    const fits = card.bottom - card.top <= bar.top - grid.top;
    assert.ok(
      fits ? last.bottom <= bar.top : Math.abs(card.top - grid.top) <= 6,
      `${tag}: the last card spans ${card.top} to ${card.bottom}, the grid begins at ${grid.top} and the bar at ${bar.top}`,
    );
    // Scrolled to the end, too.
    await js(`const g = document.querySelector('.grid-scroll'); g.scrollTop = g.scrollHeight;`);
    await app.settle(100);
    const end = await js(
      `return Math.max(...[...document.querySelectorAll('.grid-scroll .card .foot')].map((f) => f.getBoundingClientRect().bottom))`,
    );
    assert.ok(end <= bar.top, `${tag}: scrolled to the end, the last footer ends at ${end}, the bar begins at ${bar.top}`);
    await app.screenshot(`grid-${tag}`);

    // The search field widens without moving the rest of the bar.
    const crumb = await rect('.crumb.album-name');
    const views = await rect('.views');
    const search = await rect('.search');
    await js(`document.querySelector('.search input').focus()`);
    await sleep(400); // the widening's transition
    try {
      assert.deepEqual([await rect('.views'), await rect('.crumb.album-name')], [views, crumb], `${tag}: the bar moved`);
      assert.equal((await rect('.search')).width, search.width + 70, `${tag}: the search widened`);
      await app.screenshot(`topbar-search-${tag}`);
    } finally {
      await js(`document.activeElement.blur()`);
    }
    // The first row, with its two rejected photos.
    await js(`document.querySelector('.grid-scroll').scrollTop = 0`);
    await app.settle(100);
    await app.screenshot(`rejected-${tag}`);
    // The album name keeps room: at least "Casamento" shows.
    const full = await js(`const e = document.querySelector('.crumb.album-name'); return [e.clientWidth, e.scrollWidth]`);
    assert.ok(full[0] >= Math.min(full[1], 96), `${tag}: the album name has ${full[0]} of its ${full[1]} px`);
  }
});

test('the selection dialog keeps its place between its modes, and its preview wraps between counts', async () => {
  for (const { w, h, theme, tag } of combos) {
    await setSize(w, h);
    await setTheme(theme);
    await page('s.openCull(); return true');
    await app.waitFor(`return !!document.querySelector('.cull .modal')`, { what: 'the selection dialog' });
    await sleep(250); // its entrance
    const at = {};
    for (const mode of ['custom', 'auto', 'custom']) {
      await js(`document.querySelector('.cull [data-mode="${mode}"]').click()`);
      await app.settle(100);
      const box = await rect('.cull .modal');
      at[mode] ??= [];
      at[mode].push(Math.round(box.top));
      for (const [text, n] of await lines('.cull .preview .count')) assert.equal(n, 1, `${tag}, ${mode}: "${text}" wraps`);
      await app.screenshot(`cull-${mode}-${tag}`);
    }
    assert.deepEqual(at.auto.concat(at.custom[1]), [at.custom[0], at.custom[0]], `${tag}: the dialog moved between its modes`);
    await page('s.closeDialog(); return true');
    await app.waitFor(`return !document.querySelector('.overlay')`, { what: 'the dialog closed' });
  }
});

test('the album tile breaks its line between its parts only', async () => {
  await page('await s.goHome(); return true');
  await app.waitFor(`return !!document.querySelector('.home .tile.album .line')`, { what: 'the album list' });
  for (const { w, h, theme, tag } of combos) {
    await setSize(w, h);
    await setTheme(theme);
    const parts = await lines('.home .tile.album .line .part');
    assert.equal(parts.at(-1)[0], 'IA em 6 min 36 s');
    for (const [text, n] of parts) assert.equal(n, 1, `${tag}: "${text}" wraps`);
    await app.screenshot(`home-${tag}`);
  }
});
