// The window itself: size, the page API, the asset and local-file schemes,
// navigation, links, reveal, drag regions, zoom keys, start-up failures, one
// window or driver per data folder (its lock and the session bus) and
// WebKit's inspector variables.
// Run with tests/e2e/run.sh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { APP_ID, BIN, albumId, appEnv, freePort, launch, portOpen, removeTree, sleep, tempFolders } from './lib/app.mjs';

// A 3 x 2 RGBA PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAFklEQVR4nGP4z8DwnwEJMJDOYWBgAACAJwP9' +
    'Yb1mSQAAAABJRU5ErkJggg==',
  'base64',
);

const folders = tempFolders();
const root = folders.root;
const appCache = folders.appCache;
const photos = path.join(root, 'Ensaio');
const files = {
  inCache: path.join(appCache, 'e2e', 'thumb.png'),
  inData: path.join(folders.appData, 'e2e.png'),
  outside: path.join(root, 'outside', 'thumb.png'),
  sibling: path.join(folders.cache, 'app.quorvel.desktop-x', 'thumb.png'),
  linkOut: path.join(appCache, 'e2e', 'link-out.png'),
  spaced: path.join(appCache, 'e2e', 'com espaço #1.png'),
};

const opened = path.join(root, 'opened.txt');
let app;
let driver;
const inPage = (...a) => app.inPage(...a);
const waitForPage = () => app.waitForPage();

before(async () => {
  for (const f of Object.values(files)) fs.mkdirSync(path.dirname(f), { recursive: true });
  for (const f of [files.inCache, files.inData, files.outside, files.sibling, files.spaced])
    fs.writeFileSync(f, PNG);
  fs.symlinkSync(files.outside, files.linkOut);
  fs.mkdirSync(photos, { recursive: true });
  fs.writeFileSync(path.join(photos, 'IMG_0001.jpg'), 'not really a jpeg');
  // The system's handler of web and mail addresses: a stub that notes what
  // it was given.
  const apps = path.join(folders.data, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const stub = path.join(root, 'open-stub.sh');
  fs.writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const schemes = ['http', 'https', 'mailto', 'tel', 'file'].map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(
    path.join(apps, 'quorvel-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=stub\nExec=${stub} %u\nMimeType=${schemes.join(';')};\n`,
  );
  fs.writeFileSync(
    path.join(folders.config, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=quorvel-e2e-opener.desktop`).join('\n')}\n`,
  );
  app = await launch({ folders });
  driver = app.driver;
});

after(async () => {
  try {
    if (app) await app.close();
  } finally {
    removeTree(root);
  }
});

test('the window opens at 1480 x 940 and cannot be made smaller than 1080 x 680', async () => {
  // A picture of the window (title bar buttons over the page) for people.
  await driver
    .wait(() => driver.executeScript('return document.body.innerText.trim().length > 0'), 5000)
    .catch(() => {});
  // The text is there before it is painted.
  await sleep(1500);
  await app.screenshot('quorvel-page', { settle: false });
  await app.screenshot('quorvel-window', { frame: true, settle: false });
  const size = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(size, [1480, 940]);
  await driver.manage().window().setRect({ width: 700, height: 400 });
  await new Promise((r) => setTimeout(r, 300));
  const small = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(small, [1080, 680]);
  assert.equal(await driver.executeScript('return document.title'), 'Quorvel');
});

test('the page asks the framework for the version', async () => {
  assert.deepEqual(await inPage(`return window.__QUORVEL__.plugin('app|version')`), {
    ok: '1.0.0',
  });
  // Services outside the access table are refused.
  const refused = await inPage(`return window.__QUORVEL__.plugin('window|set_size', {width: 10})`);
  assert.equal(typeof refused.err.text, 'string');
});

test('a command answers JSON, and a rejection arrives as its plain text', async () => {
  const list = await inPage(`return window.__QUORVEL__.invoke('list_albums')`);
  assert.ok(Array.isArray(list.ok), JSON.stringify(list));
  assert.deepEqual(await inPage(`return window.__QUORVEL__.invoke('get_album', {id: 'zz'})`), {
    err: { text: 'álbum não encontrado' },
  });
  assert.deepEqual(await inPage(`return window.__QUORVEL__.invoke('no_such_command')`), {
    err: { text: 'Command no_such_command not found' },
  });
});

// The page's calls as the bridge scheme answers them (the way every call
// went before the view's messages): a rejection as its plain text, raw bytes
// as an ArrayBuffer, JSON parsed.
const VIA_SCHEME = `async function viaScheme(path, body) {
    const res = await fetch('quorvel-ipc://localhost/' + path, { method: 'POST', body, cache: 'no-store' });
    if (!res.ok) throw await res.text();
    if ((res.headers.get('Content-Type') || '').startsWith('application/octet-stream')) return res.arrayBuffer();
    return JSON.parse(await res.text());
  }`;
// A settled call as JSON can show it: bytes as their length, their first
// values and a hash of them all (FNV-1a, 32 bits).
const fnv32 = (bytes) => {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
};
const bytesSeen = (bytes) => ({ length: bytes.length, head: Array.from(bytes.subarray(0, 600)), hash: fnv32(bytes) });
const SETTLED = `const fnv32 = ${fnv32.toString()};
  const bytesSeen = ${bytesSeen.toString()};
  const settled = (p) => p.then(
    (v) => ({ ok: v instanceof ArrayBuffer ? { bytes: bytesSeen(new Uint8Array(v)) } : v }),
    (e) => ({ err: typeof e === 'string' ? e : 'not a text: ' + String(e) }));`;

// Raw-bytes answers of files in the cache, and the calls that get them:
// [what, the page API's call, its path and body on the scheme, the answer wanted].
const every = Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 7) & 255));
const large = Buffer.from(Array.from({ length: 3 << 20 }, (_, i) => (i * 31 + (i >> 10)) & 255));
const huge = Buffer.alloc(21 << 20);
for (let i = 0; i < huge.length; i += 4) huge.writeUInt32LE((Math.imul(i, 2654435761) ^ (i >> 13)) >>> 0, i);
function bytesCalls(cache) {
  const cached = { every: path.join(cache, 'e2e', 'every.bin'), empty: path.join(cache, 'e2e', 'empty.bin'), large: path.join(cache, 'e2e', 'large.bin'), huge: path.join(cache, 'e2e', 'huge.bin') };
  fs.mkdirSync(path.join(cache, 'e2e'), { recursive: true });
  fs.writeFileSync(cached.every, every);
  fs.writeFileSync(cached.empty, '');
  fs.writeFileSync(cached.large, large);
  fs.writeFileSync(cached.huge, huge);
  const read = (what, file, want) => [what, `q.invoke('read_cached', { path: ${JSON.stringify(file)} })`, ['invoke/read_cached', JSON.stringify({ path: file })], { ok: { bytes: bytesSeen(want) } }];
  return [
    read('every byte value', cached.every, every),
    read('no bytes', cached.empty, Buffer.alloc(0)),
    read('3 MB of bytes', cached.large, large),
    read('21 MB of bytes', cached.huge, huge),
    ['a bytes rejection', `q.invoke('read_cached', { path: args[0] })`, ['invoke/read_cached', JSON.stringify({ path: files.outside })], { err: 'caminho fora do cache' }],
  ];
}

