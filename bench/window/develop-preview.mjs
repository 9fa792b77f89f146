// One frame of the live develop preview in the real window: a 2048 x 1365
// preview with every slider set (retouch through a mask included), drawn by
// the GPU renderer, beside the native renderer's time for the same picture
// and settings measured in the same run (build/bench/preview/preview_bench).
// Wall times on a shared machine move with its load, so the processor time
// of each side (all its threads; for the window, every process of the app)
// is printed too. Then a slider drag faster than the screen: the frames
// drawn against the changes made.
//
//   tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/develop-preview.mjs
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { BIN, groupMembers, launch } from '../../tests/e2e/lib/app.mjs';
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

// Processor time of the app's processes so far, in milliseconds.
function appCpuMs() {
  let ticks = 0;
  for (const pid of groupMembers(app.pgid)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(f[11]) + Number(f[12]);
    } catch {}
  }
  return (ticks * 1000) / 100;
}

// Frames of the page's renderer with `edit`: each drawn with a slightly
// different exposure (nothing can be reused between frames) and waited for
// by reading one pixel back. The first builds the program these settings use.
async function gpuFrames(edit, faceW) {
  const cpu0 = appCpuMs();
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
     const first = frame(0);
     for (let i = 1; i < 5; i++) frame(i);
     const ms = [];
     for (let i = 0; i < frames; i++) ms.push(frame(i));
     ms.sort((a, b) => a - b);
     return { width: canvas.width, height: canvas.height, firstMs: first, bestMs: ms[0], medianMs: ms[ms.length >> 1] };`,
    edit,
    FRAMES,
    faceW,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  // The warm-up frames are counted in, so this is slightly above a frame's.
  return { ...r.ok, cpuMs: (appCpuMs() - cpu0) / (FRAMES + 5) };
}

try {
  const dir = path.join(app.folders.appCache, 'bench');
  fs.mkdirSync(dir, { recursive: true });
  const picture = path.join(dir, 'preview.png');
  const mask = path.join(dir, 'mask.png');
  fs.writeFileSync(picture, encodePng(scene(W, H)));
  fs.writeFileSync(mask, encodePng(sceneMask(W, H)));
  const face = sceneFace();

  await installDeveloper(app);
  await loadInto(app, picture, mask);

  const f = (v) => v.toFixed(1).padStart(7);
  for (const [title, edit] of [
    ['every slider, retouch mask', EDIT],
    ['the tonal sliders, no clarity or retouch', { ...EDIT, clarity: 0, skin: 0, eyeBags: 0, teeth: 0, eyes: 0 }],
  ]) {
    const native = JSON.parse(
      execFileSync(peer, [picture, JSON.stringify(edit), '10', mask, String(face.w)], { encoding: 'utf8' }),
    );
    const gpu = await gpuFrames(edit, face.w);
    const [load] = fs.readFileSync('/proc/loadavg', 'utf8').split(' ');
    console.log(`develop preview ${gpu.width} x ${gpu.height}, ${title} (load average ${load})`);
    console.log(`  GPU frame (draw + sync):     best ${f(gpu.bestMs)} ms   median ${f(gpu.medianMs)} ms   processor ${f(gpu.cpuMs)} ms   (${FRAMES} frames)`);
    console.log(`  GPU first frame (builds its program): ${f(gpu.firstMs)} ms`);
    console.log(`  native render, all cores:    best ${f(native.bestMs)} ms   median ${f(native.medianMs)} ms   processor ${f(native.cpuMs)} ms   (${native.width} x ${native.height})`);
    console.log(`  native render, one thread:   best ${f(native.oneThreadBestMs)} ms   median ${f(native.oneThreadMedianMs)} ms`);
    console.log(`  ratio GPU / native, medians:         ${(gpu.medianMs / native.medianMs).toFixed(2)}   (goal: 1.00 or less)`);
    console.log(`  ratio GPU / native, processor time:  ${(gpu.cpuMs / native.cpuMs).toFixed(2)}`);
    console.log(`  ratio GPU / 60 Hz frame (16.7 ms):   ${(gpu.medianMs / (1000 / 60)).toFixed(2)}   (goal: 1.00 or less)`);
  }

  const drag = await dragCanvas(app, picture, mask, EDIT, { face, ms: 2000 });
  console.log(
    `slider drag for ${drag.ms} ms: ${drag.changes} changes, ${drag.frames} animation frames, ${drag.draws} drawings, ` +
      `at most ${drag.mostDrawsInAFrame} drawing in one frame`,
  );
} finally {
  await app.close();
}
