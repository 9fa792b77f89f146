// The develop program: one full-screen quad, every develop step in one
// fragment-shader pass. The steps and their constants are the native
// renderer's; the blurs are mip levels of the photo texture.
import { COLOR } from './constants.js'

/** A number as a GLSL float literal. */
export function glslFloat(v) {
  if (!Number.isFinite(v)) throw new Error(`not a finite constant: ${v}`)
  const s = String(v)
  return /[.e]/.test(s) ? s : `${s}.0`
}

const constants = Object.entries(COLOR)
  .map(([name, v]) => `const float ${name} = ${glslFloat(v)};`)
  .join('\n')

export const VERT = `#version 300 es
uniform vec3 u_gains;
uniform float u_exposure;
uniform float u_angle;
in vec2 a_pos;
out vec2 v_uv;
// Per picture, not per pixel: the white-balance and exposure factor of
// base() and the straighten rotation.
flat out vec3 v_wb;
flat out vec2 v_rot;
void main() {
  v_uv = vec2(a_pos.x * 0.5 + 0.5, 1.0 - (a_pos.y * 0.5 + 0.5));
  v_wb = pow(max(u_gains * u_exposure, 0.0), vec3(${glslFloat(COLOR.INV_GAMMA)}));
  v_rot = vec2(cos(u_angle), sin(u_angle));
  gl_Position = vec4(a_pos, 0.0, 1.0);
}
`

/**
 * The fragment shader. Every step is guarded by its uniform as well; the
 * switches leave out, at compile time, the steps a drawing does not use,
 * since a GPU without real branches (software GL) runs every sampled
 * branch for every pixel. `FRAG` holds them all.
 */
