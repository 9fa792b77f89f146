// The application shell in the real window: the splash while the stored
// sign-in is checked, the home view under the top bar, the two dialogs, the
// themes, the toasts, the keyboard in an open album (a mark lands in the
// album file and survives a reload, and closing the window right after a
// mark keeps it), the page loaded again after its process was killed, and
// the page's content security policy.
// Run with tests/e2e/run.sh.
// e2e-timeout: 300
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { albumId, launch, signIn, sleep } from './lib/app.mjs';
import { clickWhenThere, textOf } from './lib/page.mjs';
import { makeShoot } from './lib/photos.mjs';

// The provider's backend: answers every request after a pause, so the
// sign-in check at start takes long enough to see the splash.
const PAUSE_MS = 2500;
let backend;
let backendUrl;

let app;
let folder;
let emptyFolder;

const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
const chord = (mod, k) => app.driver.actions().keyDown(mod).sendKeys(k).keyUp(mod).perform();
const click = (selector) => clickWhenThere(app, selector);
const shown = (selector) => app.waitFor(`return !!document.querySelector(args[0])`, { args: [selector], what: selector });
const text = (selector) => textOf(app, selector);

before(async () => {
  backend = http.createServer((req, res) => {
    req.resume();
    setTimeout(() => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{}');
    }, PAUSE_MS);
  });
  await new Promise((r) => backend.listen(0, '127.0.0.1', r));
  backendUrl = `http://127.0.0.1:${backend.address().port}`;

  app = await launch({ env: { QUORVEL_API_OLVO: backendUrl } });
  folder = path.join(app.folders.root, 'Casamento');
  emptyFolder = path.join(app.folders.root, 'Vazia');
  fs.mkdirSync(emptyFolder);
  makeShoot(folder, { count: 6 });
});

after(async () => {
  await app?.close();
  backend?.close();
});

test('without a sign-in the sign-in screen shows, whole under the content security policy', async () => {
  await shown('.login .card');
  // Its pictures (bundled files and data URIs), the animated logo and its styles.
  const seen = await app.waitFor(
    `const imgs = [...document.querySelectorAll('.login img')];
     const painted = imgs.filter((i) => i.complete && i.naturalWidth > 0).length;
     const logo = document.querySelector('.dravo-logo svg');
     if (!imgs.length || painted < Math.min(imgs.length, 8) || !logo || !logo.querySelector('path')) return false;
     return { imgs: imgs.length, painted, card: getComputedStyle(document.querySelector('.card')).display };`,
    { what: 'the sign-in screen painted' },
  );
  assert.ok(seen.painted >= 8, JSON.stringify(seen));
  assert.notEqual(seen.card, 'inline');
  await app.screenshot('login');
});

test('the splash shows while the stored sign-in is checked, then the home view under the top bar', async () => {
  const started = Date.now();
  await signIn(app);
  await shown('.splash');
  assert.equal(await app.driver.executeScript(`return !!document.querySelector('.topbar')`), false);
  await app.screenshot('splash', { settle: false });
  await shown('.topbar');
  assert.ok(Date.now() - started >= PAUSE_MS - 200, 'the top bar waited for the sign-in check');
  assert.equal(await text('.crumb.current'), 'Álbuns');
  assert.equal(await text('.avatar'), 'AT');
  assert.equal(await text('.badge'), 'PRO');
  // No album open: no view switcher, no search.
  assert.equal(await app.driver.executeScript(`return !!document.querySelector('.views, .search')`), false);
  await app.screenshot('home');
});

