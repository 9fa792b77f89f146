// Opening a large analysed album in the real window, and repainting a card
// after a mark key, beside the page's own get_album and classification of the
// same album in the same run.
//
//   tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/album.mjs
//
// The album (5,000 photos, or BENCH_PHOTOS) is written straight into the data folder
// (lib/big-album.mjs). Figures:
// - peer: `get_album` through the bridge, then the store's classification of
//   the open album (the classifier run the album screen waits for);
// - open: from asking `get_album` to the first frame painted with the grid
//   built, to the thumbnails in view decoded, and to the people listed in the
//   side panel (with the longest frame after the grid's); the first open of the run
//   (fonts, caches and the classifier's code still cold) apart from the median
//   of the later ones;
// - mark: from a key press (X, then U, alternately) on the active photo to its
//   card changed in the page, and to the frame that shows it (the first mark
//   of the run apart: the window draws its first image filter for it); beside
//   it the window's floor: a change of one small text to the frame that shows it;
// - a scroll to the middle of the grid: to the frame that shows its cards;
//   and a steady scroll of 120 px a frame: how long its frames take.
import os from 'node:os';
import { launch } from '../../tests/e2e/lib/app.mjs';
import { toAlbumList, measures, pageTools } from './lib/window.mjs';
import { writeAlbum } from './lib/big-album.mjs';

const count = Number(process.env.BENCH_PHOTOS || 5000);
const OPENS = 6;
const MARKS = 30;

const app = await launch();
try {
  const { id, faceCount, bytes } = writeAlbum(app, count);
  await toAlbumList(app);

  // The measures run in the page on their own; the script only starts them.
  const started = await app.inPage(
    `window.__bench = null;
     (async () => {
     const s = window.__QUORVEL_STORE__;
     const [id, opens, marks] = args;
     ${pageTools(30000)}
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
       // from the grid painted on, frame by frame: the thumbnails in view, the
       // people in the side panel, and the longest frame until both are there
       let people = null;
       let longest = 0;
       let seenAt = grid;
       const look = () => {
         const t = now();
         longest = Math.max(longest, t - seenAt);
         seenAt = t;
         if (people == null && document.querySelector('.sidebar .person[data-person]')) people = t - t0;
       };
       await until(() => { look(); return thumbsInView(); }, 'thumbs');
       await frame();
       look();
       const thumbs = await frame(); // painted(), looking at each frame
       look();
       await until(() => { look(); return people != null; }, 'people');
       out.opens.push({ getAlbum: t1 - t0, enter: t2 - t1, grid: grid - t0, thumbs: thumbs - t0, people, longest });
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
     out.floor = await repaintFloor(document.querySelector('.album-head .sub b'), 10);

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
  const o = await measures(app);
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
  console.log(`open -> grid painted:       ${ms(open)} (median of ${warm.length}), ${(open / peerTotal).toFixed(2)}x get_album + classify (goal: 1.3x)`);
  console.log(`open -> thumbnails in view: ${ms(openThumbs)}, ${(openThumbs / peerTotal).toFixed(2)}x`);
  console.log(`open -> people listed:      ${ms(median(warm.map((x) => x.people)))}; the longest frame from the grid painted to then ` +
    `${ms(median(warm.map((x) => x.longest)))} (median), ${ms(Math.max(...warm.map((x) => x.longest)))} (longest)`);
  console.log(`first open of the run:      grid ${ms(cold.grid)}, thumbnails ${ms(cold.thumbs)}, against ${ms(coldPeer)} (${(cold.grid / coldPeer).toFixed(2)}x; goal: 2x)`);
  console.log(`of an open:                 get_album ${ms(median(warm.map((x) => x.getAlbum)))}, entering the album (the store's work) ` +
    `${ms(median(warm.map((x) => x.enter)))}, the rest to the grid painted ${ms(median(warm.map((x) => x.grid - x.getAlbum - x.enter)))}; ` +
    `first open: ${ms(cold.getAlbum)}, ${ms(cold.enter)}, ${ms(cold.grid - cold.getAlbum - cold.enter)}`);
  // The first mark of the page apart: it is the first rejected card, and the
  // window draws its first image filter then (a one-off cost of the window).
  const later = o.marks.slice(1);
  const dom = later.map((m) => m.dom);
  const shown = later.map((m) => m.painted);
  console.log(`mark key -> card changed:   median ${ms(median(dom))}, max ${ms(Math.max(...dom))}`);
  console.log(`mark key -> card painted:   median ${ms(median(shown))} (${frames(median(shown))} of 60 Hz), ` +
    `max ${ms(Math.max(...shown))} (goal: 2 frames)`);
  console.log(`first mark of the run:      changed ${ms(o.marks[0].dom)}, painted ${ms(o.marks[0].painted)}`);
  const floor = median(o.floor);
  console.log(`any small repaint (floor): median ${ms(floor)} (${frames(floor)})`);
  const steady = [...o.steady].sort((a, b) => a - b);
  const p90 = steady[Math.floor(steady.length * 0.9)];
  // What an open takes beyond its peer, and how much of it is the window's
  // own floor for presenting any change, beside what the goal allows.
  console.log(`open, beyond its peer:      ${ms(open - peerTotal)}, of which the window's floor ${ms(floor)}; ` +
    `the goal's 1.3x allows ${ms(0.3 * peerTotal)}`);
  console.log(`steady scroll, 120 px a frame: frames median ${ms(median(steady))}, 90th percentile ${ms(p90)}, ` +
    `longest ${ms(steady.at(-1))}`);
  console.log(`steady scroll 90th percentile: ${(p90 / floor).toFixed(2)}x the floor (goal: 2x)`);
  console.log(`mark key -> card painted:   median ${((median(shown) - floor) / FRAME).toFixed(2)} frames over the floor (goal: 1 frame)`);
  console.log(`scroll to the middle:       painted ${ms(o.scroll)}, thumbnails in view ${ms(o.scrollThumbs)}`);
} finally {
  await app.close();
}
