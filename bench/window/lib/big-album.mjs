// A large analysed album written straight into an app's data folder, as the
// window benchmarks open it: photos 6000 x 4000 with measures, bursts of
// three every tenth photo, faces with descriptors of six recurring people on
// two photos in five, and a cached thumbnail each (links to 48 small JPEGs).
// With `faces: 'different'` every photo has two faces instead, each another
// person (descriptors drawn as web/bench/people draws them), but for the last
// photo, which shows the first one's two faces again: the album's two people
// are there once the whole album is grouped. `name` names the album and its
// folder (default "Formatura").
import fs from 'node:fs';
import path from 'node:path';
import { fnv1a64 } from '../../../tests/e2e/lib/app.mjs';
import { makePhotos } from '../../../tests/e2e/lib/photos.mjs';

const THUMBS = 48;

/** A small deterministic random number generator. */
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Normal deviates from `r` (Box-Muller). */
const gaussOf = (r) => () => Math.sqrt(-2 * Math.log(1 - r())) * Math.cos(2 * Math.PI * r());
const round4 = (x) => Math.round(x * 1e4) / 1e4;

const hex16 = (r) => Array.from({ length: 16 }, () => Math.floor(r() * 16).toString(16)).join('');
/** A hash n bits away from `hash` (the lowest bits flipped). */
const nearHash = (hash, n) => (BigInt('0x' + hash) ^ (2n ** BigInt(n) - 1n)).toString(16).padStart(16, '0');

/**
 * Writes an analysed album of `count` photos straight into the app's data
 * folder and answers its id, its face count and the album file's path and
 * size in bytes.
 */
export function writeAlbum(app, count, { faces: kind = 'recurring', name: albumName = 'Formatura' } = {}) {
  const r = rng(7);
  const gauss = gaussOf(rng(11));
  // people about 0.9 apart, one person's faces about 0.35 from their mean
  const spread = (sd) => Array.from({ length: 128 }, () => gauss() * sd);
  const identity = () => spread(0.9 / Math.sqrt(2 * 128));
  const faceOf = (who, k) => {
    const noise = spread(0.35 / Math.sqrt(128));
    return {
      x: 0.2 + 0.3 * k, y: 0.25, w: 0.12, h: 0.18, score: 0.9,
      leftEar: 0.15 + r() * 0.2, rightEar: 0.15 + r() * 0.2, sharpness: 40 + r() * 80,
      descriptor: who.map((v, d) => round4(v + noise[d])), landmarks: [],
    };
  };
  const firstTwo = kind === 'different' ? [identity(), identity()] : null;
  const folder = path.join(app.folders.root, albumName);
  fs.mkdirSync(folder, { recursive: true });
  const id = fnv1a64(fs.realpathSync(folder));

  // The thumbnails: 48 scenes at the size analysis writes them.
  const scenes = path.join(app.folders.root, 'scenes');
  fs.mkdirSync(scenes, { recursive: true });
  makePhotos(scenes, Array.from({ length: THUMBS }, (_, i) => ({ name: `s${i}.jpg`, width: 560, height: 373, scene: i, exif: false })));
  const cache = path.join(app.folders.appCache, id);
  fs.mkdirSync(cache, { recursive: true });

  const people = Array.from({ length: 6 }, () => Array.from({ length: 128 }, () => r() * 0.2 - 0.1));
  const start = Date.UTC(2024, 10, 30, 19, 0, 0);
  const photos = [];
  let hash = hex16(r);
  let faceCount = 0;
  for (let i = 0; i < count; i++) {
    const name = `IMG_${String(i + 1).padStart(5, '0')}.jpg`;
    const pid = fnv1a64(name);
    const inBurst = i % 10;
    if (inBurst === 0 || inBurst > 2) hash = hex16(r);
    const thumb = path.join(cache, `${pid}_t.jpg`);
    fs.linkSync(path.join(scenes, `s${i % THUMBS}.jpg`), thumb);
    const faces = [];
    if (kind === 'different') {
      if (i === count - 1) faces.push(...photos[0].faces.map((f) => ({ ...f })));
      else faces.push(...(i === 0 ? firstTwo : [identity(), identity()]).map(faceOf));
      faceCount += faces.length;
    } else if (i % 5 < 2) {
      for (let k = 0; k < 1 + (i % 2); k++) {
        const who = people[(i + k) % people.length];
        faces.push({
          x: 0.2 + 0.3 * k, y: 0.25, w: 0.12, h: 0.18, score: 0.9,
          leftEar: 0.15 + r() * 0.2, rightEar: 0.15 + r() * 0.2, sharpness: 40 + r() * 80,
          descriptor: who.map((v) => +(v + (r() - 0.5) * 0.02).toFixed(4)), landmarks: [],
        });
      }
      faceCount += faces.length;
    }
    photos.push({
      id: pid, name, relPath: name, path: path.join(folder, name), ext: 'jpg', isRaw: false, pairPath: null,
      size: 6_000_000 + Math.floor(r() * 4_000_000), mtime: start + i * 20_000, width: 6000, height: 4000,
      capturedAt: start + i * 20_000 + (inBurst > 0 && inBurst < 3 ? -19_700 : 0),
      exif: { camera: 'Testcam TC-5', lens: 'TC 24-70mm F2.8', iso: 800, aperture: 2.8, shutter: '1/200s', focal: 50 },
      thumb, preview: thumb,
      metrics: {
        sharpness: 20 + r() * 180, sharpnessGlobal: 10 + r() * 90, brightness: 0.3 + r() * 0.35, contrast: 0.2,
        highlights: r() * 0.02, shadows: r() * 0.15, hash: inBurst > 0 && inBurst < 3 ? nearHash(hash, inBurst * 2) : hash,
      },
      faces, user: { rating: null, pick: null, color: null }, edit: null, editedThumb: null, mask: null, error: null,
    });
  }
  const now = Date.now();
  const album = {
    id, name: albumName, path: folder, photoCount: count, createdAt: now, updatedAt: now, analyzedAt: now,
    analysisMs: 600_000, cover: photos[0].thumb, photos, cull: {},
  };
  fs.mkdirSync(app.folders.albums, { recursive: true });
  const file = path.join(app.folders.albums, `${id}.json`);
  fs.writeFileSync(file, JSON.stringify(album));
  return { id, faceCount, file, bytes: fs.statSync(file).size };
}
