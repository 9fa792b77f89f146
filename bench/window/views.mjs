// Stepping through photos in the real window, and opening the export dialog.
//
//   flock /tmp/quorvel-bench.lock tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/views.mjs
//
// The album (BENCH_STEPS, default 10, photos a block) is written straight into
// the data folder: 2048 x 1365 previews as the analysis writes them, in
// blocks of photos without settings and of photos with develop settings
// (unedited, edited, unedited, edited), each photo a scene of its own so that
// nothing is decoded twice. Figures, each from the key press (an arrow
// dispatched in the page, as the window's key handler receives it) to the
// frame after the new photo is drawn sharp (the loupe's preview image loaded
// and decoded, or the GPU preview drawn with the new photo), the fade that
// follows left out on both sides:
// - loupe: a step between unedited photos (the peer) and between edited ones,
//   their medians, ratio and difference (goal: within one 60 Hz frame);
// - editor: a step between edited photos (every photo is drawn on the GPU);
// - compare: three marked edited photos replaced by three others, to all three
//   panes drawn;
// - export dialog: from asking for it to the first frame, what that frame
//   holds (the dialog's opacity and placement as animated, its body's
//   content), the frame after it, and the first frame shown complete; then
//   another destination chosen in it (a click) to the frame after the one
//   that shows it (the run's first apart), beside the window's floor for the
//   same (a small text of the grid's header changed, no dialog open);
// - what compare's panes would pay for a context each against one context
//   shared by all: a new context with its program and first drawing (once a
//   pane), against a drawing copied from a shared context's canvas into the
//   pane's own 2D canvas (every drawing of every pane), beside a drawing alone.
import fs from 'node:fs';
import path from 'node:path';
import { fnv1a64, launch } from '../../tests/e2e/lib/app.mjs';
import { toAlbumList, measures, pageTools } from './lib/window.mjs';
import { makePhotos } from '../../tests/e2e/lib/photos.mjs';
import { installDeveloper } from '../../tests/e2e/develop/gpu.mjs';
import { DEFAULT_EDIT } from '../../web/src/logic/develop/model.js';

const STEPS = Number(process.env.BENCH_STEPS || 10);
const BLOCKS = ['plain', 'edited', 'plain', 'edited'];
const OPENS = 6;
// Settings an automatic edit gives: tones, colour and some clarity.
const EDIT = { ...DEFAULT_EDIT, exposure: 0.25, contrast: 12, highlights: -20, shadows: 15, temp: 4, vibrance: 18, clarity: 10, auto: true };

function writeAlbum(app) {
  const folder = path.join(app.folders.root, 'Casamento');
  fs.mkdirSync(folder, { recursive: true });
  const id = fnv1a64(fs.realpathSync(folder));
  const cache = path.join(app.folders.appCache, id);
  const count = BLOCKS.length * (STEPS + 1);
  const names = Array.from({ length: count }, (_, i) => `IMG_${String(i + 1).padStart(4, '0')}`);
  makePhotos(cache, names.flatMap((n, i) => [
    { name: `${n}_p.jpg`, width: 2048, height: 1365, scene: i, quality: 86, exif: false },
    { name: `${n}_t.jpg`, width: 560, height: 373, scene: i, quality: 86, exif: false },
  ]));
  const start = Date.UTC(2024, 4, 18, 14, 0, 0);
  const photos = names.map((n, i) => {
    const edited = BLOCKS[Math.floor(i / (STEPS + 1))] === 'edited';
    return {
      id: fnv1a64(n), name: `${n}.jpg`, relPath: `${n}.jpg`, path: path.join(folder, `${n}.jpg`), ext: 'jpg', isRaw: false, pairPath: null,
      size: 8_000_000, mtime: start + i * 60_000, width: 6000, height: 4000, capturedAt: start + i * 60_000,
      exif: { camera: 'Testcam TC-5', lens: 'TC 24-70mm F2.8', iso: 400, aperture: 2.8, shutter: '1/250s', focal: 50 },
      thumb: path.join(cache, `${n}_t.jpg`), preview: path.join(cache, `${n}_p.jpg`),
      metrics: { sharpness: 120, sharpnessGlobal: 60, brightness: 0.5, contrast: 0.2, highlights: 0, shadows: 0.05, hash: (BigInt(i + 1) * 0x9e3779b97f4a7c15n % 2n ** 64n).toString(16).padStart(16, '0') },
      faces: [], user: { rating: null, pick: null, color: null },
      edit: edited ? { ...EDIT } : null, editedThumb: null, mask: null, error: null,
    };
  });
  const now = Date.now();
  const album = {
    id, name: 'Casamento', path: folder, photoCount: count, createdAt: now, updatedAt: now, analyzedAt: now,
    analysisMs: 60_000, cover: photos[0].thumb, photos, cull: {},
  };
  fs.mkdirSync(app.folders.albums, { recursive: true });
  fs.writeFileSync(path.join(app.folders.albums, `${id}.json`), JSON.stringify(album));
  return { id, photos };
}