test('the shortcuts dialog opens from the top bar and closes with Escape', async () => {
  await click('[title="Atalhos (?)"]');
  await shown('.shortcuts');
  assert.equal(await text('.modal-title'), 'Atalhos de teclado');
  // Not a Mac: the modifier is written Ctrl.
  const caps = await app.driver.executeScript(`return [...document.querySelectorAll('.shortcut-row .kbd')].map((k) => k.textContent)`);
  assert.ok(caps.includes('Ctrl K') && caps.includes('Ctrl ⇧ C / V'), caps.join(', '));
  await app.screenshot('shortcuts');
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`, { what: 'the dialog closed' });
});

test('the settings dialog, and the light and dark themes', async () => {
  await click('[title="Ajustes"]');
  await shown('.settings');
  assert.equal(await text('.about'), 'Quorvel 1.0.0 · seleção e edição com IA local · os originais nunca são alterados.');
  await app.screenshot('settings-dark');
  await click('[data-theme-choice="light"]');
  await app.waitFor(`return document.documentElement.dataset.theme === 'light'`);
  const bg = () => app.driver.executeScript(`return getComputedStyle(document.body).backgroundColor`);
  assert.equal(await bg(), 'rgb(244, 245, 247)');
  await app.screenshot('settings-light');
  await click('.modal-close');
  await app.waitFor(`return !document.querySelector('.overlay')`);
  await app.screenshot('home-light');
  // The choice is a preference: it survives a reload.
  await app.reload();
  await shown('.topbar');
  assert.equal(await app.driver.executeScript(`return document.documentElement.dataset.theme`), 'light');
  await click('[title="Ajustes"]');
  await click('[data-theme-choice="dark"]');
  await app.waitFor(`return document.documentElement.dataset.theme === 'dark'`);
  assert.equal(await bg(), 'rgb(11, 12, 15)');
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
});

test('a start-up folder that cannot be opened, or holds no photo, is told in a toast', async () => {
  await app.restart({ env: { QUORVEL_OPEN: path.join(app.folders.root, 'não existe') } });
  await shown('.toast.error');
  assert.equal(await text('.toast.error'), 'Não foi possível abrir a pasta: pasta inválida');
  await app.screenshot('toast-error');
  await app.restart({ env: { QUORVEL_OPEN: null }, args: [emptyFolder] });
  await shown('.toast.warn');
  assert.equal(await text('.toast.warn'), 'Nenhuma foto encontrada nessa pasta (JPEG, PNG, TIFF, WebP ou RAW).');
  await app.screenshot('toast-warn');
});

test('keys in the open album store marks that the album file holds, and a reload keeps them', async () => {
  const id = albumId(folder);
  await app.restart({ args: [folder] });
  await app.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Casamento'`, { what: 'the album open' });
  await shown('.views');
  // The analysis of the new album runs to its end: the native phase, then
  // the faces (whose first detection can hold the page for seconds under
  // software GL, keys included).
  const analysed = () => (app.album(id)?.photos ?? []).every((p) => p.thumb && p.metrics);
  for (let end = Date.now() + 30000; !analysed() && Date.now() < end; ) await sleep(200);
  assert.ok(analysed(), 'the album was analysed');
  await app.waitFor(`return !window.__QUORVEL_STORE__.state.analysis.running`, { timeout: 60000, what: 'the face phase' });

  // The selection-preferences dialog opens for a new album; Escape closes it.
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
  // "?" shows the shortcuts over the album; Escape closes them again.
  await keys('?');
  await shown('.shortcuts');
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
  // Pick the active (first) photo, rate it, then reject the next one.
  await keys('p', '4', Key.ARROW_RIGHT, 'x');
  const photos = () => app.album(id).photos;
  for (let end = Date.now() + 15000; Date.now() < end; await sleep(100)) {
    if (photos()[1].user?.pick === -1) break;
  }
  const mark = (p) => [p.user?.pick ?? null, p.user?.rating ?? null, p.user?.color ?? null];
  assert.deepEqual(photos().map(mark).slice(0, 3), [[1, 4, null], [-1, null, null], [null, null, null]]);
  await app.screenshot('album-topbar');

  // Ctrl+K goes to the search field; letters then type into it and mark nothing.
  await chord(Key.CONTROL, 'k');
  await app.waitFor(`return document.activeElement?.matches('.search input')`, { what: 'the search field focused' });
  await keys('IMG');
  assert.equal(await app.driver.executeScript(`return document.activeElement.value`), 'IMG');
  await sleep(600);
  assert.equal(photos()[2].user?.pick ?? null, null);
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.activeElement?.matches('.search input')`);
  assert.equal(await app.driver.executeScript(`return document.querySelector('.search input').value`), '');

  // A reload opens the start-up folder again; the marks are still there.
  await app.reload();
  await app.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Casamento'`);
  const again = await app.call('get_album', { id });
  assert.deepEqual(again.photos.map(mark).slice(0, 3), [[1, 4, null], [-1, null, null], [null, null, null]]);
});