// Each call through the page API, one at a time and all at once, against the
// same call as a plain fetch of the bridge scheme.
async function answersOf(a, calls, ...args) {
  const r = await a.inPage(
    `${VIA_SCHEME}
     ${SETTLED}
     const q = window.__QUORVEL__;
     const make = [${calls.map(([, call]) => `() => ${call}`).join(',\n')}];
     const scheme = args[args.length - 1];
     const one = [];
     for (const m of make) one.push(await settled(m()));
     const viaTheScheme = [];
     for (const [p, body] of scheme) viaTheScheme.push(await settled(viaScheme(p, body)));
     // All at once, then each answer against its own call.
     const together = await Promise.all(make.map((m) => settled(m())));
     return { one, viaTheScheme, together };`,
    ...args, calls.map((c) => c[2]),
  );
  assert.ok(r.ok, JSON.stringify(r).slice(0, 300));
  calls.forEach(([what, , , want], i) => {
    assert.deepEqual(r.ok.one[i], r.ok.viaTheScheme[i], what);
    assert.deepEqual(r.ok.together[i], r.ok.one[i], `${what}, called with the others at once`);
    if (want) assert.deepEqual(r.ok.one[i], want, what);
  });
  return r.ok;
}

test('answers and rejections arrive as the bridge scheme gives them, each to its own call', async () => {
  const named = path.join(root, 'Noivos – “Ana & Zé” \u2028 😀');
  fs.mkdirSync(named);
  fs.writeFileSync(path.join(named, 'IMG_0001.jpg'), 'not really a jpeg');
  const album = await app.call('open_folder', { path: named });
  const calls = [
    ['a JSON answer with non-ASCII texts', `q.invoke('get_album', { id: args[1] })`, ['invoke/get_album', JSON.stringify({ id: album.id })]],
    ['a list', `q.invoke('list_albums')`, ['invoke/list_albums', '{}']],
    ['a rejection', `q.invoke('get_album', { id: 'zz' })`, ['invoke/get_album', '{"id":"zz"}'], { err: 'álbum não encontrado' }],
    ['a rejection with a NUL', `q.invoke('a\\u0000b')`, ['invoke/a%00b', '{}'], { err: 'Command a\u0000b not found' }],
    ['a name that is no route', `q.invoke('..')`, ['invoke/..', '{}'], { err: 'not found' }],
    ...bytesCalls(appCache),
    ['a request above the messages\' size', `q.invoke('list_presets', { junk: 'x'.repeat(3 << 20) })`, ['invoke/list_presets', JSON.stringify({ junk: 'x'.repeat(3 << 20) })], { ok: [] }],
    ['a service', `q.plugin('app|version')`, ['plugin/app%7Cversion', ''], { ok: '1.0.0' }],
    ['a refused service', `q.plugin('window|set_size', { width: 10 })`, ['plugin/window%7Cset_size', 'width=10'], { err: 'window|set_size not allowed' }],
  ];
  const r = await answersOf(app, calls, files.outside, album.id);
  assert.equal(r.one[0].ok.name, path.basename(named));
  // A raw-bytes answer is the page's own buffer: it can be handed over to a
  // worker without a copy (the face detection hands over a preview so).
  const moved = await inPage(
    `${SETTLED}
     const b = await window.__QUORVEL__.invoke('read_cached', { path: args[0] });
     const echo = new Blob(['onmessage = (e) => postMessage(e.data, [e.data])'], { type: 'text/javascript' });
     const w = new Worker(URL.createObjectURL(echo));
     try {
       const back = await new Promise((resolve, reject) => {
         w.onmessage = (e) => resolve(e.data);
         w.onerror = (e) => reject(String(e.message));
         w.postMessage(b, [b]);
       });
       return { left: b.byteLength, back: bytesSeen(new Uint8Array(back)) };
     } finally {
       w.terminate();
     }`,
    path.join(appCache, 'e2e', 'every.bin'),
  );
  assert.deepEqual(moved, { ok: { left: 0, back: bytesSeen(every) } });
});

