// Entering a large album of all-different faces in the real window, to its
// people grouped and shown, beside the grouping of the same photos in Node
// and in the page on its own, measured in the same run.
//
//   tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/people.mjs
//
// The album (10,000 photos, or BENCH_PHOTOS) has two faces a photo, each
// another person, but for the last photo, which shows the first one's two
// people again (lib/big-album.mjs): the two people appear once the whole
// album is grouped. Figures:
// - node: clusterFaces over the album's photos under plain Node;
// - page alone: the same function in the page, bundled from the web sources,
//   and the packed faces grouped in a worker of its own, and in the
//   grouping's worker and its shard workers (one a core but the page's), the
//   page idle;
// - the grouping's workers the entries started (none where the album list
//   started it), and the shards each grouping was shared out over;
// - enter -> people: from `enterAlbum` (the album answered by get_album) to
//   the store's two people, and to the frame that shows them in the sidebar
//   (goal: 1 s), with when the page handed the grouping's worker its last
//   pack and took its answer; the first entry of the run apart from the median of the
//   later ones (each after a small album was entered, whose people the big
//   album never shows).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../../tests/e2e/lib/app.mjs';
import { toAlbumList, measures, pageTools } from './lib/window.mjs';
import { writeAlbum } from './lib/big-album.mjs';

const count = Number(process.env.BENCH_PHOTOS || 10000);
const ENTRIES = 4;
const ROUNDS = 3;
const GOAL = 1000;
const web = fileURLToPath(new URL('../../web/', import.meta.url));

/** The median time of clusterFaces over the album file's photos under Node, in ms. */
function nodeFigure(file) {
  const script = `
    import fs from 'node:fs'
    import { clusterFaces } from '@/logic/faces/people.js'
    const photos = JSON.parse(fs.readFileSync(${JSON.stringify(file)}, 'utf8')).photos
    const times = []
    for (let i = 0; i < ${ROUNDS}; i++) {
      const t = performance.now()
      clusterFaces(photos)
      times.push(performance.now() - t)
    }
    console.log(times.sort((a, b) => a - b)[${ROUNDS >> 1}])`;
  const out = execFileSync('node', ['--import', './bench/alias.js', '--input-type=module', '-e', script], { cwd: web });
  return Number(out.toString().trim());
}

/**
 * people.js, with the grouping engine and its workers' handlers where there
 * are (and what they import), as one script that sets `quorvelPeople`.
 */
async function peopleScript() {
  const { rolldown } = await import(path.join(web, 'node_modules/rolldown/dist/index.mjs'));
  const src = (file) => JSON.stringify(path.join(web, 'src', file));
  const entry = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-people-')), 'entry.js');
  fs.writeFileSync(entry, fs.existsSync(path.join(web, 'src/faces/people-jobs.js'))
    ? `export * from ${src('logic/faces/people.js')};
       export { createPeopleEngine } from ${src('faces/people-engine.js')};
       export { groupingWorker, shardWorker } from ${src('faces/people-jobs.js')};`
    : `export * from ${src('logic/faces/people.js')};`);
  const bundle = await rolldown({ input: entry, resolve: { alias: { '@': path.join(web, 'src') } } });
  const { output } = await bundle.generate({ format: 'iife', name: 'quorvelPeople' });
  return output[0].code;
}

