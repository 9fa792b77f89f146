// The web app's develop renderer, bundled from its sources and run in the
// real window: draws edits of a cached picture and reads the pixels back.
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { image } from './images.mjs';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');

/** Loads cached files as the app does (read_cached, then an image bitmap), as page script text. */
const PAGE_LOAD_BITMAP = `async (p) => {
  const bytes = await window.__QUORVEL__.invoke('read_cached', { path: p });
  return createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
}`;

/** Script text that defines `window.QuorvelDevelop` with the renderer's module. */
export async function developerBundle() {
  const require = createRequire(path.join(WEB, 'package.json'));
  const { rolldown } = await import(require.resolve('rolldown'));
  const bundle = await rolldown({
    input: path.join(WEB, 'src/gpu/developer.js'),
    resolve: { alias: { '@': path.join(WEB, 'src') } },
    logLevel: 'silent',
  });
  const { output } = await bundle.generate({ format: 'iife', name: 'QuorvelDevelop' });
  await bundle.close();
  return `${output[0].code}\nwindow.QuorvelDevelop = QuorvelDevelop;`;
}

/**
 * Puts a renderer on a canvas of the page, as the app's canvas does, with
 * the app's way of decoding cached files (read_cached, then an image bitmap
 * of the bytes as JPEG: the decoder goes by the content).
 */
export async function installDeveloper(app) {
  await app.driver.executeScript(await developerBundle());
  const r = await app.inPage(`
    const canvas = document.createElement('canvas');
    canvas.id = 'develop-under-test';
    canvas.style.cssText = 'position:fixed;left:0;top:0;width:64px;height:64px;z-index:99';
    document.body.appendChild(canvas);
    window.developUnderTest = window.QuorvelDevelop.createDeveloper(canvas, { loadBitmap: ${PAGE_LOAD_BITMAP} });
    return true;`);
  if (r.err) throw new Error(`the renderer did not start: ${JSON.stringify(r.err)}`);
}

/** Loads the picture (and mask) into the page's renderer. */
export async function loadInto(app, source, mask = null) {
  const r = await app.inPage(
    `const dev = window.developUnderTest;
     await dev.load(args[0]);
     await dev.loadMask(args[1]);
     return dev.size;`,
    source,
    mask,
  );
  if (r.err) throw new Error(`loading ${source} failed: ${JSON.stringify(r.err)}`);
  return r.ok;
}

/** Draws `edit` and reads the drawing buffer back in the same task: an RGB image, rows top first. */
export async function drawAndRead(app, edit, options = {}) {
  const r = await app.inPage(
    `const dev = window.developUnderTest;
     const canvas = document.getElementById('develop-under-test');
     dev.draw(args[0], args[1]);
     const gl = canvas.getContext('webgl2');
     const w = canvas.width, h = canvas.height;
     const px = new Uint8Array(w * h * 4);
     gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
     // Bottom row first in GL: turned over, alpha dropped.
     const rgb = new Uint8Array(w * h * 3);
     for (let y = 0; y < h; y++) {
       const from = (h - 1 - y) * w * 4, to = y * w * 3;
       for (let x = 0; x < w; x++) {
         rgb[to + 3 * x] = px[from + 4 * x];
         rgb[to + 3 * x + 1] = px[from + 4 * x + 1];
         rgb[to + 3 * x + 2] = px[from + 4 * x + 2];
       }
     }
     let text = '';
     for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
     return { w, h, data: btoa(text) };`,
    edit,
    options,
  );
  if (r.err) throw new Error(`drawing failed: ${JSON.stringify(r.err)}`);
  const out = image(r.ok.w, r.ok.h, 3);
  out.data.set(Buffer.from(r.ok.data, 'base64'));
  return out;
}

/**
 * Script text that defines `window.QuorvelCanvas.mount(element, props,
 * loadBitmap)`: the app's DevelopCanvas component, built from its sources
 * with the app's own build configuration, mounted with a store that only
 * decodes cached files. `mount` answers {props, events}: a reactive props
 * object to change, and the list of events the component sent ({name,
 * message} for an error, {name, id} for the photo ready or blank). Its slot shows the frame box it is given in an element of
 * class "frame-box". The component's styles go in as a constructed style
 * sheet (the page's policy refuses style elements).
 */