test('events of a command reach the page with their payload', async () => {
  const r = await inPage(
    `const q = window.__QUORVEL__;
     const seen = [];
     const stop = await q.listen('analysis-progress', (e) => seen.push(e));
     const album = await q.invoke('open_folder', {path: args[0]});
     await q.invoke('analyze_album', {id: album.id, force: true});
     for (let i = 0; i < 50 && seen.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
     stop();
     return {id: album.id, seen};`,
    photos,
  );
  assert.ok(r.ok, JSON.stringify(r));
  const first = r.ok.seen[0];
  assert.equal(first.event, 'analysis-progress');
  assert.deepEqual(first.payload, { albumId: r.ok.id, phase: 'images', done: 0, total: 1 });
  assert.equal(r.ok.seen.at(-1).payload.done, 1);
});

test('cached images show through the local-file scheme, other files are refused', async () => {
  const load = `const img = new Image();
    return await new Promise((resolve) => {
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve('refused');
      img.src = window.__QUORVEL__.fileSrc(args[0]);
    });`;
  const cases = [
    [files.inCache, [3, 2]],
    [files.inData, [3, 2]],
    [files.spaced, [3, 2]],
    [files.outside, 'refused'],
    [files.sibling, 'refused'],
    [files.linkOut, 'refused'],
    [path.join(appCache, 'e2e', '..', '..', '..', 'outside', 'thumb.png'), 'refused'],
  ];
  for (const [file, want] of cases) {
    assert.deepEqual(await inPage(load, file), { ok: want }, file);
  }
  // Raw bytes through the bridge.
  const bytes = await inPage(
    `const buf = await window.__QUORVEL__.invoke('read_cached', {path: args[0]});
     return [buf instanceof ArrayBuffer, Array.from(new Uint8Array(buf))];`,
    files.inCache,
  );
  assert.deepEqual(bytes.ok, [true, Array.from(PNG)]);
  assert.deepEqual(
    await inPage(`return window.__QUORVEL__.invoke('read_cached', {path: args[0]})`, files.outside),
    { err: { text: 'caminho fora do cache' } },
  );
});

test('the records of the data folder never show through the local-file scheme', async () => {
  await app.call('open_folder', { path: photos });
  const records = [
    path.join(folders.albums, `${albumId(photos)}.json`),
    path.join(folders.appData, 'presets.json'),
    path.join(folders.appData, 'session.json'),
  ];
  fs.writeFileSync(records[1], '[]');
  fs.writeFileSync(records[2], '{"provider":"olvo"}');
  for (const file of records) {
    assert.ok(fs.existsSync(file), file);
    const r = await inPage(
      `try {
         const res = await fetch(window.__QUORVEL__.fileSrc(args[0]));
         return 'status ' + res.status;
       } catch (e) {
         return 'refused';
       }`,
      file,
    );
    assert.deepEqual(r, { ok: 'refused' }, file);
  }
  // The images beside them still show.
  const size = await inPage(
    `const img = new Image();
     img.src = window.__QUORVEL__.fileSrc(args[0]);
     await img.decode();
     return [img.naturalWidth, img.naturalHeight];`,
    files.inData,
  );
  assert.deepEqual(size, { ok: [3, 2] });
});