test('an Enter handled by the shortcuts never also presses the focused button', async () => {
  // The reload opened the album again, and with it its selection preferences.
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
  // "Comparar" has the focus after its click; Enter then opens the loupe
  // and must not press "Comparar" again.
  await click('[data-view="compare"]');
  await app.driver.executeScript(`document.querySelector('[data-view="compare"]').focus()`);
  assert.equal(await app.driver.executeScript(`return document.activeElement?.dataset.view`), 'compare');
  await keys(Key.ENTER);
  await sleep(300);
  assert.equal(await app.driver.executeScript(`return document.querySelector('.view-btn.on')?.dataset.view`), 'loupe');
  await keys('g');
  await app.waitFor(`return document.querySelector('.view-btn.on')?.dataset.view === 'grid'`);
});

test('with the active photo hidden by a search, the mark keys leave it alone; Ctrl+A adds the visible photos to the batch', async () => {
  const id = albumId(folder);
  const page = (body) => app.driver.executeScript(`const s = window.__QUORVEL_STORE__; ${body}`);
  const stored = (name) => {
    const u = app.album(id).photos.find((p) => p.name === name)?.user ?? {};
    return { pick: u.pick ?? null, rating: u.rating ?? null, color: u.color ?? null };
  };
  const NONE = { pick: null, rating: null, color: null };
  await page(`s.state.activeId = s.photos.find((p) => p.name === 'IMG_0005.jpg').id; s.state.search = 'IMG_0006';`);
  await app.waitFor(`return document.querySelectorAll('.grid-scroll .card').length === 1`, { what: 'the search applied' });
  // The sidebar shows the active photo once the album's first frame is painted,
  // which a loaded machine may not have done yet since the reload before.
  await app.waitFor(`return document.querySelector('.active-name')?.textContent.trim() === 'IMG_0005.jpg'`, {
    what: 'the hidden active photo in the sidebar',
  });
  await keys('p', '5', '7', ' ');
  await sleep(700); // past the batch's 400 ms
  assert.deepEqual(stored('IMG_0005.jpg'), NONE, 'the hidden photo kept its marks');
  assert.equal(await page(`return s.state.marked.size`), 0);
  await app.screenshot('hidden-active');
  // The loupe shows the active photo large: there the keys act on it.
  await keys('e');
  await app.waitFor(`return document.querySelector('.view-btn.on')?.dataset.view === 'loupe'`);
  await keys('3');
  for (let end = Date.now() + 5000; stored('IMG_0005.jpg').rating !== 3 && Date.now() < end; ) await sleep(100);
  assert.equal(stored('IMG_0005.jpg').rating, 3);
  await keys('g');
  // Ctrl+A marks the visible photo; batch marks take the keys as always.
  await chord(Key.CONTROL, 'a');
  await keys('x');
  for (let end = Date.now() + 5000; stored('IMG_0006.jpg').pick !== -1 && Date.now() < end; ) await sleep(100);
  assert.equal(stored('IMG_0006.jpg').pick, -1);
  // Without the search, Ctrl+A adds the others after the photo marked before.
  await page(`s.state.search = '';`);
  await chord(Key.CONTROL, 'a');
  const marked = await page(`return [...s.state.marked].map((id) => s.photoById.get(id).name)`);
  assert.equal(marked[0], 'IMG_0006.jpg');
  assert.deepEqual([...marked].sort(), ['IMG_0001.jpg', 'IMG_0002.jpg', 'IMG_0003.jpg', 'IMG_0004.jpg', 'IMG_0005.jpg', 'IMG_0006.jpg']);
  await keys(Key.ESCAPE);
});

