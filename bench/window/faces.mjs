// The face phase in the real window over a folder of photos of people,
// beside the native analysis of the same photos in the same run, and what the
// page does meanwhile: how fast a mark key reaches its card, how long its
// frames are, and what the face runtime and the web process hold.
//
//   [FACES_BENCH_PHOTOS=100] tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/faces.mjs
//
// The folder holds FACES_BENCH_PHOTOS (default 100) variants of two real
// photographs (mirrored and cropped a little each, so no two previews are the
// same file). The album is analysed first without faces (the native phase,
// photos per second); for 10 s the idle page's frames are timed while a mark
// key is pressed every 700 ms, then 10 s more while a worker that only counts
// takes one core, as the face worker does; then the face phase runs alone,
// faces and photos per second after its first photo (beside the page-thread
// WebGL engine's figure), while a mark key is pressed every 700 ms and every
// frame of the page is timed (the first detection included). Each frame over
// 100 ms is listed with what came in it (a face result, a mark key) and how
// long the page's own thread was held meanwhile: a late frame whose thread
// was free was held up elsewhere (the compositor, a busy machine).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch, groupMembers, signIn } from '../../tests/e2e/lib/app.mjs';
import { facePhotos } from '../../tests/e2e/lib/face-photos.mjs';

const count = Number(process.env.FACES_BENCH_PHOTOS || 100);
// Faces a second after the first photo of the engine that ran the networks on
// the page's thread with WebGL (software GL under Xvfb), on this machine with
// 100 photos; that engine is no longer built, so its figure is kept here.
const PAGE_WEBGL_RATE = 0.8;