test('every asset path that names no file answers the page', async () => {
  const index = await inPage(`return (await fetch('/index.html')).text()`);
  for (const p of ['/', '/album/0123456789abcdef', '/models/', '/a%20b/', '/index']) {
    const r = await inPage(
      `const res = await fetch(args[0]);
       return [res.status, res.headers.get('Content-Type'), await res.text()];`,
      p,
    );
    assert.deepEqual(r.ok, [200, 'text/html', index.ok], p);
  }
  await driver.get('quorvel://localhost/some/screen');
  await waitForPage();
  assert.equal(await driver.getTitle(), 'Quorvel');
  assert.equal(await driver.executeScript('return !!document.getElementById("app")'), true);
});

test('the view stays on our own pages, and other pages get no bridge', async () => {
  await driver.executeScript('location.href = "http://127.0.0.1:9/elsewhere"');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await driver.executeScript('return location.origin'), 'quorvel://localhost');

  // A call of the page script, seen on its way: the window's key for it.
  const key = await inPage(
    `const handler = window.webkit.messageHandlers.quorvel;
     let seen;
     handler.postMessage = function (message) {
       seen = message;
       return Object.getPrototypeOf(this).postMessage.call(this, message);
     };
     await window.__QUORVEL__.plugin('app|version');
     delete handler.postMessage;
     return seen[0];`,
  );
  assert.match(key.ok, /^[0-9a-f]{32}$/);
  // Any script may post to the view's handler: without the key it is refused.
  const post = `const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.quorvel.postMessage([arguments[0], 'invoke/list_albums', '{}'])
      .then((reply) => done({ reply }), (e) => done({ failed: String(e) }));`;
  const fetchBridge = `const done = arguments[0];
    fetch('quorvel-ipc://localhost/invoke/list_albums', {method: 'POST', body: '{}'})
      .then((res) => done('status ' + res.status), () => done('failed'));`;
  const refused = { reply: ['rejection', 'forbidden'] };
  assert.deepEqual(await driver.executeAsyncScript(post, ''), refused);
  assert.deepEqual(await driver.executeAsyncScript(post, 'f'.repeat(32)), refused);
  // With it, on our own page, the call is taken: its reply is the answer's JSON text.
  assert.ok(Array.isArray(JSON.parse((await driver.executeAsyncScript(post, key.ok)).reply)));
  // A reply carries no binary data: a raw-bytes answer asked for by a message
  // is refused with a text that says so (a failed call keeps its own text).
  const postBytes = `const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.quorvel.postMessage([arguments[0], 'invoke/read_cached', JSON.stringify({ path: arguments[1] })])
      .then((reply) => done({ reply }), (e) => done({ failed: String(e) }));`;
  assert.deepEqual(await driver.executeAsyncScript(postBytes, key.ok, files.inCache), {
    reply: ['rejection', 'a resposta é em bytes, que uma mensagem não leva: chame o comando pelo esquema quorvel-ipc'],
  });
  assert.deepEqual(await driver.executeAsyncScript(postBytes, key.ok, files.outside), { reply: ['rejection', 'caminho fora do cache'] });
  // A frame of another origin in our page: neither way in.
  await driver.executeScript(`const f = document.createElement('iframe');
    f.id = 'qv-sandboxed';
    f.setAttribute('sandbox', 'allow-scripts');
    f.srcdoc = '<p>frame</p>';
    document.body.appendChild(f);`);
  await driver.switchTo().frame(await driver.findElement(By.id('qv-sandboxed')));
  assert.equal(await driver.executeScript('return String(window.origin)'), 'null');
  assert.deepEqual(await driver.executeAsyncScript(post, ''), refused);
  assert.notEqual(await driver.executeAsyncScript(fetchBridge), 'status 200');
  await driver.switchTo().defaultContent();
  await driver.executeScript('document.getElementById("qv-sandboxed").remove()');

  await driver.get('about:blank');
  assert.equal(await driver.executeScript('return typeof window.__QUORVEL__'), 'undefined');
  assert.notEqual(await driver.executeAsyncScript(fetchBridge), 'status 200');
  // Another page is refused even with the key.
  assert.deepEqual(await driver.executeAsyncScript(post, key.ok), refused);
  await driver.get('quorvel://localhost/');
  await waitForPage();
});

test('links for a new window go to the system handler, other clicks stay with the view', async () => {
  await driver.executeScript(`
    const links = [
      ['blank', 'https://example.invalid/blank', '_blank'],
      ['same', 'https://example.invalid/same', ''],
      ['ctrl', 'https://example.invalid/ctrl', ''],
      ['meta', 'https://example.invalid/meta', '_blank'],
      ['file', 'file:///etc/hostname', '_blank'],
      ['handled', 'https://example.invalid/handled', '_blank'],
      ['mail', 'mailto:alguem@example.invalid', '_blank'],
    ];
    links.forEach(([id, href, target], i) => {
      const a = document.createElement('a');
      a.id = 'qv-link-' + id;
      a.href = href;
      a.target = target;
      a.textContent = id;
      a.style.cssText = 'position:fixed;left:400px;z-index:99999;padding:4px;background:#fff;top:' + (120 + i * 40) + 'px';
      if (id === 'handled') a.addEventListener('click', (e) => e.preventDefault());
      document.body.appendChild(a);
    });`);
  const link = (id) => driver.findElement(By.id('qv-link-' + id));
  await link('blank').click();
  await link('same').click();
  await driver.actions().keyDown(Key.CONTROL).click(await link('ctrl')).keyUp(Key.CONTROL).perform();
  await driver.actions().keyDown(Key.META).click(await link('meta')).keyUp(Key.META).perform();
  await link('file').click();
  await link('handled').click();
  await link('mail').click();
  const want = [
    'https://example.invalid/blank',
    'https://example.invalid/ctrl',
    'mailto:alguem@example.invalid',
  ];
  const read = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  for (let i = 0; i < 40 && read().length < want.length; i++) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(read().sort(), want.sort());
  assert.equal(await driver.executeScript('return location.origin'), 'quorvel://localhost');
  // The opener refuses what its scope does not name.
  const refused = await inPage(`return window.__QUORVEL__.plugin('opener|open_url', {url: 'file:///etc/hostname'})`);
  assert.equal(typeof refused.err.text, 'string');
});

