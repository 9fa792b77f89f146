// The people of a big album in the real window: grouped in the grouping's
// worker and its shard workers while the page goes on, the very people the
// page groups itself where no worker can start, and the grouping's worker
// alone where it is to start no shards; a big album in the list starts the
// grouping's worker ahead of its entry. Run with tests/e2e/run.sh.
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
  other = writeAlbum(app, 10, { name: 'Outro' }).id;
  await signIn(app);
  // 3,000 photos of two faces, all different but the first photo's two in the
  // last one; written after the page listed the albums, so that the grouping's
  // worker starts only when the tests have it start
  ({ id } = writeAlbum(app, 3000, { faces: 'different' }));
});

after(async () => {
  await app?.close();
});

/**
 * Enters the small album, then the big one, and answers the big one's people
 * once shown in the sidebar, with the grouping's workers started and their
 * answers since startingWorkers().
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
     s.enterAlbum(await s.api.getAlbum(id));
     await until(() => document.querySelectorAll('.sidebar .person[data-person]').length === 2, 'the people shown');
     return {
       workers: window.__workers,
       answers: window.__answers,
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
 * Has the page start its grouping's worker through window.Worker as the
 * script `start` (given the Worker's arguments) does, its answers noted
 * ({shards} for each grouping, or the failure), also those of a grouping's
 * worker started before (known by the packs the page posts to it); other
 * workers start as they would.
 */
async function startingWorkers(start) {
  const r = await app.inPage(
    `window.__Worker ??= window.Worker;
     window.__workers = 0;
     window.__answers = [];
     const heard = new WeakSet();
     const hear = (w) => {
       heard.add(w);
       w.addEventListener('error', (e) => window.__answers.push({ err: e.message }));
       w.addEventListener('message', ({ data }) => window.__answers.push(data.err ? { err: data.err } : { shards: data.shards }));
     };
     window.Worker = function (...a) {
       if (!String(a[0]).includes('people-worker')) return new window.__Worker(...a);
       window.__workers++;
       const w = (${start})(a);
       hear(w);
       return w;
     };
     const post = window.__Worker.prototype.postMessage;
     window.__Worker.prototype.postMessage = function (data, transfer) {
       if (data && (data.pack || data.end) && !heard.has(this)) hear(this);
       return post.call(this, data, transfer);
     };`,
  );
  assert.equal(r.err, undefined);
}

let onThePage;

test('where no worker can start, the page groups the people of the big album', async () => {
  // one core: the grouping's worker, where it starts, is to start no shards
  await app.inPage(`Object.defineProperty(navigator, 'hardwareConcurrency', { value: 1 });`);
  await startingWorkers(`() => { throw new Error('no workers here'); }`);
  const got = await peopleOfTheAlbum();
  // tried by the grouping (and by the album list's refresh after the small album, and by the small
  // album's grouping where a loaded machine does not end it in its first slice), then the page grouped
  assert.ok(got.workers >= 1, String(got.workers));
  assert.equal(got.people.length, 2);
  for (const p of got.people) assert.equal(p.photos.length, 2);
  onThePage = got.people;
});

test("the people grouped in the grouping's worker alone are the page's", async () => {
  await startingWorkers(`(a) => new window.__Worker(...a)`);
  const got = await peopleOfTheAlbum();
  assert.equal(got.workers, 1);
  assert.ok(got.answers.length > 0);
  assert.deepEqual(got.answers, got.answers.map(() => ({ shards: 0 })));
  assert.deepEqual(got.people, onThePage);
});

test("the people grouped in the grouping's worker and its shards are the page's; a big album in the list started them", async () => {
  await app.reload(); // a page of as many cores as there are, whose album list holds the big album
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  await startingWorkers(`(a) => new window.__Worker(...a)`);
  const got = await peopleOfTheAlbum();
  assert.ok(got.cores > 1);
  assert.equal(got.workers, 0); // started with the album list, before the entries
  assert.ok(got.answers.length > 0);
  assert.deepEqual(got.answers, got.answers.map(() => ({ shards: got.cores - 1 })));
  assert.deepEqual(got.people, onThePage);
});
