// The people of a big album in the real window: grouped in the grouping's
// worker while the page goes on, the very people the page groups itself
// where no worker can start. Run with tests/e2e/run.sh.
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
     s.enterAlbum(await s.api.getAlbum(id));
     await until(() => document.querySelectorAll('.sidebar .person[data-person]').length === 2, 'the people shown');
     return {
       workers: window.__workers,
       people: s.people.map((p) => ({ id: p.id, photos: [...p.photos], n: p.n, centroid: p.centroid, sample: [p.sample.photo.id, p.sample.face.x] })),
     };`,
    id,
    other,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  return r.ok;
}

let onThePage;

test('where no worker can start, the page groups the people of the big album', async () => {
  const r = await app.inPage(
    `const Real = window.Worker;
     const grouping = (url) => String(url).includes('people-worker');
     // the face worker may start, the grouping's worker cannot
     window.Worker = function (...a) {
       if (!grouping(a[0])) return new Real(...a);
       window.__workers++;
       throw new Error('no workers here');
     };
     window.__grouping = grouping;
     window.__Worker = Real;`,
  );
  assert.equal(r.err, undefined);
  const got = await peopleOfTheAlbum();
  assert.equal(got.workers, 1); // tried once, then the page grouped
  assert.equal(got.people.length, 2);
  for (const p of got.people) assert.equal(p.photos.length, 2);
  onThePage = got.people;
});

test("the people grouped in the grouping's worker are the page's", async () => {
  const r = await app.inPage(
    `window.Worker = function (...a) {
       if (window.__grouping(a[0])) window.__workers++;
       return new window.__Worker(...a);
     };`,
  );
  assert.equal(r.err, undefined);
  const got = await peopleOfTheAlbum();
  assert.equal(got.workers, 1);
  assert.deepEqual(got.people, onThePage);
});