test('reveal asks the desktop file manager to show the item', async () => {
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'run inside dbus-run-session');
  const monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.freedesktop.FileManager1'"]);
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += d));
  await new Promise((r) => setTimeout(r, 300));
  try {
    // No file manager runs on this bus: the call is made and fails.
    const r = await inPage(`return window.__QUORVEL__.plugin('opener|reveal_item_in_dir', {path: args[0]})`, files.spaced);
    assert.equal(typeof r.err.text, 'string');
    for (let i = 0; i < 40 && !seen.includes('ShowItems'); i++) await new Promise((res) => setTimeout(res, 50));
    assert.match(seen, /member=ShowItems/);
    assert.ok(seen.includes(`string "file://${encodeURI(files.spaced).replace(/#/g, '%23')}"`), seen);
  } finally {
    monitor.kill();
  }
  assert.deepEqual(
    await inPage(`return window.__QUORVEL__.plugin('opener|reveal_item_in_dir', {path: args[0]})`, path.join(root, 'missing')),
    { err: { text: 'No such file or directory (os error 2)' } },
  );
});

test('drag regions drag the window and toggle maximise; their children keep their clicks', async () => {
  await driver.executeScript(`
    window.__bridgeCalls = [];
    const handler = window.webkit.messageHandlers.quorvel;
    const realPost = handler.postMessage;
    handler.postMessage = function (message) {
      window.__bridgeCalls.push(decodeURIComponent(String(message[1]).split('plugin/')[1] || ''));
      return realPost.call(this, message);
    };
    const bar = document.createElement('div');
    bar.id = 'qv-drag';
    bar.setAttribute('data-drag-region', '');
    bar.style.cssText = 'position:fixed;left:300px;top:300px;width:300px;height:60px;z-index:99999;background:#333';
    const button = document.createElement('button');
    button.id = 'qv-drag-button';
    button.textContent = 'botão';
    bar.appendChild(button);
    document.body.appendChild(bar);`);
  const bar = await driver.findElement(By.id('qv-drag'));
  await driver.actions().move({ origin: bar, x: 100, y: 0 }).click().perform();
  // Past the double-click time, so the next press counts from one again.
  await new Promise((r) => setTimeout(r, 800));
  await driver.actions().move({ origin: bar, x: 100, y: 0 }).doubleClick().perform();
  await driver.findElement(By.id('qv-drag-button')).click();
  await new Promise((r) => setTimeout(r, 300));
  const calls = await driver.executeScript('return window.__bridgeCalls.filter(Boolean)');
  assert.deepEqual(calls, ['window|start_dragging', 'window|start_dragging', 'window|toggle_maximize']);
  await driver.executeScript('document.getElementById("qv-drag").remove(); delete window.webkit.messageHandlers.quorvel.postMessage');
});

test('page-zoom keys do nothing', async () => {
  const before = await driver.executeScript('return [window.innerWidth, window.devicePixelRatio]');
  const body = await driver.findElement(By.css('body'));
  for (const key of ['+', '=', '-']) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(body);
  assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.devicePixelRatio]'), before);
});

