// The face phase in the real window over a folder of photos of people,
// beside the native analysis of the same photos in the same run.
//
//   [FACES_BENCH_PHOTOS=100] tests/e2e/run.sh build/quorvel build/test-artifacts bench/window/faces.mjs
//
// The folder holds FACES_BENCH_PHOTOS (default 100) variants of two real photographs
// (mirrored and cropped a little each, so no two previews are the same
// file). One analysis run of the album gives both rates: the native phase
// (previews, thumbnails, measures) in photos per second, and the face phase
// in faces and photos per second after its first photo, whose detection
// also compiles the GPU programs. The longest time the page's thread was
// held during the face phase after the first photo is printed too.
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch } from '../../tests/e2e/lib/app.mjs';
import { facePhotos } from '../../tests/e2e/lib/face-photos.mjs';

const count = Number(process.env.FACES_BENCH_PHOTOS || 100);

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

const app = await launch();
try {
  const folder = path.join(app.folders.root, 'Formatura');
  spawnSync('mkdir', ['-p', folder]);
  makeFolder(folder, count);
  const album = await app.call('open_folder', { path: folder });
  const r = await app.inPage(
    `const s = window.__QUORVEL_STORE__;
     const faceapi = await s.loadModels();
     const tensors = faceapi.tf.memory().numTensors;
     const marks = { start: performance.now() };
     let longest = 0;
     let last = performance.now();
     const look = setInterval(() => {
       const now = performance.now();
       const a = s.state.analysis;
       if (a.phase === 'faces' && marks.faces == null) marks.faces = now;
       if (a.phase === 'faces' && a.done >= 1 && marks.first == null) marks.first = now;
       else if (marks.first != null) longest = Math.max(longest, now - last);
       last = now;
     }, 5);
     s.enterAlbum(args[0]).then(() => {
       clearInterval(look);
       marks.end = performance.now();
       const faces = s.photos.map((p) => (p.faces ?? []).length);
       window.__bench = { marks, faces, longest, tensors: [tensors, faceapi.tf.memory().numTensors],
                          done: s.state.analysis.done, backend: faceapi.tf.getBackend() };
     });
     return true;`,
    album,
  );
  if (r.err) throw new Error(JSON.stringify(r.err));
  await app.waitFor('return !!window.__bench', { timeout: 30 * 60 * 1000, what: 'the analysis run to end' });
  const { marks, faces, longest, tensors, done, backend } = (await app.inPage('return window.__bench')).ok;
  const s = (ms) => (ms / 1000).toFixed(2) + ' s';
  const native = marks.faces - marks.start;
  const first = marks.first - marks.faces;
  const rest = marks.end - marks.first;
  const restFaces = faces.reduce((a, b) => a + b, 0) - faces[0];
  const nativeRate = count / (native / 1000);
  const facePhotoRate = (done - 1) / (rest / 1000);
  console.log(`photos: ${count} (${faces.reduce((a, b) => a + b, 0)} faces found), back end ${backend}`);
  console.log(`native analysis:        ${s(native)}, ${nativeRate.toFixed(2)} photos/s`);
  console.log(`face phase, 1st photo:  ${s(first)} (the GPU programs compiled)`);
  console.log(`face phase, the rest:   ${done - 1} photos, ${restFaces} faces in ${s(rest)}: ` +
    `${(restFaces / (rest / 1000)).toFixed(2)} faces/s, ${facePhotoRate.toFixed(2)} photos/s`);
  console.log(`face phase / native:    ${(facePhotoRate / nativeRate).toFixed(2)}x the native photos/s`);
  console.log(`longest hold of the page after the first photo: ${Math.round(longest)} ms`);
  console.log(`tensors held before and after: ${tensors[0]} -> ${tensors[1]}`);
} finally {
  await app.close();
}
