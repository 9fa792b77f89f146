// Opening a large analysed album in the real window, and repainting a card
// after a mark key, beside the page's own get_album and classification of the
// same album in the same run.
//
//   tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/album.mjs
//
// The album (5,000 photos, or BENCH_PHOTOS) is written straight into the data folder:
// photos 6000 x 4000 with measures, bursts of three every tenth photo, faces
// with descriptors of six recurring people on two photos in five, and a
// cached thumbnail each (links to 48 small JPEGs). Figures:
// - peer: `get_album` through the bridge, then the store's classification of
//   the open album (the classifier run the album screen waits for);
// - open: from asking `get_album` to the first frame painted with the grid
//   built, and to the thumbnails in view decoded; the first open of the run
//   (fonts, caches and the classifier's code still cold) apart from the median
//   of the later ones;
// - mark: from a key press (X, then U, alternately) on the active photo to its
//   card changed in the page, and to the frame that shows it (the first mark
//   of the run apart: the window draws its first image filter for it); beside
//   it the window's floor: a change of one small text to the frame that shows it;
// - a scroll to the middle of the grid: to the frame that shows its cards;
//   and a steady scroll of 120 px a frame: how long its frames take.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fnv1a64, launch, signIn } from '../../tests/e2e/lib/app.mjs';
import { makePhotos } from '../../tests/e2e/lib/photos.mjs';

const count = Number(process.env.BENCH_PHOTOS || 5000);
const OPENS = 6;
const MARKS = 30;
const THUMBS = 48;

/** A small deterministic random number generator. */
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const hex16 = (r) => Array.from({ length: 16 }, () => Math.floor(r() * 16).toString(16)).join('');
/** A hash n bits away from `hash` (the lowest bits flipped). */
const nearHash = (hash, n) => (BigInt('0x' + hash) ^ (2n ** BigInt(n) - 1n)).toString(16).padStart(16, '0');

function writeAlbum(app) {
  const r = rng(7);
  const folder = path.join(app.folders.root, 'Formatura');
  fs.mkdirSync(folder, { recursive: true });
  const id = fnv1a64(fs.realpathSync(folder));

  // The thumbnails: 48 scenes at the size analysis writes them.
  const scenes = path.join(app.folders.root, 'scenes');
  fs.mkdirSync(scenes);
  makePhotos(scenes, Array.from({ length: THUMBS }, (_, i) => ({ name: `s${i}.jpg`, width: 560, height: 373, scene: i, exif: false })));
  const cache = path.join(app.folders.appCache, id);
  fs.mkdirSync(cache, { recursive: true });

  const people = Array.from({ length: 6 }, () => Array.from({ length: 128 }, () => r() * 0.2 - 0.1));
  const start = Date.UTC(2024, 10, 30, 19, 0, 0);
  const photos = [];
  let hash = hex16(r);
  let faceCount = 0;
  for (let i = 0; i < count; i++) {
    const name = `IMG_${String(i + 1).padStart(5, '0')}.jpg`;
    const pid = fnv1a64(name);
    const inBurst = i % 10;
    if (inBurst === 0 || inBurst > 2) hash = hex16(r);
    const thumb = path.join(cache, `${pid}_t.jpg`);
    fs.linkSync(path.join(scenes, `s${i % THUMBS}.jpg`), thumb);
    const faces = [];
    if (i % 5 < 2) {
      for (let k = 0; k < 1 + (i % 2); k++) {
        const who = people[(i + k) % people.length];
        faces.push({
          x: 0.2 + 0.3 * k, y: 0.25, w: 0.12, h: 0.18, score: 0.9,
          leftEar: 0.15 + r() * 0.2, rightEar: 0.15 + r() * 0.2, sharpness: 40 + r() * 80,
          descriptor: who.map((v) => +(v + (r() - 0.5) * 0.02).toFixed(4)), landmarks: [],
        });
      }
      faceCount += faces.length;
    }
    photos.push({
      id: pid, name, relPath: name, path: path.join(folder, name), ext: 'jpg', isRaw: false, pairPath: null,
      size: 6_000_000 + Math.floor(r() * 4_000_000), mtime: start + i * 20_000, width: 6000, height: 4000,
      capturedAt: start + i * 20_000 + (inBurst > 0 && inBurst < 3 ? -19_700 : 0),
      exif: { camera: 'Testcam TC-5', lens: 'TC 24-70mm F2.8', iso: 800, aperture: 2.8, shutter: '1/200s', focal: 50 },
      thumb, preview: thumb,
      metrics: {
        sharpness: 20 + r() * 180, sharpnessGlobal: 10 + r() * 90, brightness: 0.3 + r() * 0.35, contrast: 0.2,
        highlights: r() * 0.02, shadows: r() * 0.15, hash: inBurst > 0 && inBurst < 3 ? nearHash(hash, inBurst * 2) : hash,
      },
      faces, user: { rating: null, pick: null, color: null }, edit: null, editedThumb: null, mask: null, error: null,
    });
  }
  const now = Date.now();
  const album = {
    id, name: 'Formatura', path: folder, photoCount: count, createdAt: now, updatedAt: now, analyzedAt: now,
    analysisMs: 600_000, cover: photos[0].thumb, photos, cull: {},
  };
  fs.mkdirSync(app.folders.albums, { recursive: true });
  fs.writeFileSync(path.join(app.folders.albums, `${id}.json`), JSON.stringify(album));
  return { id, faceCount, bytes: fs.statSync(path.join(app.folders.albums, `${id}.json`)).size };
}