test('dropped folders: the drop zone, a folder named like a file, a dropped file, and no drop under a dialog', async () => {
  const trip = path.join(app.folders.root, 'Viagem.2024');
  makeShoot(trip, { count: 3 });
  const other = path.join(app.folders.root, 'Outro');
  makeShoot(other, { count: 2 });
  // The page's drag-and-drop listeners get the events as the window delivers them.
  const deliver = (event, payload) =>
    app.driver.executeScript(`window.__QUORVEL_EVENT__(arguments[0], arguments[1])`, event, JSON.stringify(payload));
  const current = () => text('.crumb.current');

  await deliver('drag-enter', { paths: [trip], position: { x: 400, y: 300 } });
  await shown('.dropzone');
  assert.equal(await text('.dropzone'), 'Solte a pasta para criar o álbum');
  await app.screenshot('dropzone');
  await deliver('drag-leave', {});
  await app.waitFor(`return !document.querySelector('.dropzone')`);

  await deliver('drag-drop', { paths: [trip], position: { x: 400, y: 300 } });
  await app.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Viagem.2024'`, { what: 'Viagem.2024 open' });
  assert.equal(app.album(albumId(trip)).path, fs.realpathSync(trip));
  await keys(Key.ESCAPE); // its selection preferences
  await app.waitFor(`return !document.querySelector('.overlay')`);

  // A dropped photo opens the folder that holds it.
  await deliver('drag-drop', { paths: [path.join(other, 'IMG_0001.jpg')], position: { x: 1, y: 1 } });
  await app.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Outro'`, { what: 'Outro open' });
  assert.deepEqual(app.albums().filter((a) => a.name === 'IMG_0001.jpg'), [], 'no album of the one photo');
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);

  // Under an open dialog a drop changes nothing.
  await keys('?');
  await shown('.shortcuts');
  await deliver('drag-enter', { paths: [trip], position: { x: 1, y: 1 } });
  await deliver('drag-drop', { paths: [trip], position: { x: 1, y: 1 } });
  await sleep(800);
  assert.equal(await current(), 'Outro');
  assert.equal(await app.driver.executeScript(`return !!document.querySelector('.dropzone')`), false);
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
});

test('the content security policy lets the app work and refuses everything else', async () => {
  const r = await app.inPage(`
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
    const loads = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(true);
      img.onerror = () => resolve(false);
      img.src = src;
    });
    const out = {};
    out.policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null;
    out.styled = getComputedStyle(document.querySelector('.topbar')).height;
    out.mark = await loads(document.querySelector('.logo img').src);
    out.thumb = await loads(window.__QUORVEL__.fileSrc(args[0]));
    out.blob = await loads(URL.createObjectURL(new Blob([Uint8Array.from(atob(args[1]), (c) => c.charCodeAt(0))], { type: 'image/png' })));
    out.bridge = Array.isArray(await window.__QUORVEL__.invoke('list_albums'));
    try { eval('1'); out.eval = 'ran'; } catch (e) { out.eval = e.name; }
    try { new Function('return 1')(); out.fn = 'ran'; } catch (e) { out.fn = e.name; }
    // WebAssembly runs (the grouping of faces into people uses it), eval stays refused
    try { new WebAssembly.Instance(new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0))); out.wasm = 'ran'; } catch (e) { out.wasm = e.name; }
    const s = document.createElement('script');
    s.textContent = 'window.__inline = 1';
    document.head.append(s);
    out.inline = window.__inline ?? null;
    out.http = await loads(args[2] + '/x.png');
    try { await fetch(args[2] + '/x'); out.fetch = 'ran'; } catch (e) { out.fetch = 'refused'; }
    const o = document.createElement('object');
    o.data = args[2] + '/x.swf';
    document.body.append(o);
    await new Promise((r) => setTimeout(r, 300));
    o.remove();
    out.violations = violations;
    return out;
  `,
    app.album(albumId(folder)).photos[0].thumb,
    // a 1 x 1 PNG
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
    backendUrl,
  );
  assert.ok(r.ok, JSON.stringify(r));
  const out = r.ok;
  assert.match(out.policy, /script-src 'self' 'wasm-unsafe-eval';/);
  assert.equal(out.styled, '58px');
  assert.deepEqual([out.mark, out.thumb, out.blob, out.bridge], [true, true, true, true]);
  assert.deepEqual([out.eval, out.fn, out.inline, out.wasm], ['EvalError', 'EvalError', null, 'ran']);
  assert.deepEqual([out.http, out.fetch], [false, 'refused']);
  const directives = out.violations.map((v) => v.split(' ')[0]);
  for (const d of ['script-src', 'script-src-elem', 'img-src', 'connect-src', 'object-src'])
    assert.ok(directives.includes(d), `${d} in ${out.violations}`);
  // Nothing the app itself loads is refused.
  assert.ok(out.violations.every((v) => v.includes(backendUrl) || /^script-src(-elem)? (inline|eval)/.test(v)), out.violations.join('\n'));
});