export async function canvasBundle() {
  const require = createRequire(path.join(WEB, 'package.json'));
  const { build } = await import(require.resolve('vite'));
  // A module of its own that exists only in this build, placed in the web
  // folder so that its imports resolve as the app's do.
  const entry = path.join(WEB, 'develop-canvas-entry.js');
  const code = `
    import { createApp, h, reactive } from 'vue'
    import { STORE_KEY } from '@/state/index.js'
    import DevelopCanvas from '@/components/editor/DevelopCanvas.vue'
    export function mount(el, initial, loadBitmap) {
      const props = reactive(initial)
      const events = []
      const on = (name) => (arg) => events.push(arg instanceof Error ? { name, message: arg.message } : { name, id: arg ?? null })
      const slot = (box) => h('div', { class: 'frame-box' }, Math.round(box.w) + ' x ' + Math.round(box.h))
      createApp({
        render: () => h(DevelopCanvas, { ...props, onReady: on('ready'), onBlank: on('blank'), onError: on('error') }, { default: slot }),
      }).provide(STORE_KEY, { loadBitmap }).mount(el)
      return { props, events }
    }`;
  const out = await build({
    configFile: path.join(WEB, 'vite.config.js'),
    root: WEB,
    logLevel: 'silent',
    plugins: [{ name: 'develop-canvas-entry', resolveId: (id) => (id === entry ? entry : null), load: (id) => (id === entry ? code : null) }],
    build: {
      write: false,
      lib: { entry, formats: ['iife'], name: 'QuorvelCanvas', fileName: 'canvas' },
      cssCodeSplit: false,
      minify: false,
    },
    define: { 'process.env.NODE_ENV': '"production"' },
  });
  const files = (Array.isArray(out) ? out[0] : out).output;
  const js = files.find((f) => f.type === 'chunk').code;
  const css = files.filter((f) => f.fileName.endsWith('.css')).map((f) => f.source).join('\n');
  return `${js}\nwindow.QuorvelCanvas = QuorvelCanvas;
    { const sheet = new CSSStyleSheet(); sheet.replaceSync(${JSON.stringify(css)});
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; }`;
}

/**
 * Mounts the app's DevelopCanvas for `photo` with `props` in a host element
 * of `width` by `height` pixels at the page's top left, once its bundle is
 * in the page; answers when it is ready (or blank, or failed) with its events
 * and the frame's size.
 */
export async function mountCanvas(app, photo, props = {}, { width = 900, height = 600 } = {}) {
  if (!(await app.driver.executeScript('return !!window.QuorvelCanvas'))) {
    await app.driver.executeScript(await canvasBundle());
  }
  const r = await app.inPage(
    `const [photo, props, width, height] = args;
     document.getElementById('canvas-under-test')?.remove();
     const host = document.createElement('div');
     host.id = 'canvas-under-test';
     host.style.cssText = 'position:fixed;left:0;top:0;z-index:99;background:#111;width:' + width + 'px;height:' + height + 'px';
     document.body.appendChild(host);
     const mounted = window.QuorvelCanvas.mount(host, { photo, ...props }, ${PAGE_LOAD_BITMAP});
     window.canvasUnderTest = mounted;
     for (let i = 0; i < 400 && !mounted.events.length; i++) await new Promise((r) => setTimeout(r, 25));
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const frame = host.querySelector('.frame').getBoundingClientRect();
     return { events: mounted.events, frame: { w: frame.width, h: frame.height },
              box: host.querySelector('.frame-box')?.textContent ?? null };`,
    photo,
    props,
    width,
    height,
  );
  if (r.err) throw new Error(`mounting the canvas failed: ${JSON.stringify(r.err)}`);
  return r.ok;
}

/**
 * Mounts the app's DevelopCanvas on the picture and changes the exposure
 * every 2 ms for `ms` milliseconds, as a slider being dragged fast; counts
 * the animation frames and the drawings made in each.
 */
export async function dragCanvas(app, picture, mask, edit, { face, ms = 2000 }) {
  const photo = { id: 'bench', preview: picture, thumb: null, mask, faces: [face] };
  const r = await app.inPage(
    `let draws = 0;
     const proto = WebGL2RenderingContext.prototype;
     const drawArrays = proto.drawArrays;
     proto.drawArrays = function (...a) { draws++; return drawArrays.apply(this, a); };
     window.dragCounter = { get draws() { return draws; }, stop() { proto.drawArrays = drawArrays; } };`,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  const mounted = await mountCanvas(app, photo, { edit: { ...edit } });
  if (!mounted.events.some((e) => e.name === 'ready')) throw new Error(`the canvas is not ready: ${JSON.stringify(mounted.events)}`);
  const d = await app.inPage(
    `const [edit, ms] = args;
     const { props } = window.canvasUnderTest;
     const counter = window.dragCounter;
     let frames = 0, most = 0, last = counter.draws, changes = 0, running = true;
     const start = counter.draws;
     const tick = () => {
       if (!running) return;
       frames++;
       most = Math.max(most, counter.draws - last);
       last = counter.draws;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);
     const end = performance.now() + ms;
     while (performance.now() < end) {
       props.edit = { ...props.edit, exposure: edit.exposure + (changes % 50) * 0.02 };
       changes++;
       await new Promise((r) => setTimeout(r, 2));
     }
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     running = false;
     counter.stop();
     return { ms, changes, frames, draws: counter.draws - start, mostDrawsInAFrame: most };`,
    edit,
    ms,
  );
  if (d.err) throw new Error(`the drag failed: ${JSON.stringify(d.err)}`);
  return d.ok;
}