test('start-up fails with status 101 and the start-up error', async () => {
  const env = await appEnv(folders);
  const noDisplay = { ...env };
  delete noDisplay.DISPLAY;
  delete noDisplay.WAYLAND_DISPLAY;
  const cases = [
    { name: 'no display', env: noDisplay, text: 'erro ao iniciar o Quorvel: ' },
  ];
  // A plain file where the albums folder must be.
  const blocked = path.join(root, 'blocked');
  fs.mkdirSync(path.join(blocked, 'app.quorvel.desktop'), { recursive: true });
  fs.writeFileSync(path.join(blocked, 'app.quorvel.desktop', 'albums'), '');
  cases.push({ name: 'albums is a file', env: { ...env, XDG_DATA_HOME: blocked }, text: 'erro ao iniciar o Quorvel: ' });
  // A folder, or a link to a file, where the data folder's lock file goes:
  // nothing starts, and the link's target stays as it was.
  const target = path.join(root, 'lock-target');
  fs.writeFileSync(target, 'kept');
  const unlockable = [];
  for (const [name, make] of [
    ['the lock file is a folder', (file) => fs.mkdirSync(file)],
    ['the lock file is a link', (file) => fs.symlinkSync(target, file)],
  ]) {
    const data = path.join(root, `unlockable-${unlockable.length}`);
    const appData = path.join(data, APP_ID);
    fs.mkdirSync(appData, { recursive: true });
    make(path.join(appData, 'instance.lock'));
    unlockable.push(appData);
    const text = `Quorvel: a pasta de dados ${appData} não pôde ser travada: não é um arquivo comum\n`;
    cases.push({ name, env: { ...env, XDG_DATA_HOME: data }, text });
  }
  for (const c of cases) {
    const r = spawnSync(BIN, [], { env: c.env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101, `${c.name}: ${r.stderr}`);
    assert.ok(r.stderr.startsWith(c.text), `${c.name}: ${r.stderr}`);
  }
  for (const appData of unlockable) assert.deepEqual(fs.readdirSync(appData), ['instance.lock'], appData);
  assert.equal(fs.readFileSync(target, 'utf8'), 'kept');
});

test('in automation mode the folder dialog answers the folder of QUORVEL_TEST_PICK_FOLDER', async () => {
  const picked = path.join(root, 'Destino com espaço');
  const dialog = (args) => inPage(`return window.__QUORVEL__.plugin('dialog|open', args[0])`, args);
  try {
    await app.restart({ pickFolder: picked });
    assert.deepEqual(await dialog({ directory: true, title: 'Escolha a pasta' }), { ok: picked });
    assert.deepEqual(await dialog({ directory: true, multiple: true }), { ok: [picked] });
    // An empty value answers as a cancelled dialog.
    await app.restart({ pickFolder: '' });
    assert.deepEqual(await dialog({ directory: true }), { ok: null });
  } finally {
    await app.restart({ pickFolder: null });
    driver = app.driver;
  }
});

test('one folder dialog at a time, and the window closes while one is open', async () => {
  // Without QUORVEL_TEST_PICK_FOLDER the real GTK dialog shows.
  const CLOSE = process.env.QUORVEL_CLOSE_WINDOW;
  const TITLE = 'Escolha a pasta do ensaio';
  try {
    await app.restart({ pickFolder: null });
    const [pid] = app.appPids();
    const titles = () =>
      spawnSync(CLOSE, ['--list', String(pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
    const dialogs = () => titles().filter((t) => t !== 'Quorvel');
    const importFolder = 'window.__QUORVEL_STORE__.importFolder()';
    // The first stays open: its answer is not awaited.
    await inPage(`window.__first = ${importFolder}; return true`);
    for (let end = Date.now() + 10000; !dialogs().includes(TITLE) && Date.now() < end; ) await sleep(50);
    assert.deepEqual(dialogs(), [TITLE]);
    // A second import while it is open (a double click) opens nothing and
    // says nothing; an ask that reaches the shell all the same is refused.
    assert.deepEqual(await inPage(`await ${importFolder}; return window.__QUORVEL_STORE__.state.toasts.length`), { ok: 0 });
    const direct = `window.__QUORVEL__.plugin('dialog|open', { directory: true, title: 'Outra' })`;
    assert.deepEqual(await inPage(`return ${direct}`), { err: { text: 'Já há uma janela de escolha aberta.' } });
    await sleep(300);
    assert.deepEqual(dialogs(), [TITLE]);
    await app.screenshot('folder-dialog', { frame: true, settle: false });
    // The window's close (as the window manager asks it) is not held up by
    // the dialog: the window, the dialog and the app go.
    execFileSync(CLOSE, [String(pid), 'Quorvel']);
    for (let end = Date.now() + 15000; app.appPids().length && Date.now() < end; ) await sleep(50);
    assert.deepEqual(app.appPids(), [], 'the app ended with its window');
  } finally {
    await app.restart({ pickFolder: null });
    driver = app.driver;
  }
});

test('a bridge body far larger than any real call is refused with a clear error', async () => {
  const r = await inPage(
    `const big = new Uint8Array(256 * 1024 * 1024 + 1);
     const t0 = performance.now();
     let answer;
     try {
       await window.__QUORVEL__.invoke('save_mask', big);
       answer = 'answered';
     } catch (e) {
       answer = e;
     }
     return [answer, Math.round(performance.now() - t0)];`,
  );
  assert.equal(r.ok[0], 'o pedido passa do limite de 256 MiB');
  // A call of ordinary size still goes through.
  assert.deepEqual(await inPage(`return window.__QUORVEL__.invoke('list_presets')`), { ok: [] });
});

test('the opener refuses control and white-space characters and mail that asks for attachments', async () => {
  const lines = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const before = lines().length;
  const open = (url) => inPage(`return window.__QUORVEL__.plugin('opener|open_url', {url: args[0]})`, url);
  for (const url of [
    'mailto:alguem@example.invalid?attach=/etc/passwd',
    'mailto:alguem@example.invalid?subject=oi&Attachment=%2Fetc%2Fpasswd',
    'https://example.invalid/a b',
    'https://example.invalid/\u2028x',
    'https://example.invalid/\tx',
  ]) {
    const r = await open(url);
    assert.equal(r.err?.text, `url not allowed on the configured scope: ${url}`, url);
  }
  const fine = 'mailto:alguem@example.invalid?subject=Fotos&body=Ol%C3%A1';
  assert.deepEqual(await open(fine), { ok: null });
  for (let i = 0; i < 40 && lines().length === before; i++) await sleep(50);
  assert.deepEqual(lines().slice(before), [fine]);
});

test('a second start on the same data folder brings the running window forward and ends', async () => {
  const hasFocus = () => driver.executeScript('return document.hasFocus()');
  const waitFocus = async (want, what) => {
    for (let i = 0; i < 100 && (await hasFocus()) !== want; i++) await sleep(100);
    assert.equal(await hasFocus(), want, what);
  };
  await waitFocus(true, 'the window has the focus at first');
  // Another data folder is another instance: its window opens and takes the
  // focus.
  const other = tempFolders();
  const otherApp = spawn(BIN, [], { env: await appEnv(other), stdio: 'ignore' });
  try {
    await waitFocus(false, 'the window of the other folder took the focus');
    assert.equal(otherApp.exitCode, null, 'the other folder runs its own window');
    // A start on our folder gives the focus back to our window and ends.
    const t0 = Date.now();
    const second = spawnSync(BIN, [], { env: await appEnv(folders), encoding: 'utf8', timeout: 20000 });
    assert.equal(second.status, 0, second.stderr);
    assert.equal(second.stdout + second.stderr, '');
    assert.ok(Date.now() - t0 < 10000);
    await waitFocus(true, 'the running window came forward');
    assert.deepEqual(await app.invoke('list_presets'), { ok: [] });
    // The headless driver is refused while the window holds the folder, before it reads its input.
    const dispatch = spawnSync(path.join(path.dirname(BIN), 'quorvel-dispatch'), [], {
      env: await appEnv(folders),
      input: '{"id":1,"cmd":"list_presets","args":{}}\n',
      encoding: 'utf8',
      timeout: 20000,
    });
    assert.deepEqual(
      [dispatch.status, dispatch.stdout, dispatch.stderr],
      [1, '', `Quorvel: a pasta de dados ${folders.appData} já está em uso por outro processo do Quorvel\n`],
    );
  } finally {
    otherApp.kill('SIGTERM');
    await new Promise((r) => (otherApp.exitCode != null ? r() : otherApp.once('exit', r)));
    removeTree(other.root);
  }
});

// ---- one window per data folder, whatever the session bus does -------------

const lockFile = (f) => path.join(f.appData, 'instance.lock');
/**
 * Whether a process holds the data folder's lock, read from /proc/locks: a
 * probe that took the lock itself, even for a moment, could make a window
 * starting at that moment believe another one runs.
 */
function lockHeld(f) {
  let id;
  try {
    const { dev, ino } = fs.statSync(lockFile(f));
    const hex = (n) => n.toString(16).padStart(2, '0');
    id = `${hex((dev >> 8) & 0xfff)}:${hex((dev & 0xff) | ((dev >> 12) & 0xfff00))}:${ino}`;
  } catch {
    return false;
  }
  return fs
    .readFileSync('/proc/locks', 'utf8')
    .split('\n')
    .some((line) => / FLOCK /.test(line) && line.split(/\s+/).includes(id));
}
/** The window's name on the session bus: the identifier and 16 hex digits of its data folder's hash. */
const busName = (f) => `${APP_ID}.d${createHash('sha256').update(fs.realpathSync(f.appData)).digest('hex').slice(0, 16)}`;
const nameOwned = (name) =>
  spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', name], { encoding: 'utf8' }).stdout.trim() === '(true,)';

async function until(check, what, ms = 20000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (check()) return;
  assert.fail(`timed out waiting for ${what}`);
}

/**
 * Starts the app by hand (no WebDriver) in a process group of its own and
 * waits until it holds its data folder; `stop()` ends the group.
 */
async function startWindow(f, { env = {}, args = [] } = {}) {
  const proc = spawn(BIN, args, { env: await appEnv(f, { env }), stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((r) => proc.once('exit', r));
  await until(() => lockHeld(f) || proc.exitCode != null, 'the window to hold its folder');
  assert.equal(proc.exitCode, null, `the window ended at start: ${stderr}`);
  return {
    proc,
    stderr: () => stderr,
    async stop() {
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {}
      await ended;
    },
  };
}

/** A later start on `f`: its status, output and how long it took. */
async function laterStart(f, env = {}) {
  const t0 = Date.now();
  const r = spawnSync(BIN, [], { env: await appEnv(f, { env }), encoding: 'utf8', timeout: 30000 });
  return { status: r.status, out: r.stdout + r.stderr, ms: Date.now() - t0 };
}

const ALREADY_OPEN = (f) =>
  `O Quorvel já está aberto nesta pasta de dados (${f.appData}), e a janela aberta não pôde ser trazida para a frente: `;

test('without a session bus the data folder lock refuses a second window, and a killed window leaves no lock', async () => {
  const f = tempFolders();
  const noBus = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quorvel-bus' };
  const first = await startWindow(f, { env: noBus });
  try {
    const second = await laterStart(f, noBus);
    assert.equal(second.status, 1, second.out);
    assert.ok(second.out.startsWith(ALREADY_OPEN(f) + 'sem conexão com o barramento de sessão ('), second.out);
    assert.ok(second.ms < 5000, `${second.ms} ms`);
    assert.equal(first.proc.exitCode, null, 'the first window still runs');
    // The programs the window started (its web processes) hold no lock.
    process.kill(first.proc.pid, 'SIGKILL');
    await until(() => first.proc.exitCode != null || first.proc.signalCode != null, 'the window to end');
    assert.equal(lockHeld(f), false);
    const third = await startWindow(f, { env: noBus });
    await third.stop();
  } finally {
    await first.stop();
    removeTree(f.root);
  }
});

test('a program holding the window bus name keeps no start from running, and the window gets the name after it', async () => {
  assert.ok(process.env.QUORVEL_HOLD_BUS_NAME, 'QUORVEL_HOLD_BUS_NAME names quorvel_hold_bus_name (CTest sets it)');
  const f = tempFolders();
  fs.mkdirSync(f.appData, { recursive: true });
  const name = busName(f);
  const stranger = spawn(process.env.QUORVEL_HOLD_BUS_NAME, [name], { stdio: ['ignore', 'pipe', 'inherit'] });
  const strangerGone = new Promise((r) => stranger.once('exit', r));
  let window;
  try {
    await new Promise((resolve, reject) => {
      stranger.stdout.once('data', resolve);
      stranger.once('exit', (code) => reject(new Error(`quorvel_hold_bus_name ended (${code})`)));
    });
    window = await startWindow(f);
    await sleep(1000);
    assert.equal(window.proc.exitCode, null, `the window runs: ${window.stderr()}`);
    // A later start reaches the stranger, which knows nothing of windows.
    const refused = await laterStart(f);
    assert.equal(refused.status, 1, refused.out);
    assert.ok(refused.out.startsWith(ALREADY_OPEN(f)), refused.out);
    assert.ok(refused.ms < 5000, `${refused.ms} ms`);
    // Once the stranger lets the name go, it comes to the window.
    stranger.kill('SIGKILL');
    await strangerGone;
    const forward = await laterStart(f);
    assert.deepEqual([forward.status, forward.out], [0, '']);
  } finally {
    stranger.kill('SIGKILL');
    await window?.stop();
    removeTree(f.root);
  }
});

test('a stopped window makes a later start give up after a few seconds with a clear message', async () => {
  const f = tempFolders();
  const first = await startWindow(f);
  try {
    await until(() => nameOwned(busName(f)), 'the window to hold its bus name');
    process.kill(first.proc.pid, 'SIGSTOP');
    const second = await laterStart(f);
    process.kill(first.proc.pid, 'SIGCONT');
    assert.equal(second.status, 1, second.out);
    assert.equal(second.out, ALREADY_OPEN(f) + 'ela não respondeu em 5 s.\n');
    assert.ok(second.ms >= 4500 && second.ms < 10000, `${second.ms} ms`);
    // Going again, the window answers.
    const third = await laterStart(f);
    assert.deepEqual([third.status, third.out], [0, '']);
    assert.ok(third.ms < 5000, `${third.ms} ms`);
  } finally {
    await first.stop();
    removeTree(f.root);
  }
});

// ---- WebKit's remote inspector ---------------------------------------------

test('a normal start leaves the ports of WebKit inspector variables closed', async () => {
  const [http, remote] = [await freePort(), await freePort()];
  const env = { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${remote}` };
  const f = tempFolders();
  const normal = await startWindow(f, { env });
  try {
    // The page loads, and goes on for a while.
    for (const end = Date.now() + 4000; Date.now() < end; await sleep(250))
      assert.deepEqual([await portOpen(http), await portOpen(remote)], [false, false]);
  } finally {
    await normal.stop();
    removeTree(f.root);
  }
  // The same variables in a run for WebDriver open the inspector: the test
  // above would see a port opened.
  const g = tempFolders();
  const automation = await startWindow(g, { env, args: ['--automation'] });
  try {
    let opened = false;
    for (const end = Date.now() + 10000; !opened && Date.now() < end; await sleep(250)) opened = await portOpen(http);
    assert.ok(opened, 'the inspector port of an --automation run');
  } finally {
    await automation.stop();
    removeTree(g.root);
  }
});
