// The test rig itself: generated photos as the app analyses them, the app's
// environment, a restart on the same folders, a stored sign-in, and no
// process left behind. Run with tests/e2e/run.sh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { albumId, groupMembers, keyringSecret, launch, removeTree, signIn, tempFolders } from './lib/app.mjs';
import { makePhotos, makeShoot } from './lib/photos.mjs';

let app;
let shoot;
let folder;
let picked;

before(async () => {
  app = await launch({ pickFolder: '/tmp/escolhida', env: { QUORVEL_VIEW: 'grid' } });
  folder = path.join(app.folders.root, 'Ensaio de maio');
  picked = path.join(app.folders.root, 'Escolhida');
  fs.mkdirSync(picked);
  shoot = makeShoot(folder, { count: 8, bursts: [[2, 3]], blurred: [6] });
});

after(async () => {
  if (app) await app.close();
});

const bitsApart = (a, b) => {
  let x = BigInt('0x' + a) ^ BigInt('0x' + b);
  let n = 0;
  for (; x; x >>= 1n) n += Number(x & 1n);
  return n;
};

test('generated photos are real JPEGs with their sizes and camera facts', () => {
  const more = makePhotos(path.join(app.folders.root, 'outros'), [
    { name: 'grande.jpg', width: 1200, height: 800, exif: { Model: 'TC-9', ISO: 3200, Orientation: 6 } },
    { name: 'sem-exif.jpg', width: 300, height: 200, exif: false },
    { name: 'quadro.png', width: 64, height: 64 },
    { name: 'dia 2/a:b [1] 100%.jpg', width: 100, height: 80, exif: { LensModel: null } },
  ]);
  const read = (p) =>
    JSON.parse(
      execFileSync('exiftool', ['-j', '-n', '-ImageWidth', '-ImageHeight', '-Make', '-Model', '-ISO', '-Orientation',
        '-DateTimeOriginal', '-SubSecTimeOriginal', '-LensModel', '-FNumber', '-ExposureTime', '-FocalLength', p]),
    )[0];
  const cases = [
    [shoot[0].path, { ImageWidth: 640, ImageHeight: 427, Make: 'Testcam', Model: 'TC-5', ISO: 400,
      DateTimeOriginal: '2024:05:18 14:00:00', SubSecTimeOriginal: '000', LensModel: 'TC 24-70mm F2.8',
      FNumber: 2.8, ExposureTime: 0.004, FocalLength: 50 }],
    [shoot[3].path, { DateTimeOriginal: '2024:05:18 14:02:00', SubSecTimeOriginal: 200 }],
    [more[0].path, { ImageWidth: 1200, ImageHeight: 800, Model: 'TC-9', ISO: 3200, Orientation: 6 }],
    [more[1].path, { ImageWidth: 300, ImageHeight: 200, Make: undefined, DateTimeOriginal: undefined }],
    [more[2].path, { ImageWidth: 64, ImageHeight: 64, Make: undefined }],
    [more[3].path, { ImageWidth: 100, ImageHeight: 80, Make: 'Testcam', LensModel: undefined }],
  ];
  for (const [file, want] of cases) {
    const got = read(file);
    for (const [k, v] of Object.entries(want)) assert.equal(String(got[k]), String(v), `${path.basename(file)} ${k}`);
  }
  assert.equal(more[3].path, path.join(app.folders.root, 'outros', 'dia 2', 'a:b [1] 100%.jpg'));
  assert.deepEqual(fs.readdirSync(path.join(app.folders.root, 'outros')).sort(), ['dia 2', 'grande.jpg', 'quadro.png', 'sem-exif.jpg']);
  assert.throws(() => makePhotos(app.folders.root, [{ name: 'x.jpg', exif: { Flash: 1 } }]), /EXIF tag not known here: Flash/);
});

test('the app analyses the shoot: bursts hash close, other scenes far, the blurred photo measures soft', async () => {
  const opened = await app.call('open_folder', { path: folder });
  assert.equal(opened.id, albumId(folder));
  await app.call('analyze_album', { id: opened.id, force: false });
  const album = app.album(opened.id);
  const byName = Object.fromEntries(album.photos.map((p) => [path.basename(p.path), p]));
  const photo = (i) => byName[shoot[i].name];
  assert.equal(album.photos.length, 8);
  for (const p of album.photos) assert.equal(p.error, null, p.path);
  const hash = (i) => photo(i).metrics.hash;
  // Photos 2, 3 and 4 are one burst.
  assert.ok(bitsApart(hash(2), hash(3)) <= 6, `${hash(2)} ${hash(3)}`);
  assert.ok(bitsApart(hash(3), hash(4)) <= 6, `${hash(3)} ${hash(4)}`);
  for (const [a, b] of [[0, 1], [1, 2], [4, 5], [5, 7], [0, 7]])
    assert.ok(bitsApart(hash(a), hash(b)) >= 12, `${a}/${b}: ${hash(a)} ${hash(b)}`);
  const sharp = album.photos.filter((p) => p !== photo(6)).map((p) => p.metrics.sharpness);
  assert.ok(photo(6).metrics.sharpness * 4 < Math.min(...sharp), `${photo(6).metrics.sharpness} vs ${sharp}`);
  assert.deepEqual(photo(0).exif, { camera: 'Testcam TC-5', lens: 'TC 24-70mm F2.8', iso: 400, aperture: 2.8, shutter: '1/250s', focal: 50 });
  assert.equal(photo(3).capturedAt - photo(2).capturedAt, 200);
});