const app = await launch();
try {
  const { id, faceCount, bytes } = writeAlbum(app);
  await signIn(app);
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  // The models' late load at start is over before anything is timed.
  await app.inPage(`await window.__QUORVEL_STORE__.loadModels().catch(() => {})`);

  // The measures run in the page on their own; the script only starts them.
  const started = await app.inPage(
    `window.__bench = null;
     (async () => {
     const s = window.__QUORVEL_STORE__;
     const [id, opens, marks] = args;
     const now = () => performance.now();
     const frame = () => new Promise((r) => requestAnimationFrame(() => r(now())));
     const until = async (test, what) => {
       window.__step = what;
       for (let t = now(); !test(); ) {
         await frame();
         if (now() - t > 30000) throw new Error('timed out waiting for ' + what);
       }
     };
     const painted = async () => { await frame(); return frame(); }; // the frame after the change was presented
     const thumbsInView = () => {
       const g = document.querySelector('.grid-scroll')?.getBoundingClientRect();
       if (!g) return false;
       const cards = [...document.querySelectorAll('.grid-scroll .card')].filter((c) => {
         const b = c.getBoundingClientRect();
         return b.bottom > g.top && b.top < g.bottom;
       });
       return cards.length > 0 && cards.every((c) => { const i = c.querySelector('img.thumb'); return i && i.complete && i.naturalWidth > 0; });
     };
     const out = { opens: [], peer: [], marks: [] };

     for (let k = 0; k < opens; k++) {
       s.goHome();
       await until(() => !!document.querySelector('.home'), 'home');
       await painted();
       // open
       const t0 = now();
       const album = await s.api.getAlbum(id);
       const t1 = now();
       s.enterAlbum(album);
       const t2 = now();
       await until(() => document.querySelector('.grid-scroll .card'), 'grid');
       const grid = await painted();
       await until(thumbsInView, 'thumbs');
       const thumbs = await painted();
       out.opens.push({ getAlbum: t1 - t0, enter: t2 - t1, grid: grid - t0, thumbs: thumbs - t0 });
       // peer: get_album again, and the classification of the open album
       const p0 = now();
       await s.api.getAlbum(id);
       const p1 = now();
       s.state.cull = { ...s.state.cull }; // new preferences: the whole classification again
       s.ai;
       const p2 = now();
       out.peer.push({ getAlbum: p1 - p0, classify: p2 - p1 });
     }
     out.cards = document.querySelectorAll('.grid-scroll .card').length;
     out.columns = Number(document.querySelector('[data-grid-columns]').dataset.gridColumns);
     out.visible = s.visible.length;
     out.people = s.people.length;

     // marks on the active photo (the first shown: the album's first may be folded in a stack)
     s.state.activeId = s.visible[0].id;
     const activeCard = () => document.querySelector('.grid-scroll .card.active');
     for (let k = 0; k < marks; k++) {
       const reject = k % 2 === 0;
       await painted();
       const t0 = now();
       window.dispatchEvent(new KeyboardEvent('keydown', { key: reject ? 'x' : 'u', bubbles: true }));
       await Promise.resolve();
       await until(() => activeCard()?.classList.contains('rejected') === reject, 'mark');
       const dom = now();
       const shown = await painted();
       out.marks.push({ dom: dom - t0, painted: shown - t0 });
     }
     await s.flushSaves();

     // the window's floor: the time from a change of one small text to the frame that shows it
     const floor = [];
     const b = document.querySelector('.album-head .sub b');
     for (let k = 0; k < 10; k++) {
       await painted();
       const t0 = now();
       b.textContent = String(k);
       floor.push((await painted()) - t0);
     }
     out.floor = floor;

     // a jump to the middle of the grid
     const g = document.querySelector('.grid-scroll');
     await painted();
     const j0 = now();
     g.scrollTop = g.scrollHeight / 2;
     await until(() => {
       const b = g.getBoundingClientRect();
       return [...document.querySelectorAll('.grid-scroll .card')].some((c) => {
         const r = c.getBoundingClientRect();
         return r.top < b.bottom && r.bottom > b.top;
       });
     }, 'scroll');
     out.scroll = (await painted()) - j0;
     await until(thumbsInView, 'scroll thumbs');
     out.scrollThumbs = (await painted()) - j0;
     // a steady scroll, 120 px a frame for 90 frames: the frames' lengths
     g.scrollTop = 0;
     await until(thumbsInView, 'top');
     await painted();
     const lengths = [];
     let last = await frame();
     for (let k = 0; k < 90; k++) {
       g.scrollTop += 120;
       const t = await frame();
       lengths.push(t - last);
       last = t;
     }
     out.steady = lengths;
     out.frame = await (async () => { const a = await frame(); const b = await frame(); const c = await frame(); return (c - a) / 2; })();
     return out;
     })().then((ok) => (window.__bench = { ok }), (err) => (window.__bench = { err: String(err && err.message || err) + ' (at ' + window.__step + ') ' + JSON.stringify({ modal: window.__QUORVEL_STORE__.state.modal, active: window.__QUORVEL_STORE__.state.activeId, screen: window.__QUORVEL_STORE__.state.screen, view: window.__QUORVEL_STORE__.state.view, pick: window.__QUORVEL_STORE__.active?.user, cls: document.querySelector('.grid-scroll .card.active')?.className, focus: document.activeElement?.tagName }) }));
     return true;`,
    id,
    OPENS,
    MARKS,
  );
  if (started.err) throw new Error(JSON.stringify(started.err));
  const r = await app.waitFor('return window.__bench', { timeout: 10 * 60 * 1000, what: 'the measures' });
  if (r.err) throw new Error(r.err);
  const o = r.ok;
  const ms = (x) => `${x.toFixed(1)} ms`;
  const FRAME = 1000 / 60; // the goal's frames: a 60 Hz display
  const frames = (x) => `${(x / FRAME).toFixed(2)} frames`;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const warm = o.opens.slice(1);
  const peer = o.peer.slice(1);
  const peerTotal = median(peer.map((p) => p.getAlbum + p.classify));
  const open = median(warm.map((x) => x.grid));
  const openThumbs = median(warm.map((x) => x.thumbs));
  const cold = o.opens[0];
  const coldPeer = o.peer[0].getAlbum + o.peer[0].classify;
  console.log(`album: ${count} photos (${(bytes / 1e6).toFixed(1)} MB of JSON, ${faceCount} faces, ${o.people} people), ` +
    `${o.visible} in the grid, ${o.columns} columns, ${o.cards} cards built; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}; ` +
    `idle animation frames every ${ms(o.frame)}`);
  console.log(`peer: get_album ${ms(median(peer.map((p) => p.getAlbum)))} + classify ${ms(median(peer.map((p) => p.classify)))} = ${ms(peerTotal)}`);
  console.log(`open -> grid painted:       ${ms(open)} (median of ${warm.length}), ${(open / peerTotal).toFixed(2)}x get_album + classify (goal: 2x)`);
  console.log(`open -> thumbnails in view: ${ms(openThumbs)}, ${(openThumbs / peerTotal).toFixed(2)}x`);
  console.log(`first open of the run:      grid ${ms(cold.grid)}, thumbnails ${ms(cold.thumbs)}, against ${ms(coldPeer)} (${(cold.grid / coldPeer).toFixed(2)}x)`);
  // The first mark of the page apart: it is the first rejected card, and the
  // window draws its first image filter then (a one-off cost of the window).
  const later = o.marks.slice(1);
  const dom = later.map((m) => m.dom);
  const shown = later.map((m) => m.painted);
  console.log(`mark key -> card changed:   median ${ms(median(dom))}, max ${ms(Math.max(...dom))}`);
  console.log(`mark key -> card painted:   median ${ms(median(shown))} (${frames(median(shown))} of 60 Hz), ` +
    `max ${ms(Math.max(...shown))} (goal: 2 frames)`);
  console.log(`first mark of the run:      changed ${ms(o.marks[0].dom)}, painted ${ms(o.marks[0].painted)}`);
  console.log(`any small repaint (floor): median ${ms(median(o.floor))} (${frames(median(o.floor))})`);
  const steady = [...o.steady].sort((a, b) => a - b);
  console.log(`steady scroll, 120 px a frame: frames median ${ms(median(steady))}, 90th percentile ${ms(steady[Math.floor(steady.length * 0.9)])}, ` +
    `longest ${ms(steady.at(-1))}`);
  console.log(`scroll to the middle:       painted ${ms(o.scroll)}, thumbnails in view ${ms(o.scrollThumbs)}`);
} finally {
  await app.close();
}
