// A photo-like test picture with a face, and its retouch mask: dark and
// bright tones, saturated colours, skin, eyes, teeth and fine detail, so that
// every develop step has something to act on.
import { seeded } from '../lib/random.mjs';
import { image } from './images.mjs';

const smooth = (e0, e1, x) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

/** Where the face's parts lie, as fractions of the picture. */
export const FACE = {
  cx: 0.42,
  cy: 0.46,
  rx: 0.13,
  ry: 0.24,
  eyes: [
    [0.375, 0.4],
    [0.465, 0.4],
  ],
  eyeR: [0.022, 0.014],
  mouth: [0.42, 0.58, 0.04, 0.018],
};

// Soft membership of an ellipse: 1 inside, 0 outside, `edge` wide.
function inEllipse(u, v, cx, cy, rx, ry, edge = 0.08) {
  const d = Math.hypot((u - cx) / rx, (v - cy) / ry);
  return 1 - smooth(1 - edge, 1 + edge, d);
}

const eyeAt = (u, v) => Math.max(...FACE.eyes.map(([x, y]) => inEllipse(u, v, x, y, FACE.eyeR[0], FACE.eyeR[1], 0.2)));
const bagsAt = (u, v) =>
  Math.max(...FACE.eyes.map(([x, y]) => inEllipse(u, v, x, y + 0.035, FACE.eyeR[0] * 1.3, FACE.eyeR[1] * 1.2, 0.3)));
const mouthAt = (u, v) => {
  const [x, y, rx, ry] = FACE.mouth;
  return inEllipse(u, v, x, y, rx, ry, 0.15);
};

/** The picture, `width` by `height` RGB. */
export function scene(width, height, seed = 7) {
  const img = image(width, height, 3);
  const rand = seeded(seed);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const u = (x + 0.5) / width;
      const v = (y + 0.5) / height;
      // Sky to ground: bright at the top, deep shadow at the bottom, hue
      // drifting across.
      const l = 0.97 - 0.95 * v;
      let r = l * (0.75 + 0.25 * Math.sin(6.3 * u));
      let g = l * (0.8 + 0.2 * Math.sin(6.3 * u + 2.1));
      let b = l * (0.85 + 0.15 * Math.sin(6.3 * u + 4.2));
      // Saturated patches along the right edge.
      if (u > 0.78) {
        const band = Math.floor(v * 6);
        const colours = [[0.95, 0.1, 0.1], [0.1, 0.85, 0.2], [0.15, 0.25, 0.95], [0.95, 0.85, 0.1], [0.8, 0.2, 0.8], [0.1, 0.8, 0.85]];
        [r, g, b] = colours[band].map((c) => c * (0.55 + 0.45 * (1 - (v * 6 - band))));
      }
      // Fine detail (fabric) in the lower left.
      if (u < 0.25 && v > 0.65) {
        const t = 0.5 + 0.5 * Math.sin(x * 1.7) * Math.sin(y * 1.3);
        r = g = b = 0.15 + 0.5 * t;
        g *= 0.9;
      }
      // The face: shaded skin, bags under the eyes, eyes, teeth.
      const face = inEllipse(u, v, FACE.cx, FACE.cy, FACE.rx, FACE.ry, 0.05);
      if (face > 0) {
        const shade = 0.78 + 0.22 * Math.cos(((u - FACE.cx) / FACE.rx) * 1.4);
        let sr = 0.88 * shade;
        let sg = 0.64 * shade;
        let sb = 0.52 * shade;
        const bags = bagsAt(u, v);
        sr -= 0.12 * bags;
        sg -= 0.13 * bags;
        sb -= 0.08 * bags;
        const eye = eyeAt(u, v);
        sr = sr * (1 - eye) + 0.22 * eye;
        sg = sg * (1 - eye) + 0.16 * eye;
        sb = sb * (1 - eye) + 0.12 * eye;
        const mouth = mouthAt(u, v);
        sr = sr * (1 - mouth) + 0.82 * mouth;
        sg = sg * (1 - mouth) + 0.78 * mouth;
        sb = sb * (1 - mouth) + 0.62 * mouth;
        r = r * (1 - face) + sr * face;
        g = g * (1 - face) + sg * face;
        b = b * (1 - face) + sb * face;
      }
      const n = (rand() - 0.5) * 0.05;
      const i = (y * width + x) * 3;
      img.data[i] = Math.round(255 * Math.min(1, Math.max(0, r + n)));
      img.data[i + 1] = Math.round(255 * Math.min(1, Math.max(0, g + n)));
      img.data[i + 2] = Math.round(255 * Math.min(1, Math.max(0, b + n)));
    }
  }
  return img;
}

/**
 * The retouch mask of the picture's face, at 768 pixels on the long side:
 * left half skin (R), eye bags (G), teeth (B); right half eyes (R).
 */
export function sceneMask(width, height) {
  const scale = 768 / Math.max(width, height);
  const w = Math.round(width * scale);
  const h = Math.round(height * scale);
  const img = image(2 * w, h, 3);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const u = (x + 0.5) / w;
      const v = (y + 0.5) / h;
      const eye = eyeAt(u, v);
      const mouth = mouthAt(u, v);
      const skin = inEllipse(u, v, FACE.cx, FACE.cy, FACE.rx * 0.92, FACE.ry * 0.92, 0.1) * (1 - eye) * (1 - mouth);
      const left = (y * 2 * w + x) * 3;
      const right = (y * 2 * w + w + x) * 3;
      img.data[left] = Math.round(255 * skin);
      img.data[left + 1] = Math.round(255 * bagsAt(u, v) * (1 - eye));
      img.data[left + 2] = Math.round(255 * mouth);
      const eyes = Math.max(...FACE.eyes.map(([ex, ey]) => inEllipse(u, v, ex, ey, 0.03, 0.02, 0.3)));
      img.data[right] = Math.round(255 * eyes);
    }
  }
  return img;
}

/** The face record of the picture's face, with landmarks so the retouch uses it. */
export function sceneFace() {
  const landmarks = [];
  for (let i = 0; i < 68; i++) {
    const a = (i / 68) * 2 * Math.PI;
    landmarks.push(FACE.cx + FACE.rx * 0.9 * Math.cos(a), FACE.cy + FACE.ry * 0.9 * Math.sin(a));
  }
  return {
    x: FACE.cx - FACE.rx,
    y: FACE.cy - FACE.ry,
    w: 2 * FACE.rx,
    h: 2 * FACE.ry,
    score: 0.98,
    leftEar: 0.3,
    rightEar: 0.3,
    sharpness: 120,
    descriptor: Array.from({ length: 128 }, (_, i) => Math.sin(i) * 0.1),
    landmarks,
  };
}
