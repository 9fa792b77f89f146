// The colour arithmetic's constants, shared by name with the native renderer.
// The fragment shader declares each of them as a GLSL constant of the same
// name, so the shader source and the native code read alike; a test compares
// these values with the native header.

export const COLOR = Object.freeze({
  // Rec. 709 luma weights.
  LUMA_R: 0.2126,
  LUMA_G: 0.7152,
  LUMA_B: 0.0722,
  // The linear-light approximation.
  GAMMA: 2.2,
  // White balance: gains 1 + 0.3 t (red), 1 - 0.25 n (green), 1 - 0.3 t (blue).
  TEMP_GAIN: 0.3,
  TINT_GAIN: 0.25,
  // Skin detection (chroma of c).
  CB_R: -0.1687,
  CB_G: -0.3313,
  CB_B: 0.5,
  CR_R: 0.5,
  CR_G: -0.4187,
  CR_B: -0.0813,
  SKIN_CR_LO: 0.005,
  SKIN_CR_HI: 0.04,
  SKIN_CB_LO: 0.0,
  SKIN_CB_HI: 0.05,
  SKIN_KEEP_LO: 0.06,
  SKIN_KEEP_HI: 0.16,
  SKIN_STRENGTH: 0.9,
  // Eye bags.
  BAGS_LIFT: 1.1,
  BAGS_FLATTEN: 0.15,
  // Teeth.
  TEETH_LO: 0.25,
  TEETH_HI: 0.45,
  TEETH_WHITE: 1.06,
  TEETH_STRENGTH: 0.7,
  // Eyes.
  EYES_DETAIL: 0.6,
  EYES_LIFT: 0.03,
  // Clarity.
  CLARITY_GAIN: 1.2,
  // Tone: weight and smooth-step edges of each slider.
  HIGHLIGHTS_WEIGHT: 0.25,
  HIGHLIGHTS_LO: 0.4,
  HIGHLIGHTS_HI: 1.0,
  SHADOWS_WEIGHT: 0.25,
  SHADOWS_LO: 0.0,
  SHADOWS_HI: 0.6,
  WHITES_WEIGHT: 0.15,
  WHITES_LO: 0.7,
  WHITES_HI: 1.0,
  BLACKS_WEIGHT: 0.12,
  BLACKS_LO: 0.0,
  BLACKS_HI: 0.3,
  // Contrast: (c + tone - 0.5) x (1 + 0.5 contrast) + 0.5.
  CONTRAST_GAIN: 0.5,
  // Vignette: radius 1 at the output's corners.
  VIGNETTE_RADIUS: 1.4142135,
  VIGNETTE_GAIN: 0.7,
  VIGNETTE_LO: 0.35,
  VIGNETTE_HI: 1.0,
})

/** Long side of the clarity base, in pixels. */
export const CLARITY_BASE = 64
/** Width, in pixels, that the widest face is blurred down to for retouch. */
export const RETOUCH_FACE = 25
/** Mip levels between the two retouch blurs. */
export const RETOUCH_SPREAD = 1.5
/** The preview's long side is never larger than this. */
export const MAX_EDGE = 2048
