// One frame of the live develop preview in the real window: a 2048 x 1365
// preview with every slider set (retouch through a mask included), drawn by
// the GPU renderer, beside the native renderer's time for the same picture
// and settings measured in the same run (build/bench/preview/preview_bench).
// Then a slider drag faster than the screen: the frames drawn against the
// changes made.
//
//   tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/develop-preview.mjs
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { BIN, launch } from '../../tests/e2e/lib/app.mjs';
import { encodePng } from '../../tests/e2e/develop/images.mjs';
import { scene, sceneFace, sceneMask } from '../../tests/e2e/develop/scene.mjs';
import { dragCanvas, installDeveloper, loadInto } from '../../tests/e2e/develop/gpu.mjs';
import { DEFAULT_EDIT } from '../../web/src/logic/develop/model.js';

const W = 2048;
const H = 1365;
const FRAMES = 60;
const EDIT = {
  ...DEFAULT_EDIT,
  exposure: 0.4, contrast: 18, highlights: -30, shadows: 25, whites: 10, blacks: -12,
  temp: 8, tint: -4, vibrance: 20, saturation: 6, clarity: 25, vignette: -20,
  skin: 35, eyeBags: 35, teeth: 25, eyes: 15, angle: 2.5,
};

const peer = path.join(path.dirname(BIN), 'bench', 'preview', 'preview_bench');
if (!fs.existsSync(peer)) throw new Error(`build the native peer first: cmake --build build --target preview_bench (${peer})`);

const app = await launch();
try {
  const dir = path.join(app.folders.appCache, 'bench');
  fs.mkdirSync(dir, { recursive: true });
  const picture = path.join(dir, 'preview.png');
  const mask = path.join(dir, 'mask.png');
  fs.writeFileSync(picture, encodePng(scene(W, H)));
  fs.writeFileSync(mask, encodePng(sceneMask(W, H)));
  const face = sceneFace();

  const native = JSON.parse(
    execFileSync(peer, [picture, JSON.stringify(EDIT), '10', mask, String(face.w)], { encoding: 'utf8' }),
  );

  await installDeveloper(app);
  await loadInto(app, picture, mask);
  // Each frame is drawn with a slightly different exposure (nothing can be
  // reused between frames) and waited for by reading one pixel back.
  const r = await app.inPage(
    `const [edit, frames, faceW] = args;
     const dev = window.developUnderTest;
     const canvas = document.getElementById('develop-under-test');
     const gl = canvas.getContext('webgl2');
     const px = new Uint8Array(4);
     const frame = (i) => {
       const t0 = performance.now();
       dev.draw({ ...edit, exposure: edit.exposure + (i % 7) * 0.01 }, { faceW });
       gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
       return performance.now() - t0;
     };
     for (let i = 0; i < 5; i++) frame(i);
     const ms = [];
     for (let i = 0; i < frames; i++) ms.push(frame(i));
     ms.sort((a, b) => a - b);
     return { width: canvas.width, height: canvas.height, bestMs: ms[0], medianMs: ms[ms.length >> 1],
              renderer: gl.getParameter(gl.RENDERER) };`,
    EDIT,
    FRAMES,
    face.w,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  const gpu = r.ok;

  const drag = await dragCanvas(app, picture, mask, EDIT, { face, ms: 2000 });

  const f = (v) => v.toFixed(1).padStart(7);
  console.log(`develop preview ${gpu.width} x ${gpu.height}, every slider, retouch mask; GL: ${gpu.renderer}`);
  console.log(`  GPU frame (draw + sync):     best ${f(gpu.bestMs)} ms   median ${f(gpu.medianMs)} ms   (${FRAMES} frames)`);
  console.log(`  native render, all cores:    best ${f(native.bestMs)} ms   median ${f(native.medianMs)} ms   (${native.width} x ${native.height})`);
  console.log(`  native render, one thread:   best ${f(native.oneThreadBestMs)} ms   median ${f(native.oneThreadMedianMs)} ms`);
  console.log(`  ratio GPU / native (medians, all cores): ${(gpu.medianMs / native.medianMs).toFixed(2)}   (goal: 1.00 or less)`);
  console.log(`  ratio GPU / 60 Hz frame (16.7 ms):       ${(gpu.medianMs / (1000 / 60)).toFixed(2)}   (goal: 1.00 or less)`);
  console.log(
    `  slider drag for ${drag.ms} ms: ${drag.changes} changes, ${drag.frames} animation frames, ${drag.draws} drawings, ` +
      `at most ${drag.mostDrawsInAFrame} drawing in one frame`,
  );
} finally {
  await app.close();
}