test('the app runs with its own folders, the test environment and arguments', async () => {
  const [pid] = app.appPids();
  assert.ok(pid, 'the app runs in the rig\'s process group');
  const env = Object.fromEntries(
    fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
  assert.equal(env.XDG_DATA_HOME, app.folders.data);
  assert.equal(env.XDG_CACHE_HOME, app.folders.cache);
  assert.equal(env.HOME, app.folders.home);
  assert.equal(env.LC_ALL, 'C.UTF-8');
  assert.equal(env.QUORVEL_TEST_PICK_FOLDER, '/tmp/escolhida');
  assert.match(env.QUORVEL_API_OLVO, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.equal(env.QUORVEL_VIEW, 'grid');
  assert.deepEqual(await app.invoke('startup_view'), { ok: 'grid' });
  assert.deepEqual(await app.invoke('startup_folder'), { ok: null });
});

test('a restart keeps the folders and takes new arguments and variables', async () => {
  const id = albumId(folder);
  await app.call('rename_album', { id, name: 'Maio' });
  const before = app.pgid;
  await app.restart({ args: [folder], env: { QUORVEL_VIEW: null }, pickFolder: picked });
  assert.deepEqual(groupMembers(before), [], 'the first app and its driver are gone');
  assert.equal(app.album(id).name, 'Maio');
  const list = await app.call('list_albums');
  assert.deepEqual(list.map((a) => [a.id, a.name]), [[id, 'Maio']]);
  assert.deepEqual(await app.invoke('startup_folder'), { ok: fs.realpathSync(folder) });
  assert.deepEqual(await app.invoke('startup_view'), { ok: null });
  const env = fs.readFileSync(`/proc/${app.appPids()[0]}/environ`, 'utf8');
  assert.ok(env.includes(`\0QUORVEL_TEST_PICK_FOLDER=${picked}\0`));
});

test('a stored sign-in keeps its tokens in the keyring only and survives a restart', async () => {
  await signIn(app, { provider: 'dravo', accessToken: 'tok-a', refreshToken: 'tok-r' });
  const want = { provider: 'dravo', profile: { name: 'Ana Teste', email: 'ana@example.invalid', avatar: null, org: 'Estúdio Teste', roles: [] } };
  const loaded = await app.call('session_load');
  assert.deepEqual({ provider: loaded.provider, profile: loaded.profile }, want);
  assert.equal(keyringSecret('access_token'), 'tok-a');
  assert.equal(keyringSecret('refresh_token'), 'tok-r');
  const file = fs.readFileSync(path.join(app.folders.appData, 'session.json'), 'utf8');
  assert.ok(!file.includes('tok-'), file);
  await app.restart();
  const again = await app.call('session_load');
  assert.deepEqual({ provider: again.provider, profile: again.profile }, want);
  // A closed port: the provider cannot be reached.
  const r = await app.invoke('auth_api', { call: { provider: 'dravo', method: 'GET', path: '/api/membership/auth/me', auth: true } });
  assert.equal(typeof r.err?.text, 'string', JSON.stringify(r));
  await app.call('session_clear');
  assert.equal(keyringSecret('access_token'), null);
});

test('raw bytes come back as a Buffer, and a screenshot is a picture of the window', async () => {
  const album = app.album(albumId(folder));
  const thumb = album.photos[0].thumb;
  const bytes = await app.call('read_cached', { path: thumb });
  assert.ok(Buffer.isBuffer(bytes));
  assert.deepEqual(bytes, fs.readFileSync(thumb));
  const shot = await app.screenshot('start');
  if (shot) assert.equal(execFileSync('identify', ['-format', '%wx%h', shot], { encoding: 'utf8' }), '1480x940');
});

test('a folder tree is removed while another process still writes files into it for a moment', async () => {
  // as a window's WebKit processes write their shader cache a moment after the window is gone
  const { root } = tempFolders();
  const cache = path.join(root, 'cache', 'mesa_shader_cache');
  fs.mkdirSync(cache, { recursive: true });
  const write = `const fs = require('fs'); const end = Date.now() + 1000; let i = 0;
    try { while (Date.now() < end) fs.writeFileSync(process.argv[1] + '/f' + (i++ % 500), 'x'); } catch {}`;
  const writer = spawn(process.execPath, ['-e', write, cache], { stdio: 'ignore' });
  const ended = new Promise((r) => writer.once('exit', r));
  try {
    while (fs.existsSync(cache) && fs.readdirSync(cache).length < 50) await new Promise((r) => setTimeout(r, 10));
    removeTree(root);
    assert.equal(fs.existsSync(root), false);
  } finally {
    writer.kill();
    await ended;
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('closing ends the driver, the app and its web processes', async () => {
  const pgid = app.pgid;
  assert.ok(groupMembers(pgid).length >= 2);
  await app.close();
  assert.deepEqual(groupMembers(pgid), []);
  assert.ok(!fs.existsSync(app.folders.root), 'the folders made for the app are removed');
  app = null;
});
