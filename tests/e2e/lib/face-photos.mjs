// Real photographs of people for the face tests and benchmarks, taken from
// two Debian packages without installing them: `astronaut.png` (a portrait
// with open eyes, 512 x 512) from python3-skimage and `messi5.jpg` (a
// player on the pitch, 548 x 342) from opencv-doc. The packages are fetched
// with `apt-get download` and unpacked with `dpkg-deb`; the two files are
// kept in a cache folder (beside the executable under test) so reruns need
// no download. Nothing of them is committed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

export const FACE_PHOTOS = {
  'astronaut.png': { deb: 'python3-skimage', member: './usr/lib/python3/dist-packages/skimage/data/astronaut.png' },
  'messi5.jpg': { deb: 'opencv-doc', member: './usr/share/doc/opencv-doc/examples/data/messi5.jpg' },
};

const run = (cmd, args, opts = {}) => spawnSync(cmd, args, { encoding: 'utf8', ...opts });

function download(pkg, dir) {
  let r = run('apt-get', ['download', pkg], { cwd: dir });
  if (r.status !== 0 && process.getuid?.() === 0) {
    // A machine whose package lists were never fetched knows no package yet.
    run('apt-get', ['update', '-qq']);
    r = run('apt-get', ['download', pkg], { cwd: dir });
  }
  if (r.status !== 0) {
    throw new Error(`the face photos need the Debian package ${pkg}, and apt-get download failed: ${(r.stderr || r.stdout).trim()}`);
  }
  const deb = fs.readdirSync(dir).find((f) => f.startsWith(pkg + '_') && f.endsWith('.deb'));
  if (!deb) throw new Error(`apt-get download ${pkg} left no .deb file`);
  return path.join(dir, deb);
}

function extract(deb, member, to) {
  const tar = run('sh', ['-c', 'dpkg-deb --fsys-tarfile "$1" | tar -xO "$2" > "$3"', 'x', deb, member, to]);
  if (tar.status !== 0 || !fs.existsSync(to) || fs.statSync(to).size === 0) {
    fs.rmSync(to, { force: true });
    throw new Error(`${member} could not be unpacked from ${path.basename(deb)}: ${tar.stderr.trim()}`);
  }
}

/** The cache folder of the photos: beside the executable under test, else in the temp folder. */
export function faceCacheDir() {
  const bin = process.env.QUORVEL_BIN;
  return bin ? path.join(path.dirname(bin), 'face-photos') : path.join(os.tmpdir(), 'quorvel-face-photos');
}

/**
 * Paths of the named photos (all by default) in the cache, fetched on first
 * use. Throws with a clear message when a package cannot be downloaded.
 */
export function facePhotos(names = Object.keys(FACE_PHOTOS)) {
  const cache = faceCacheDir();
  fs.mkdirSync(cache, { recursive: true });
  const out = {};
  for (const name of names) {
    const target = path.join(cache, name);
    if (!fs.existsSync(target)) {
      const { deb, member } = FACE_PHOTOS[name];
      const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-deb-'));
      try {
        const part = target + '.part';
        extract(download(deb, tmp), member, part);
        fs.renameSync(part, target);
      } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
      }
    }
    out[name] = target;
  }
  return out;
}

/** Copies the named photos into a folder (an album to be). */
export function copyFacePhotos(dir, names) {
  fs.mkdirSync(dir, { recursive: true });
  const src = facePhotos(names);
  for (const [name, p] of Object.entries(src)) fs.copyFileSync(p, path.join(dir, name));
  return Object.keys(src).map((n) => path.join(dir, n));
}