const app = await launch();
try {
  const { id, photos } = writeAlbum(app);
  await toAlbumList(app);

  // The measures run in the page on their own; the script only starts them.
  const started = await app.inPage(
    `window.__bench = null;
     const [id, ids, steps, blocks, opens] = args;
     (async () => {
     const s = window.__QUORVEL_STORE__;
     ${pageTools(20000)}
     const rest = (ms) => new Promise((r) => setTimeout(r, ms));
     // Every drawing of a WebGL2 canvas in the page, with its time.
     const drawsAt = [];
     const drawArrays = WebGL2RenderingContext.prototype.drawArrays;
     WebGL2RenderingContext.prototype.drawArrays = function (...a) {
       drawArrays.apply(this, a);
       if (this.canvas.isConnected) drawsAt.push(now());
     };
     const drawnSince = (t0, n = 1) => drawsAt.filter((t) => t >= t0).length >= n;
     const previewOf = (i) => s.photoById.get(ids[i]).preview.split('/').pop();
     // The loupe's preview of photo i loaded, and decoded for painting.
     const loupeSharp = (i) => {
       const img = document.querySelector('.loupe .image-box img.preview');
       if (!img || !img.classList.contains('loaded') || !img.src.endsWith(previewOf(i))) return false;
       img.__decoding ??= img.decode().then(() => (img.__decoded = true), () => (img.__decoded = true));
       return img.__decoded === true;
     };
     // The frame that shows what the page holds once the test passed.
     const painted = async () => frame();
     const settle = async () => { await rest(450); await frame(); await frame(); };

     const album = await s.api.getAlbum(id);
     s.enterAlbum(album);
     s.closeDialog();
     await until(() => document.querySelector('.grid-scroll .card'), 'the grid');
     const key = (k, extra = {}) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...extra }));

     // One block after the other: a step onto its first photo, then the measured steps.
     async function stepThrough(view, sharp) {
       const out = { plain: [], edited: [] };
       s.state.activeId = ids[0];
       s.state.view = view;
       await until(() => sharp(0, -1), view + ' on the first photo');
       for (let b = 0; b < blocks.length; b++) {
         for (let k = b === 0 ? 1 : 0; k <= steps; k++) {
           const i = b * (steps + 1) + k;
           await settle();
           const t0 = now();
           key('ArrowRight');
           if (s.state.activeId !== ids[i]) throw new Error('the arrow did not step to photo ' + i);
           await until(() => sharp(i, t0), view + ' photo ' + i);
           const shown = await painted();
           if (k > 0) out[blocks[b]].push(shown - t0);
         }
       }
       return out;
     }
     const isEdited = (i) => blocks[Math.floor(i / (steps + 1))] === 'edited';
     const loupe = await stepThrough('loupe', (i, t0) => (isEdited(i) ? drawnSince(t0) && !!document.querySelector('.loupe .develop-canvas') : loupeSharp(i)));
     const editor = await stepThrough('edit', (i, t0) => drawnSince(t0) && !!document.querySelector('.editor .develop-canvas'));

     // Compare: three marked edited photos, then three others.
     const edited = ids.filter((_, i) => isEdited(i));
     const compare = [];
     s.state.view = 'compare';
     for (let k = 0; k + 3 <= edited.length; k += 3) {
       await settle();
       const t0 = now();
       s.state.marked = new Set(edited.slice(k, k + 3));
       await until(() => drawnSince(t0, 3), 'three panes drawn');
       const shown = await painted();
       if (k > 0) compare.push(shown - t0);
     }
     s.state.marked = new Set();

     // The export dialog, over the grid.
     s.state.view = 'grid';
     const exportOpens = [];
     const choices = [];
     // the window's floor: a small text changed, to the frame after the one that shows it
     await until(() => document.querySelector('.album-head'), 'the grid again');
     await settle();
     const floor = await repaintFloor(document.querySelector('.album-head .sub b') ?? document.querySelector('.album-head'), 10);
     const look = () => {
       const modal = document.querySelector('.export.modal') ?? document.querySelector('.modal.export') ?? document.querySelector('.overlay .modal');
       if (!modal) return null;
       const overlay = modal.closest('.overlay');
       const m = getComputedStyle(modal);
       return {
         opacity: Number(m.opacity) * Number(getComputedStyle(overlay).opacity),
         transform: m.transform,
         targets: modal.querySelectorAll('.target').length,
         body: modal.querySelector('.modal-body')?.getBoundingClientRect().height ?? 0,
       };
     };
     for (let k = 0; k < opens; k++) {
       await settle();
       const t0 = now();
       key('e', { ctrlKey: true });
       const frames = [];
       for (let t = now(); t - t0 < 1200; ) {
         t = await frame();
         frames.push({ t: t - t0, ...look() });
       }
       const complete = frames.find((f) => f.opacity === 1 && f.transform === 'none' && f.targets > 0);
       let longest = 0;
       for (let j = 1; j < frames.length; j++) longest = Math.max(longest, frames[j].t - frames[j - 1].t);
       exportOpens.push({ first: frames[0], second: frames[1], complete: complete?.t ?? null, longest });
       // another destination chosen in the open dialog (of the first two, the
       // one not chosen), to the frame after the one that shows it
       const targets = [...document.querySelectorAll('.overlay .target')].slice(0, 2);
       for (let j = 0; j < 4 && targets.length > 1; j++) {
         await frame();
         await frame();
         const other = targets.find((t) => !t.classList.contains('chosen'));
         const t0 = now();
         other.click();
         await until(() => other.classList.contains('chosen'), 'the destination chosen');
         await frame();
         choices.push((await frame()) - t0);
       }
       s.closeDialog();
       await until(() => !document.querySelector('.overlay'), 'the dialog to close');
     }
     return { loupe, editor, compare, exportOpens, choices, floor };
     })().then((ok) => (window.__bench = { ok }), (err) => (window.__bench = { err: String(err?.message ?? err) + ' (at ' + window.__step + ')' }));
     return true;`,
    id,
    photos.map((p) => p.id),
    STEPS,
    BLOCKS,
    OPENS,
  );
  if (started.err) throw new Error(JSON.stringify(started.err));
  const { loupe, editor, compare, exportOpens, choices, floor } = await measures(app);

  const median = (v) => {
    const s = [...v].sort((a, b) => a - b);
    return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;
  const row = (title, v) => console.log(`  ${title.padEnd(34)} median ${ms(median(v))}   min ${ms(Math.min(...v))}   max ${ms(Math.max(...v))}   (${v.length})`);
  const [load] = fs.readFileSync('/proc/loadavg', 'utf8').split(' ');
  console.log(`photo steps, key press to the new photo drawn sharp (load average ${load})`);
  row('loupe, unedited photos (peer)', loupe.plain);
  row('loupe, edited photos', loupe.edited);
  console.log(`  loupe edited / unedited, medians:  ${(median(loupe.edited) / median(loupe.plain)).toFixed(2)}`);
  console.log(`  loupe edited - unedited, medians:  ${ms(median(loupe.edited) - median(loupe.plain))}   (goal: 16.7 ms or less)`);
  row('editor, unedited photos', editor.plain);
  row('editor, edited photos', editor.edited);
  row('compare, three edited photos', compare);

  console.log('export dialog, from asking for it:');
  const first = exportOpens.map((o) => o.first);
  row('first frame', first.map((f) => f.t));
  console.log(`  first frame's dialog opacity:       ${first.map((f) => f.opacity.toFixed(2)).join(' ')}`);
  console.log(`  first frame's dialog transform:     ${[...new Set(first.map((f) => f.transform))].join(' | ')}`);
  console.log(`  first frame's destinations listed:  ${first.map((f) => f.targets).join(' ')}`);
  row('second frame', exportOpens.map((o) => o.second.t));
  row('first frame shown complete', exportOpens.map((o) => o.complete ?? NaN));
  row('longest frame in its first 1.2 s', exportOpens.map((o) => o.longest));
  const whole = exportOpens.filter((o) => o.first.opacity === 1 && o.first.transform === 'none' && o.first.targets > 0).length;
  console.log(`  opens whose first frame is complete: ${whole} of ${exportOpens.length}   (goal: all)`);
  row('another destination, painted', choices.slice(1));
  console.log(`  the run's first one:                ${ms(choices[0])}`);
  row("the window's floor, no dialog", floor);
  console.log(`  another destination / the floor:    ${(median(choices.slice(1)) / median(floor)).toFixed(2)}`);

  await installDeveloper(app);
  const c = await app.inPage(
    `const [edit, paths] = args;
     const now = () => performance.now();
     const loadBitmap = async (p) => createImageBitmap(new Blob([await window.__QUORVEL__.invoke('read_cached', { path: p })]));
     const sync = (canvas) => { const gl = canvas.getContext('webgl2'); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); };
     const out = { context: [], draw: [], copied: [] };
     for (const path of paths) {
       const canvas = document.createElement('canvas');
       document.body.appendChild(canvas);
       const bitmap = await loadBitmap(path);
       let t = now();
       const dev = window.QuorvelDevelop.createDeveloper(canvas, { loadBitmap: async () => bitmap });
       await dev.load(path);
       dev.draw(edit);
       sync(canvas);
       out.context.push(now() - t);
       const pane = document.createElement('canvas');
       const ctx = pane.getContext('2d');
       for (let i = 1; i <= 3; i++) {
         t = now();
         dev.draw({ ...edit, exposure: edit.exposure + i * 0.01 });
         sync(canvas);
         out.draw.push(now() - t);
         t = now();
         dev.draw({ ...edit, exposure: edit.exposure - i * 0.01 });
         pane.width = canvas.width;
         pane.height = canvas.height;
         ctx.drawImage(canvas, 0, 0);
         ctx.getImageData(0, 0, 1, 1);
         out.copied.push(now() - t);
       }
       dev.dispose();
       canvas.remove();
     }
     return out;`,
    EDIT,
    photos.slice(0, 4).map((p) => p.preview),
  );
  if (c.err) throw new Error(JSON.stringify(c.err));
  console.log('compare panes: a context each, or one shared (2048 x 1365 previews)');
  row('a new context, program, first drawing', c.ok.context);
  row('a drawing', c.ok.draw);
  row('a drawing copied into a 2D canvas', c.ok.copied);
} finally {
  await app.close();
}