export function fragSource({ before = true, develop = true, retouch = true, clarity = true } = {}) {
  return `#version 300 es
#define WITH_BEFORE ${+before}
#define WITH_DEVELOP ${+develop}
#define WITH_RETOUCH ${+retouch}
#define WITH_CLARITY ${+clarity}
precision highp float;
${constants}

uniform sampler2D u_img;
uniform vec2 u_size;
uniform vec4 u_crop;
uniform float u_angle;
uniform float u_blurLod;
uniform bool u_before;
uniform float u_split;
uniform vec3 u_gains;
uniform float u_exposure;
uniform float u_contrast;
uniform float u_highlights;
uniform float u_shadows;
uniform float u_whites;
uniform float u_blacks;
uniform float u_vibrance;
uniform float u_saturation;
uniform float u_clarity;
uniform float u_vignette;
uniform bool u_gray;
uniform sampler2D u_mask;
uniform bool u_hasMask;
uniform float u_lod;
uniform float u_skin;
uniform float u_bags;
uniform float u_teeth;
uniform float u_eyes;
uniform float u_baseLod;
uniform vec3 u_corner;

in vec2 v_uv;
flat in vec3 v_wb;
flat in vec2 v_rot;
out vec4 outColor;

float luma(vec3 c) {
  return (LUMA_RED * c.r + LUMA_GREEN * c.g) + LUMA_BLUE * c.b;
}

float smooth01(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// White balance and exposure in linear light:
// max(max(c, 0)^GAMMA x gain x exposure, 0)^(1 / GAMMA). The gain and the
// exposure factor multiply the linear value, so with k = max(gain x
// exposure, 0) this is max(c, 0) x k^(1 / GAMMA); v_wb holds that factor,
// computed once for the picture instead of two powers per channel for every
// sample.
vec3 base(vec3 c) {
  return max(c, 0.0) * v_wb;
}

// The colour as drawn, inside the drawing's rounded corners: the drawing is
// u_corner.xy pixels, its corners of radius u_corner.z (0: square), the
// pixels they cut through partly covered (premultiplied alpha). Rounding
// here rather than clipping the canvas keeps the page's painting of the
// canvas a plain copy.
vec4 shown(vec3 c) {
  float r = u_corner.z;
  if (r <= 0.0) return vec4(c, 1.0);
  vec2 half_ = u_corner.xy * 0.5;
  vec2 q = abs(gl_FragCoord.xy - half_) - (half_ - r);
  float a = clamp(r + 0.5 - length(max(q, 0.0)), 0.0, 1.0);
  return vec4(c * a, a);
}

void main() {
#if WITH_BEFORE
  if (u_before) {
    outColor = shown(texture(u_img, v_uv).rgb);
    return;
  }
#endif
#if WITH_DEVELOP
  vec2 p = (v_uv - 0.5) * u_crop.zw;
  float cs = v_rot.x;
  float sn = v_rot.y;
  vec2 src = u_crop.xy + vec2(p.x * cs - p.y * sn, p.x * sn + p.y * cs);
  vec2 suv = clamp(src / u_size, 0.0, 1.0);
  // Read at the mip level of the drawing's scale: a drawing smaller than
  // the crop takes each pixel from the texels it covers.
  vec3 orig = textureLod(u_img, suv, u_baseLod).rgb;
  if (u_split >= 0.0 && v_uv.x < u_split) {
    outColor = shown(orig);
    return;
  }
  vec3 g = base(orig);

#if WITH_RETOUCH
  if (u_hasMask) {
    vec3 m = texture(u_mask, vec2(suv.x * 0.5, suv.y)).rgb;
    float me = texture(u_mask, vec2(0.5 + suv.x * 0.5, suv.y)).r;
    vec3 low = base(textureLod(u_img, suv, u_lod).rgb);
    vec3 big = base(textureLod(u_img, suv, u_lod + BLUR2_OCTAVES).rgb);

    float cb = (CB_RED * g.r + CB_GREEN * g.g) + CB_BLUE * g.b;
    float cr = (CR_RED * g.r + CR_GREEN * g.g) + CR_BLUE * g.b;
    float skin = smooth01(SKIN_CR_FROM, SKIN_CR_TO, cr) * (1.0 - smooth01(SKIN_CB_FROM, SKIN_CB_TO, cb));
    float ks = skin * u_skin * m.r;
    if (ks > 0.0) {
      vec3 high = g - low;
      float keep = smooth01(SKIN_DETAIL_FROM, SKIN_DETAIL_TO, abs(luma(high)));
      g = g - high * ks * SKIN_STRENGTH * (1.0 - keep);
    }

    float ku = u_bags * m.g;
    if (ku > 0.0) {
      float l = luma(g);
      float lift = max(luma(big) - l, 0.0) * ku * EYE_BAG_LIFT;
      g = g + lift;
      g = g + ((l + lift) - g) * ku * EYE_BAG_DESATURATE;
    }

    float l0 = luma(g);
    float kt = smooth01(TEETH_FROM, TEETH_TO, l0) * u_teeth * m.b;
    if (kt > 0.0) {
      g = g + (TEETH_WHITE * l0 - g) * kt * TEETH_STRENGTH;
    }

    float ke = u_eyes * me;
    if (ke > 0.0) {
      g = g + ((g - low) * ke * EYES_DETAIL + ke * EYES_BRIGHTEN);
    }
  }
#endif

#if WITH_CLARITY
  if (u_clarity != 0.0) {
    float l = clamp(luma(g), 0.0, 1.0);
    float lb = clamp(luma(base(textureLod(u_img, suv, u_blurLod).rgb)), 0.0, 1.0);
    float q = 2.0 * l - 1.0;
    g = g + u_clarity * (l - lb) * CLARITY_STRENGTH * (1.0 - q * q);
  }
#endif

  float lt = clamp(luma(g), 0.0, 1.0);
  float tone = HIGHLIGHTS_AMOUNT * u_highlights * smooth01(HIGHLIGHTS_FROM, 1.0, lt)
    + SHADOWS_AMOUNT * u_shadows * (1.0 - smooth01(0.0, SHADOWS_TO, lt))
    + WHITES_AMOUNT * u_whites * smooth01(WHITES_FROM, 1.0, lt)
    + BLACKS_AMOUNT * u_blacks * (1.0 - smooth01(0.0, BLACKS_TO, lt));

  g = (g + tone - MID_GREY) * (1.0 + CONTRAST_GAIN * u_contrast) + MID_GREY;

  float l2 = luma(g);
  if (u_gray) {
    g = vec3(l2);
  } else {
    float sat = clamp(max(max(g.r, g.g), g.b) - min(min(g.r, g.g), g.b), 0.0, 1.0);
    float f = (1.0 + u_vibrance * (1.0 - sat)) * (1.0 + u_saturation);
    g = l2 + (g - l2) * f;
  }

  if (u_vignette != 0.0) {
    float d = length(v_uv - 0.5) * CORNER_SCALE;
    g = g * (1.0 + u_vignette * VIGNETTE_AMOUNT * smooth01(VIGNETTE_FROM, 1.0, d));
  }

  outColor = shown(clamp(g, 0.0, 1.0));
#endif
}
`
}

export const FRAG = fragSource()

/** The 28 uniforms of FRAG. */
export const UNIFORMS = Object.freeze([
  'u_img', 'u_size', 'u_crop', 'u_angle', 'u_blurLod', 'u_before', 'u_split', 'u_gains',
  'u_exposure', 'u_contrast', 'u_highlights', 'u_shadows', 'u_whites', 'u_blacks',
  'u_vibrance', 'u_saturation', 'u_clarity', 'u_vignette', 'u_gray', 'u_mask', 'u_hasMask',
  'u_lod', 'u_skin', 'u_bags', 'u_teeth', 'u_eyes', 'u_baseLod', 'u_corner',
])