/** The web processes the app started (its page runs in one of them). */
function webProcesses(appPid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = fs.readFileSync(`/proc/${name}/status`, 'utf8');
      const ppid = Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]);
      if (ppid === appPid && path.basename(fs.readlinkSync(`/proc/${name}/exe`)) === 'WebKitWebProcess') out.push(Number(name));
    } catch {}
  }
  return out;
}

/** The environment of a process, as name -> value. */
function environOf(pid) {
  return Object.fromEntries(
    fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
}

test("on a software GL (this X server's) the page is painted on the CPU; the variable set by hand stands", async () => {
  const painting = () => webProcesses(app.appPids()[0]).map((p) => environOf(p).WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? null);
  try {
    await app.restart();
    assert.deepEqual([...new Set(painting())], ['1']);
    await app.restart({ env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' } });
    assert.deepEqual([...new Set(painting())], ['0']);
  } finally {
    await app.restart({ env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: undefined } });
  }
});

test('a killed page process: the window loads the page again, says so, and the stored marks are there', async () => {
  const id = albumId(folder);
  // WebDriver ends its session when the page's process ends: the app is
  // started here and the driver attached to it, so a new session can see
  // the window afterwards.
  await app.stop();
  const own = await launch({ folders: app.folders, env: app.options.env, args: [folder], attach: true });
  try {
    await own.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Casamento'`, { what: 'the album open' });
    const { photos } = await own.call('get_album', { id });
    const mark = { rating: 5, pick: 1, color: 'red' };
    await own.call('update_photos', { id, patches: [{ id: photos[3].id, user: mark }] });

    const [pid] = own.appPids();
    const killed = webProcesses(pid);
    assert.ok(killed.length > 0, 'the page has a process of its own');
    for (const p of killed) process.kill(p, 'SIGKILL');
    await sleep(500);
    await own.reconnect();

    await own.waitFor(`return !!document.querySelector('.toast.warn')`, { what: 'the toast' });
    assert.equal(await textOf(own, '.toast.warn'), 'A janela foi recarregada depois de uma falha.');
    assert.equal(await own.driver.executeScript('return location.search'), '');
    await own.screenshot('reloaded-after-crash');
    // The start-up folder opens again, with what was stored.
    await own.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Casamento'`, { what: 'the album open again' });
    const shownMark = await own.waitFor(
      `const p = window.__QUORVEL_STORE__.state.album?.photos.find((x) => x.id === args[0]); return p && p.user`,
      { args: [photos[3].id], what: 'the photo in the page' },
    );
    assert.deepEqual(shownMark, mark);
    assert.deepEqual(app.album(id).photos[3].user, mark);
    assert.deepEqual(own.appPids(), [pid], 'the same window');
  } finally {
    await own.stop();
    await app.start();
  }
});

test('closing the window right after a mark keeps the mark', async () => {
  const id = albumId(folder);
  await app.restart({ args: [folder] });
  await app.waitFor(`return document.querySelector('.crumb.current')?.textContent.trim() === 'Casamento'`, { what: 'the album open' });
  await keys(Key.ESCAPE);
  await app.waitFor(`return !document.querySelector('.overlay')`);
  const activeRating = () => app.driver.executeScript(`return window.__QUORVEL_STORE__.active?.user?.rating ?? null`);
  const rating = (await activeRating()) === 2 ? 3 : 2;
  await keys(String(rating));
  for (let end = Date.now() + 10000; (await activeRating()) !== rating && Date.now() < end; ) await sleep(20);
  assert.equal(await activeRating(), rating, 'the rating shown');
  // The mark's batch waits 400 ms for more changes; the close comes first.
  const [pid] = app.appPids();
  execFileSync(process.env.QUORVEL_CLOSE_WINDOW, [String(pid)]);
  for (let end = Date.now() + 15000; app.appPids().length && Date.now() < end; ) await sleep(50);
  assert.deepEqual(app.appPids(), [], 'the app ended with its window');
  const active = app.album(id).photos.find((p) => p.user?.rating === rating);
  assert.ok(active, `a photo rated ${rating} in the album file`);
});
