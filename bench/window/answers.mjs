// Large answers of the native side reaching the page in the real window,
// beside the same work without the way to the page, measured in the same run.
//
//   flock /tmp/quorvel-bench.lock tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/answers.mjs
//
// - JSON: `get_album` of an analysed album of 5,000 photos with faces
//   (lib/big-album.mjs; BENCH_PHOTOS) through the page API, against the
//   headless driver's answer to the same call on a copy of the album plus the
//   page's own JSON.parse of the same text (and, apart, the driver's first
//   answer, which reads the album file);
// - bytes: `read_cached` of a 20 MB file of the cache (BENCH_MB) through the
//   page API, against reading the file (readFileSync here); and of the byte
//   answers the page really asks for: the 2048-pixel previews that
//   `analyze_album` makes of two photos of 6000 x 4000 (light and heavy grain,
//   about 0.3 and 1.4 MB) and a retouch mask as the page's mask builder saves
//   it through `save_mask`, each against reading its file.
// Beside them, for both, the bridge scheme read by a plain fetch of the page.
// Each figure is the median of the rounds after the first, measured on the
// album list and again with the album open in the grid.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BIN, appEnv, launch, removeTree, signIn, tempFolders } from '../../tests/e2e/lib/app.mjs';
import { makePhotos } from '../../tests/e2e/lib/photos.mjs';
import { facePoints } from '../../web/src/testing/face-points.js';
import { writeAlbum } from './lib/big-album.mjs';

const count = Number(process.env.BENCH_PHOTOS || 5000);
const MB = Number(process.env.BENCH_MB || 20);
const ROUNDS = 11;
// The small answers vary more from one round to the next.
const SMALL_ROUNDS = 31;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const later = (xs) => xs.slice(1);
const ms = (x) => `${x.toFixed(1)} ms`;
const sized = (n) => (n >= 1e6 ? `${(n / 1e6).toFixed(2)} MB` : `${(n / 1e3).toFixed(0)} KB`);

/**
 * The page's real byte answers, made as the app makes them: two photos of
 * 6000 x 4000 analysed (their previews) and the retouch mask of the first,
 * painted by the page's mask builder and stored through save_mask. Answers
 * [what, path] pairs.
 */