const app = await launch();
try {
  const { id, faceCount, bytes, file } = writeAlbum(app, count, { faces: 'different' });
  // entered between two entries, so that the big album's people are not shown from the last one
  const other = writeAlbum(app, 10, { name: 'Outro' }).id;
  const node = nodeFigure(file);
  const script = await peopleScript();
  await toAlbumList(app);

  const started = await app.inPage(
    `window.__bench = null;
     (async () => {
     const s = window.__QUORVEL_STORE__;
     const [id, other, entries, rounds] = args;
     ${pageTools(60000)}
     const painted = async () => { await frame(); return frame(); };
     const shownPeople = () => document.querySelectorAll('.people .person[data-person]').length;
     const out = { entries: [], started: 0, shards: [] };
     // the grouping's workers the entries start, the shards that shared out
     // each grouping, and when the page handed the grouping's worker its last
     // pack and took its answer
     const RealWorker = window.Worker;
     let handed = 0;
     let answered = 0;
     window.Worker = function (url, options) {
       const w = new RealWorker(url, options);
       if (String(url).includes('people-worker')) out.started++;
       return w;
     };
     // (the worker may have been started before, while the album list was
     // shown: it is known by the packs the page posts to it)
     const realPost = RealWorker.prototype.postMessage;
     const heard = new WeakSet();
     RealWorker.prototype.postMessage = function (data, transfer) {
       if (data && (data.pack || data.end) && !heard.has(this)) {
         heard.add(this);
         this.addEventListener('message', ({ data }) => {
           if (!data?.ok) return;
           answered = now();
           out.shards.push(data.shards ?? 0);
         });
       }
       if (data?.end) handed = now();
       return realPost.call(this, data, transfer);
     };
     for (let k = 0; k < entries; k++) {
       if (k > 0) {
         s.enterAlbum(await s.api.getAlbum(other));
         await until(() => s.state.album?.id === other && s.people.length > 0, 'the other album');
         await painted();
       }
       s.goHome();
       await until(() => !!document.querySelector('.home'), 'home');
       await painted();
       const album = await s.api.getAlbum(id);
       const t0 = now();
       s.enterAlbum(album);
       const t1 = now();
       await until(() => s.people.length === 2, 'people');
       const grouped = now();
       await until(() => shownPeople() === 2, 'people shown');
       const shown = await painted();
       out.entries.push({ enter: t1 - t0, handed: handed - t0, answered: answered - t0, grouped: grouped - t0, shown: shown - t0 });
     }
     window.Worker = RealWorker;
     RealWorker.prototype.postMessage = realPost;
     // the grouping alone in the page, over the open album's photos
     await until(() => window.quorvelPeople, 'the bundled grouping');
     const photos = s.state.album.photos;
     const alone = [];
     for (let k = 0; k < rounds; k++) {
       await painted();
       const t = now();
       const people = window.quorvelPeople.clusterFaces(photos);
       alone.push(now() - t);
       if (people.length !== 2) throw new Error('the page alone grouped ' + people.length + ' people');
     }
     out.alone = alone;
     // the same in a worker of its own, the page idle: the packs handed over, to the grouped answer
     const source = window.quorvelPeopleSource + ';self.onmessage = ({ data }) => { const g = quorvelPeople.createPackedGrouping(); for (const p of data) g.add(p); self.postMessage(g.grouped().length.length); };';
     const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
     const worker = new Worker(url);
     const inWorker = [];
     const faces = photos.map((p) => p.faces);
     for (let k = 0; k < rounds && window.quorvelPeople.packFaces; k++) { // (code before the worker has no packs)
       await painted();
       const packs = [];
       for (let from = 0; from < photos.length; from += 256) packs.push(window.quorvelPeople.packFaces(photos, faces, from, Math.min(photos.length, from + 256)));
       const t = now();
       const made = await new Promise((resolve) => {
         worker.onmessage = ({ data }) => resolve(data);
         worker.postMessage(packs, packs.map((p) => p.values.buffer));
       });
       inWorker.push(now() - t);
       if (made !== 2 * photos.length - 2) throw new Error('the worker made ' + made + ' people');
     }
     worker.terminate();
     out.inWorker = inWorker;
     // the same in the grouping's worker and its shards, as the album's grouping starts them, the page idle
     const P = window.quorvelPeople;
     out.cores = navigator.hardwareConcurrency;
     out.inShards = [];
     if (P.createPeopleEngine && out.cores > 1) {
       const scriptOf = (text) => URL.createObjectURL(new Blob([window.quorvelPeopleSource + ';' + text], { type: 'text/javascript' }));
       const shardUrl = scriptOf('self.onmessage = quorvelPeople.shardWorker((d, t) => self.postMessage(d, t));');
       const workerUrl = scriptOf('self.onmessage = quorvelPeople.groupingWorker((d, t) => self.postMessage(d, t), () => new Worker(' + JSON.stringify(shardUrl) + '));');
       const engine = P.createPeopleEngine({ startWorker: () => new Worker(workerUrl) });
       const started = engine.start(); // the workers started before the rounds
       started.end();
       await started.answer;
       for (let k = 0; k < rounds; k++) {
         await painted();
         const packs = [];
         for (let from = 0; from < photos.length; from += 256) packs.push(P.packFaces(photos, faces, from, Math.min(photos.length, from + 256)));
         const t = now();
         const job = engine.start();
         for (const p of packs) job.add(p);
         job.end();
         const made = (await job.answer).length.length;
         out.inShards.push(now() - t);
         if (made !== 2 * photos.length - 2) throw new Error('the shards made ' + made + ' people');
       }
       engine.dispose();
     }
     return out;
     })().then((ok) => (window.__bench = { ok }), (err) => (window.__bench = { err: String(err && err.message || err) + ' (at ' + window.__step + ')' }));
     return true;`,
    id,
    other,
    ENTRIES,
    ROUNDS,
  );
  if (started.err) throw new Error(JSON.stringify(started.err));
  // The bundled grouping is defined after the entries are started: they never use it.
  const defined = await app.inPage(`${script}; window.quorvelPeople = quorvelPeople; window.quorvelPeopleSource = args[0]; return true`, script);
  if (defined.err) throw new Error(JSON.stringify(defined.err));
  const o = await measures(app);
  const ms = (x) => `${x.toFixed(1)} ms`;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const warm = o.entries.slice(1);
  const first = o.entries[0];
  const alone = median(o.alone);
  const shown = median(warm.map((e) => e.shown));
  console.log(`album: ${count} photos (${(bytes / 1e6).toFixed(1)} MB of JSON, ${faceCount} faces, all different but the ` +
    `first photo's two people in the last one); ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  const inWorker = median(o.inWorker);
  const inShards = median(o.inShards);
  console.log(`grouping alone: node ${ms(node)}, page ${ms(alone)} (${(alone / node).toFixed(2)}x node), ` +
    `a worker of its own ${inWorker === undefined ? 'n/a' : `${ms(inWorker)} (${(inWorker / node).toFixed(2)}x node)`}, ` +
    `the grouping's worker and ${o.cores - 1} shards ${inShards === undefined ? 'n/a' : `${ms(inShards)} (${(inShards / node).toFixed(2)}x node)`}`);
  console.log(`grouping's workers started by the entries: ${o.started}${o.started ? '' : ' (started with the album list)'}, its groupings shared out over ${o.shards.join(', ')} shards ` +
    `(the page's ${o.cores} cores)`);
  const part = (key) => ms(median(warm.map((e) => e[key])));
  console.log(`enter -> people grouped: ${part('grouped')} (median of ${warm.length}; enterAlbum itself ${part('enter')}, ` +
    `the last pack handed to the grouping's worker at ${part('handed')}, its answer taken at ${part('answered')})`);
  console.log(`enter -> people shown:   ${ms(shown)}, ${(shown / GOAL).toFixed(2)}x the goal of 1 s, ${(shown / node).toFixed(2)}x node`);
  console.log(`first entry of the run:  grouped ${ms(first.grouped)}, shown ${ms(first.shown)}`);
} finally {
  await app.close();
}
