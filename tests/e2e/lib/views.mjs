// Helpers for the flows over an open album in the real window: an analysed
// album opened through the store, probes of what the GPU preview
// draws and of the native calls the page makes, and keys sent to the page.
import { By } from 'selenium-webdriver';
import { signIn, sleep } from './app.mjs';
import { store } from './page.mjs';

export { store };

/**
 * Opens `folder` as the app does, without the face phase, and waits until
 * its analysis has run to its end (at most `timeout` ms).
 */
export async function openFolderAnalysed(app, folder, { timeout = 90000 } = {}) {
  await store(app, 's.state.faceAnalysis = false; return true');
  await store(app, 'await s.openFolder(args[0]); return true', folder);
  await app.waitFor('return !window.__QUORVEL_STORE__.state.analysis.running', { timeout, what: 'the analysis' });
}

/**
 * Signs in, opens `folder` analysed and closes the selection dialog an album
 * without preferences opens. Answers the album id.
 */
export async function openAnalysed(app, folder) {
  await signIn(app);
  await openFolderAnalysed(app, folder);
  await store(app, 's.closeDialog(); return true');
  return store(app, 'return s.state.album.id');
}

/**
 * Installs two probes in the page:
 * - every drawing of a WebGL2 canvas on the page is read back at once and
 *   summed up in `window.__draws` ({w, h, luma, chroma, left, right}: mean
 *   luma and mean spread of the channels, 0 to 255, and the mean luma of the
 *   left and right thirds);
 * - every call of the store's native commands is logged in `window.__calls`
 *   ({cmd: the wrapper's name, at}), and every slider movement in
 *   `window.__inputs` (times).
 */
export async function installProbes(app) {
  await app.inPage(`
    if (window.__draws) return true;
    window.__draws = [];
    window.__calls = [];
    window.__inputs = [];
    const draw = WebGL2RenderingContext.prototype.drawArrays;
    WebGL2RenderingContext.prototype.drawArrays = function (...a) {
      draw.apply(this, a);
      if (!this.canvas.isConnected) return;
      const w = this.drawingBufferWidth, h = this.drawingBufferHeight;
      const px = new Uint8Array(w * h * 4);
      this.readPixels(0, 0, w, h, this.RGBA, this.UNSIGNED_BYTE, px);
      let n = 0, luma = 0, chroma = 0, ln = 0, left = 0, rn = 0, right = 0;
      for (let y = 0; y < h; y += 3) for (let x = 0; x < w; x += 3) {
        const i = (y * w + x) * 4, r = px[i], g = px[i + 1], b = px[i + 2];
        const l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        n++; luma += l; chroma += Math.max(r, g, b) - Math.min(r, g, b);
        if (x < w / 3) { ln++; left += l; } else if (x >= (2 * w) / 3) { rn++; right += l; }
      }
      window.__draws.push({ w, h, luma: luma / n, chroma: chroma / n, left: left / ln, right: right / rn });
    };
    const api = window.__QUORVEL_STORE__.api;
    for (const [name, call] of Object.entries(api)) {
      api[name] = (...a) => {
        window.__calls.push({ cmd: name, at: performance.now() });
        return call(...a);
      };
    }
    document.addEventListener('input', (e) => {
      if (e.target.type === 'range') window.__inputs.push(performance.now());
    }, true);
    return true;`);
}

/** The drawings read back so far. */
export const draws = async (app) => (await app.inPage('return window.__draws')).ok;

/** Waits for a drawing after the `since`-th one that `check` accepts; answers it. */
export async function drawn(app, since, check, what) {
  const end = Date.now() + 20000;
  for (;;) {
    const list = await draws(app);
    const hit = list.slice(since).reverse().find(check);
    if (hit) return hit;
    if (Date.now() > end) throw new Error(`no drawing ${what} (last: ${JSON.stringify(list.at(-1))})`);
    await sleep(100);
  }
}

/** Waits until the GPU preview of the view shows its frame. */
export const canvasShown = (app) =>
  app.waitFor(
    `const f = document.querySelector('.develop-canvas .frame');
     return !!f && getComputedStyle(f).opacity === '1' && f.offsetWidth > 0;`,
    { timeout: 30000, what: 'the develop canvas to show its photo' },
  );

/** Presses a key on the page (the window's key handler and the views' own). */
export async function press(app, key, { hold = false } = {}) {
  const a = app.driver.actions();
  await (hold ? a.keyDown(key) : a.sendKeys(key)).perform();
}

/** The elements matching a selector. */
export const all = (app, selector) => app.driver.findElements(By.css(selector));