function makeFolder(dir, n) {
  const src = Object.values(facePhotos());
  const args = [];
  for (let i = 0; i < n; i++) {
    const crop = 90 + (i % 5) * 2; // 90 % to 98 % of the photo
    args.push('(', src[i % src.length], '-gravity', ['center', 'northwest', 'southeast'][i % 3]);
    args.push('-crop', `${crop}%x${crop}%+0+0`, '+repage');
    if (i % 4 >= 2) args.push('-flop');
    args.push('-quality', '90', '-write', path.join(dir, `IMG_${String(i + 1).padStart(4, '0')}.jpg`), '+delete', ')');
  }
  const r = spawnSync('convert', [...args, '-size', '1x1', 'xc:black', 'null:'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('convert failed: ' + r.stderr);
}

/** Resident memory (MB) of the app's web processes, where the page and its workers run. */
function webRss(app) {
  let kb = 0;
  for (const pid of groupMembers(app.pgid)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s*WebKitWebProces/m.test(status)) continue;
      kb += Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

// The page's side: marks on the active card, painted; frames; the runtime's memory.
const PAGE = `
  const s = window.__QUORVEL_STORE__;
  const now = () => performance.now();
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const painted = async () => { await frame(); return frame(); };
  const until = async (check, what, ms = 60000) => {
    const end = now() + ms;
    while (!check()) { if (now() > end) throw new Error('timed out: ' + what); await new Promise((r) => setTimeout(r, 1)); }
  };
  const memory = async () => {
    if (s.faceMemory) return s.faceMemory();
    const lib = await s.loadModels(); // the page-thread engine answers the library itself
    const m = lib.tf.memory();
    return { backend: lib.tf.getBackend(), tensors: m.numTensors, bytes: m.numBytes };
  };
  const activeCard = () => document.querySelector('.grid-scroll .card.active');
  const mark = async () => {
    const reject = !activeCard()?.classList.contains('rejected');
    const t0 = now();
    window.__marking = true;
    window.dispatchEvent(new KeyboardEvent('keydown', { key: reject ? 'x' : 'u', bubbles: true }));
    await until(() => activeCard()?.classList.contains('rejected') === reject, 'mark');
    const t = (await painted()) - t0;
    window.__marking = false;
    return t;
  };
  // The page's thread between frames: a timer every millisecond notes the
  // longest wait between its turns, the longest time the thread was held.
  const turns = { last: now(), held: 0, on: true };
  const turn = () => {
    const t = now();
    turns.held = Math.max(turns.held, t - turns.last);
    turns.last = t;
    if (turns.on) setTimeout(turn, 1);
  };
  turn();
  // Frames over 100 ms, with what the page did in them: a mark key on its way,
  // a face result taken (the phase's count moved), the first detection; and
  // how long the page's thread was held in them.
  const longFrames = (out, start, withResult = []) => {
    let last = now();
    let done = s.state.analysis.done;
    let marking = false;
    return (t) => {
      const d = s.state.analysis.done;
      const held = Math.max(turns.held, t - turns.last);
      if (d > done) withResult.push(held);
      if (t - last > 100) out.push({ ms: t - last, at: t - start, results: d - done, done, held, marking: marking || window.__marking });
      last = t;
      done = d;
      marking = window.__marking;
      turns.held = 0;
    };
  };
`;

const app = await launch();
try {
  const folder = path.join(app.folders.root, 'Formatura');
  fs.mkdirSync(folder, { recursive: true });
  makeFolder(folder, count);
  await signIn(app);
  const opened = await app.call('open_folder', { path: folder });
  await app.call('set_cull', { id: opened.id, cull: {} }); // no preferences dialog over the grid
  const album = { ...opened, cull: {} };

  // The native phase alone, then the idle page's marks.
  let r = await app.inPage(
    `${PAGE}
     s.state.faceAnalysis = false;
     (async () => {
       const t0 = now();
       await s.enterAlbum(args[0]);
       await until(() => !s.state.analysis.running, 'the native phase');
       const native = now() - t0;
       s.state.activeId = s.visible[0].id;
       await until(() => activeCard(), 'the active card');
       await new Promise((r) => setTimeout(r, 1500)); // the models load 800 ms after start-up
       // the idle page: its frames for 10 s, with a mark every 700 ms as in the face phase
       const idleFor = async (ms) => {
         const frames = [];
         const long = [];
         const longTick = longFrames(long, now());
         let on = true;
         let last = now();
         const tick = (t) => { frames.push(t - last); longTick(t); last = t; if (on) requestAnimationFrame(tick); };
         requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
         const marks = [];
         const end = now() + ms;
         while (now() < end) { marks.push(await mark()); await new Promise((r) => setTimeout(r, 700)); }
         on = false;
         return { marks, frames, long };
       };
       const quiet = await idleFor(10000);
       // and as long again with one core taken by a worker that only counts, as the face worker takes one
       const busy = new Worker(URL.createObjectURL(new Blob(['let n = 0; for (;;) n++;'], { type: 'text/javascript' })));
       const contended = await idleFor(10000);
       busy.terminate();
       turns.on = false;
       return { native, ...quiet, contended, memory: await memory() };
     })().then((ok) => (window.__idle = { ok }), (err) => (window.__idle = { err: String(err?.message ?? err) }));
     return true;`,
    album,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  const idle = await app.waitFor('return window.__idle', { timeout: 30 * 60 * 1000, what: 'the native phase' });
  if (idle.err) throw new Error(idle.err);

  // The face phase alone, marks every 700 ms, every frame timed.
  r = await app.inPage(
    `${PAGE}
     s.state.faceAnalysis = true;
     window.__phase = null;
     (async () => {
       const out = { frames: [], long: [], marks: [], withResult: [], start: now() };
       const longTick = longFrames(out.long, out.start, out.withResult);
       let last = now();
       let on = true;
       const tick = (t) => { out.frames.push(t - last); longTick(t); last = t; if (on) requestAnimationFrame(tick); };
       requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
       const run = s.runAnalysis(false).then(() => { out.end = now(); });
       await until(() => s.state.analysis.phase === 'faces' && s.state.analysis.running, 'the face phase', 10000);
       (async () => {
         while (out.end == null) {
           const m = await mark();
           if (out.end == null) out.marks.push({ ms: m, during: s.state.analysis.done });
           await new Promise((r) => setTimeout(r, 700));
         }
       })();
       await until(() => s.state.analysis.done >= 1 || out.end != null, 'the first photo', 30 * 60 * 1000);
       out.first = now();
       window.__phase = { done: () => s.state.analysis.done, total: s.state.analysis.total };
       await run;
       on = false;
       turns.on = false;
       out.faces = s.photos.map((p) => (p.faces ?? []).length);
       out.done = s.state.analysis.done;
       out.people = s.people.map((p) => p.photos.size);
       out.memory = await memory();
       return out;
     })().then((ok) => (window.__faces = { ok }), (err) => (window.__faces = { err: String(err?.message ?? err) }));
     return true;`,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  // The web processes' memory, every 5 s of the phase.
  const rss = [webRss(app)];
  let result;
  for (;;) {
    result = (await app.inPage('return window.__faces ?? null')).ok;
    if (result) break;
    rss.push(webRss(app));
    await new Promise((res) => setTimeout(res, 5000));
  }
  rss.push(webRss(app));
  if (result.err) throw new Error(result.err);

  const o = result.ok;
  const i = idle.ok;
  const s = (ms) => (ms / 1000).toFixed(2) + ' s';
  const ms = (x) => `${Math.round(x)} ms`;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const FRAME = 1000 / 60;
  const first = o.first - o.start;
  const rest = o.end - o.first;
  const allFaces = o.faces.reduce((a, b) => a + b, 0);
  const restFaces = allFaces - o.faces[0];
  const nativeRate = count / (i.native / 1000);
  const facePhotoRate = (o.done - 1) / (rest / 1000);
  const during = o.marks.map((m) => m.ms);
  console.log(`photos: ${count} (${allFaces} faces found), back end ${o.memory.backend}; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  console.log(`people: ${o.people.length} (${o.people.join(', ')} photos)`);
  console.log(`native analysis:        ${s(i.native)}, ${nativeRate.toFixed(2)} photos/s`);
  console.log(`face phase, 1st photo:  ${s(first)}`);
  const faceRate = restFaces / (rest / 1000);
  console.log(`face phase, the rest:   ${o.done - 1} photos, ${restFaces} faces in ${s(rest)}: ` +
    `${faceRate.toFixed(2)} faces/s (${(faceRate / PAGE_WEBGL_RATE).toFixed(2)}x the page-thread WebGL engine's ` +
    `${PAGE_WEBGL_RATE} faces/s), ${facePhotoRate.toFixed(2)} photos/s (${(facePhotoRate / nativeRate).toFixed(2)}x the native photos/s)`);
  const c = i.contended;
  const marksLine = (name, xs) => console.log(`mark key -> card painted, ${name} median ${ms(median(xs))} ` +
    `(${((median(xs) - median(i.marks)) / FRAME).toFixed(1)} frames over idle), max ${ms(Math.max(...xs))}, ${xs.length} marks`);
  marksLine('idle:                ', i.marks);
  marksLine('idle, one core busy: ', c.marks);
  marksLine('face phase:          ', during);
  const over = (xs) => xs.filter((f) => f > 100).length;
  const framesLine = (name, xs) => {
    const sorted = [...xs].sort((a, b) => a - b);
    console.log(`frames, ${name} ${sorted.length}, median ${ms(median(sorted))}, longest ${ms(sorted.at(-1))}, ` +
      `${over(sorted)} over 100 ms (${((over(sorted) / sorted.length) * 1000).toFixed(1)} in 1000)`);
  };
  framesLine('idle:                ', i.frames);
  framesLine('idle, one core busy: ', c.frames);
  framesLine('face phase:          ', o.frames);
  const held = [...o.withResult].sort((a, b) => a - b);
  console.log(`the page's thread in the ${held.length} frames that took a face result: held median ${ms(median(held))}, ` +
    `90th percentile ${ms(held[Math.floor(held.length * 0.9)])}, longest ${ms(held.at(-1))}`);
  const what = (f) => [f.done === 0 && 'first detection', f.results > 0 && `${f.results} face result${f.results > 1 ? 's' : ''}`,
    f.marking && 'a mark key'].filter(Boolean).join(' + ') || 'neither a face result nor a mark';
  for (const [name, list] of [['idle', i.long], ['idle, one core busy,', c.long], ['face phase', o.long]]) {
    for (const f of list) console.log(`  ${name} frame of ${ms(f.ms)} at ${s(f.at)}, the page's thread held ${ms(f.held)}: ${what(f)}`);
  }
  console.log(`face runtime: ${i.memory.tensors} -> ${o.memory.tensors} tensors, ` +
    `${(i.memory.bytes / 1e6).toFixed(1)} -> ${(o.memory.bytes / 1e6).toFixed(1)} MB`);
  const third = Math.max(1, Math.floor(rss.length / 3));
  console.log(`web processes' memory: ${rss[0].toFixed(0)} MB at the start, ${median(rss.slice(third, 2 * third)).toFixed(0)} MB ` +
    `in the middle third, ${median(rss.slice(2 * third)).toFixed(0)} MB in the last third, ${Math.max(...rss).toFixed(0)} MB at most`);
} finally {
  await app.close();
}
