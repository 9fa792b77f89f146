// The people of a big album in the real window: grouped in the grouping's
// worker and its shard workers while the page goes on, the very people the
// page groups itself where no worker can start, and the grouping's worker
// alone where no shard can. Run with tests/e2e/run.sh.
// e2e-timeout: 240
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, signIn } from './lib/app.mjs';
import { writeAlbum } from '../../bench/window/lib/big-album.mjs';

let app;
let id;
let other;

before(async () => {
  app = await launch();
  // 3,000 photos of two faces, all different but the first photo's two in the last one
  ({ id } = writeAlbum(app, 3000, { faces: 'different' }));
  other = writeAlbum(app, 10, { name: 'Outro' }).id;
  await signIn(app);
});

after(async () => {
  await app?.close();
});

/**
 * Enters the small album, then the big one, and answers the big one's people
 * once shown in the sidebar, with the grouping's workers started meanwhile.
 */
async function peopleOfTheAlbum() {
  const r = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     const [id, other] = args;
     const until = async (test, what) => {
       for (const end = performance.now() + 60000; !test(); await new Promise((r) => setTimeout(r, 20))) {
         if (performance.now() > end) throw new Error('timed out waiting for ' + what);
       }
     };
     s.enterAlbum(await s.api.getAlbum(other));
     await until(() => s.people.length > 0, 'the small album');
     window.__workers = 0;
     window.__shards = 0;
     s.enterAlbum(await s.api.getAlbum(id));
     await until(() => document.querySelectorAll('.sidebar .person[data-person]').length === 2, 'the people shown');
     return {
       workers: window.__workers,
       shards: window.__shards,
       cores: navigator.hardwareConcurrency,
       people: s.people.map((p) => ({ id: p.id, photos: [...p.photos], n: p.n, centroid: p.centroid, sample: [p.sample.photo.id, p.sample.face.x] })),
     };`,
    id,
    other,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  return r.ok;
}

/**
 * Has the page start its grouping's workers through window.Worker as the
 * script `start` (given the kind, 'worker' or 'shard', and the Worker's
 * arguments) does; other workers start as they would.
 */
async function startingWorkers(start) {
  const r = await app.inPage(
    `window.__Worker ??= window.Worker;
     window.Worker = function (...a) {
       const kind = String(a[0]).match(/people-(worker|shard)/)?.[1];
       if (!kind) return new window.__Worker(...a);
       return (${start})(kind, a);
     };`,
  );
  assert.equal(r.err, undefined);
}

let onThePage;

test('where no worker can start, the page groups the people of the big album', async () => {
  await startingWorkers(`(kind) => {
    if (kind === 'worker') window.__workers++;
    throw new Error('no workers here');
  }`);
  const got = await peopleOfTheAlbum();
  assert.deepEqual([got.workers, got.shards], [1, 0]); // tried once, then the page grouped
  assert.equal(got.people.length, 2);
  for (const p of got.people) assert.equal(p.photos.length, 2);
  onThePage = got.people;
});

test("where no shard can start, the people grouped in the grouping's worker alone are the page's", async () => {
  await startingWorkers(`(kind, a) => {
    if (kind === 'shard') throw new Error('no more workers');
    window.__workers++;
    return new window.__Worker(...a);
  }`);
  const got = await peopleOfTheAlbum();
  assert.deepEqual([got.workers, got.shards], [1, 0]);
  assert.deepEqual(got.people, onThePage);
});

test("the people grouped in the grouping's worker and its shards are the page's", async () => {
  await app.reload(); // a page whose workers are yet to start
  await startingWorkers(`(kind, a) => {
    window[kind === 'worker' ? '__workers' : '__shards']++;
    const w = new window.__Worker(...a);
    // what would have the page group on its own
    w.addEventListener('error', (e) => window.__failures.push(e.message));
    w.addEventListener('message', (e) => e.data?.err && window.__failures.push(e.data.err));
    return w;
  }`);
  await app.inPage('window.__failures = [];');
  const got = await peopleOfTheAlbum();
  assert.deepEqual([got.workers, got.shards], [1, got.cores - 1]);
  assert.ok(got.shards > 0);
  assert.deepEqual((await app.inPage('return window.__failures')).ok, []);
  assert.deepEqual(got.people, onThePage);
});
