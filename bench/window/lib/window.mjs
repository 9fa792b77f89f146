// What the window benchmarks share around their measures: the window made
// ready for them, and the answer of measures that run in the page on their own.

import { signIn } from '../../../tests/e2e/lib/app.mjs';

/**
 * Signs in and waits for the album list; the models' late load at start is
 * over before anything is timed.
 */
export async function toAlbumList(app) {
  await signIn(app);
  await app.waitFor(`return !!document.querySelector('.home .tile.album')`, { what: 'the album list' });
  await app.inPage(`await window.__QUORVEL_STORE__.loadModels().catch(() => {})`);
}

/**
 * The answer of measures started in the page, which set `window.__bench` to
 * {ok} or {err} when they end; throws their failure.
 */
export async function measures(app) {
  const r = await app.waitFor('return window.__bench', { timeout: 10 * 60 * 1000, what: 'the measures' });
  if (r.err) throw new Error(r.err);
  return r.ok;
}

/**
 * The page's side of the measures, to put in their script: now(), frame()
 * (the time of the next frame) and until(test, what), which waits frame by
 * frame for test() and fails after `limit` ms, naming what it waited for
 * (kept in window.__step for the failure's text), and repaintFloor(el, n):
 * the window's floor, n times from a change of the small text of `el` to the
 * frame after the one that shows it (the text put back after).
 */
export const pageTools = (limit) => `
     const now = () => performance.now();
     const frame = () => new Promise((r) => requestAnimationFrame(() => r(now())));
     const until = async (test, what) => {
       window.__step = what;
       for (let t = now(); !test(); ) {
         await frame();
         if (now() - t > ${limit}) throw new Error('timed out waiting for ' + what);
       }
     };
     const repaintFloor = async (el, n) => {
       const before = el.textContent;
       const out = [];
       for (let k = 0; k < n; k++) {
         await frame();
         await frame();
         const t0 = now();
         el.textContent = String(k);
         await frame();
         out.push((await frame()) - t0);
       }
       el.textContent = before;
       return out;
     };`;