async function realBytes(app) {
  const folder = path.join(app.folders.root, 'Grão');
  const shot = makePhotos(folder, [
    { name: 'IMG_0001.jpg', width: 6000, height: 4000, grain: 0.6, quality: 92 },
    { name: 'IMG_0002.jpg', width: 6000, height: 4000, grain: 7, quality: 92 },
  ]);
  const album = await app.call('open_folder', { path: folder });
  const analysed = await app.call('analyze_album', { id: album.id, force: false });
  const photos = shot.map((s) => analysed.photos.find((p) => p.path === s.path));
  if (photos.some((p) => !p?.preview)) throw new Error(`no previews: ${JSON.stringify(photos.map((p) => p?.error))}`);
  const face = { x: 0.35, y: 0.2, w: 0.3, h: 0.5, score: 0.9, leftEar: 0.3, rightEar: 0.3, sharpness: 0, descriptor: [], landmarks: facePoints().flat() };
  const first = { ...photos[0], faces: [face] };
  const saved = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     const [albumId, photo] = args;
     const png = await s.buildMask(photo);
     return s.api.saveMask(albumId, photo.id, png);`,
    album.id,
    first,
  );
  if (!saved.ok?.mask) throw new Error(`no mask: ${JSON.stringify(saved)}`);
  return [
    ['the 2048-pixel preview (light grain)', photos[0].preview],
    ['the 2048-pixel preview (heavy grain)', photos[1].preview],
    ['the retouch mask', saved.ok.mask],
  ];
}

/**
 * The headless driver on `folders`: `call(cmd, args)` answers how
 * long its answer took, to its last byte. The answer is not gathered into a
 * text (a line of megabytes costs its reader more than the driver takes):
 * only its start is kept, to check it.
 */
async function startDriver(folders) {
  const proc = spawn(path.join(path.dirname(BIN), 'quorvel-dispatch'), [], {
    env: await appEnv(folders),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  // One call at a time: each waits for its answer before the next is sent.
  let waiting = null; // { head, done }
  proc.stdout.on('data', (chunk) => {
    for (let at = 0; waiting && at < chunk.length; ) {
      const nl = chunk.indexOf(10, at);
      const end = nl < 0 ? chunk.length : nl;
      if (waiting.head.length < 64) waiting.head += chunk.toString('latin1', at, Math.min(end, at + 64));
      if (nl < 0) break;
      const { head, done } = waiting;
      waiting = null;
      done(head);
      at = nl + 1;
    }
  });
  let next = 1;
  return {
    async call(cmd, args) {
      const id = next++;
      const answered = new Promise((done) => (waiting = { head: '', done }));
      const t0 = performance.now();
      proc.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      const head = await answered;
      const t = performance.now() - t0;
      if (!head.startsWith(`{"id":${id},"ok":`)) throw new Error(`${cmd}: ${head}`);
      return t;
    },
    close() {
      proc.stdin.end();
      return new Promise((r) => proc.once('exit', r));
    },
  };
}

// The page's side: each round the call through the page API, the same call
// as a plain fetch of the bridge scheme, and (JSON) the parse of its text.
const PAGE = `
  const [cmd, callArgs, rounds, json] = args;
  const now = () => performance.now();
  const out = { api: [], scheme: [], parse: [] };
  const raw = () => fetch('quorvel-ipc://localhost/invoke/' + cmd, { method: 'POST', body: JSON.stringify(callArgs), cache: 'no-store' });
  for (let k = 0; k < rounds; k++) {
    let t = now();
    const answer = await window.__QUORVEL__.invoke(cmd, callArgs);
    out.api.push(now() - t);
    t = now();
    const res = await raw();
    const body = json ? await res.text() : await res.arrayBuffer();
    out.scheme.push(now() - t);
    if (json) {
      t = now();
      JSON.parse(body);
      out.parse.push(now() - t);
      out.size = body.length;
      out.photos = answer.photos.length;
    } else {
      out.size = answer.byteLength;
      out.same = answer.byteLength === body.byteLength;
    }
  }
  return out;`;

const app = await launch();
let driver;
try {
  const { id, faceCount, bytes } = writeAlbum(app, count);
  // The page as a photographer sees it before opening the album: the album list.
  await signIn(app);
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  const file = path.join(app.folders.appCache, id, 'large.bin');
  fs.writeFileSync(file, crypto.randomBytes(MB * 1e6));
  const small = await realBytes(app);

  // The driver's answers first, then the page's, so that the two never run at
  // once; the driver works on a copy of the album, as the window holds its
  // data folder.
  const copy = tempFolders('quorvel-bench-');
  fs.cpSync(app.folders.albums, copy.albums, { recursive: true });
  driver = await startDriver(copy);
  const native = [];
  for (let k = 0; k < ROUNDS; k++) native.push(await driver.call('get_album', { id }));
  await driver.close();
  driver = null;
  removeTree(copy.root);
  const readTimes = (f, rounds) => {
    const out = [];
    for (let k = 0; k < rounds; k++) {
      const t0 = performance.now();
      fs.readFileSync(f);
      out.push(performance.now() - t0);
    }
    return median(later(out));
  };
  const read = readTimes(file, ROUNDS);
  const smallReads = small.map(([, f]) => readTimes(f, SMALL_ROUNDS));

  // Each measure twice: on the album list (an idle page), then with the
  // album open in the grid (a page with thousands of cards, where analysis
  // answers and the loupe's previews arrive).
  const measure = async () => {
    const album = await app.inPage(PAGE, 'get_album', { id }, ROUNDS, true);
    if (album.err) throw new Error(JSON.stringify(album.err));
    const cached = await app.inPage(PAGE, 'read_cached', { path: file }, ROUNDS, false);
    if (cached.err) throw new Error(JSON.stringify(cached.err));
    const [a, c] = [album.ok, cached.ok];
    if (a.photos !== count || c.size !== MB * 1e6 || !c.same) throw new Error(`wrong answers: ${JSON.stringify({ a: a.photos, c: c.size })}`);
    const s = [];
    for (const [what, f] of small) {
      const r = await app.inPage(PAGE, 'read_cached', { path: f }, SMALL_ROUNDS, false);
      if (r.err) throw new Error(JSON.stringify(r.err));
      if (r.ok.size !== fs.statSync(f).size || !r.ok.same) throw new Error(`wrong answer for ${what}: ${r.ok.size}`);
      s.push(r.ok);
    }
    return { a, c, s };
  };
  const home = await measure();
  const opened = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     s.enterAlbum(await s.api.getAlbum(args[0]));
     for (let t = performance.now(); !document.querySelector('.grid-scroll .card'); await new Promise((r) => requestAnimationFrame(r)))
       if (performance.now() - t > 30000) throw 'the grid did not show';
     return document.querySelectorAll('.grid-scroll .card').length;`,
    id,
  );
  if (opened.err) throw new Error(JSON.stringify(opened.err));
  const inAlbum = await measure();

  console.log(`album: ${count} photos, ${faceCount} faces (${(bytes / 1e6).toFixed(1)} MB file, ${(home.a.size / 1e6).toFixed(1)} M characters of JSON); ` +
    `${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  const answer = median(later(native));
  console.log(`peers: the driver's get_album answer ${ms(answer)} (its first, which reads the album file, ${ms(native[0])}); ` +
    `reading the ${MB} MB file ${ms(read)}`);
  for (const [where, { a, c, s }] of [['album list', home], ['album open', inAlbum]]) {
    const api = median(later(a.api));
    const peer = answer + median(later(a.parse));
    const bytesApi = median(later(c.api));
    console.log(`${where}: get_album through the page API ${ms(api)} (first ${ms(a.api[0])}), ` +
      `${(api / peer).toFixed(2)}x the driver's answer + JSON.parse ${ms(median(later(a.parse)))} (goal: 1.3x); ` +
      `as a fetch of the bridge scheme ${ms(median(later(a.scheme)))}`);
    console.log(`${where}: read_cached of ${MB} MB through the page API ${ms(bytesApi)} (first ${ms(c.api[0])}), ` +
      `${(bytesApi / read).toFixed(2)}x reading the file; as a fetch of the bridge scheme ${ms(median(later(c.scheme)))}`);
    small.forEach(([what], i) => {
      const api = median(later(s[i].api));
      const scheme = median(later(s[i].scheme));
      console.log(`${where}: read_cached of ${what}, ${sized(s[i].size)}: through the page API ${ms(api)} (first ${ms(s[i].api[0])}), ` +
        `as a fetch of the bridge scheme ${ms(scheme)}, scheme − page API ${(scheme - api).toFixed(1)} ms; reading the file ${ms(smallReads[i])}`);
    });
  }
} finally {
  if (driver) await driver.close();
  await app.close();
}
