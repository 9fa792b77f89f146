// The numbers of the develop colour steps, by the names the native renderer
// gives them in src/develop/coefficients.hpp (kLumaRed here is LUMA_RED). The
// fragment shader declares each as a GLSL constant of the same name, so the
// two renderers read alike step by step; a test holds the values equal.

export const COLOR = Object.freeze({
  // Rec. 709 luma weights, added red, green, then blue.
  LUMA_RED: 0.2126,
  LUMA_GREEN: 0.7152,
  LUMA_BLUE: 0.0722,
  // Linear light is a value to the power GAMMA.
  GAMMA: 2.2,
  // 1 / 2.2 divided in single precision, as both renderers divide it:
  // 0.45454544, not the double quotient's 0.45454545.
  INV_GAMMA: Math.fround(1 / Math.fround(2.2)),
  // White balance: the red and blue gains move by these per unit of
  // temperature, the green gain by this per unit of tint.
  TEMP_RED_GAIN: 0.3,
  TEMP_BLUE_GAIN: 0.3,
  TINT_GREEN_GAIN: 0.25,
  // Skin smoothing: chroma weights, where skin is, what is kept as detail.
  CB_RED: -0.1687,
  CB_GREEN: -0.3313,
  CB_BLUE: 0.5,
  CR_RED: 0.5,
  CR_GREEN: -0.4187,
  CR_BLUE: -0.0813,
  SKIN_CR_FROM: 0.005,
  SKIN_CR_TO: 0.04,
  SKIN_CB_FROM: 0.0,
  SKIN_CB_TO: 0.05,
  SKIN_DETAIL_FROM: 0.06,
  SKIN_DETAIL_TO: 0.16,
  SKIN_STRENGTH: 0.9,
  // Eye bags.
  EYE_BAG_LIFT: 1.1,
  EYE_BAG_DESATURATE: 0.15,
  // Teeth.
  TEETH_FROM: 0.25,
  TEETH_TO: 0.45,
  TEETH_WHITE: 1.06,
  TEETH_STRENGTH: 0.7,
  // Eyes.
  EYES_DETAIL: 0.6,
  EYES_BRIGHTEN: 0.03,
  // Retouch blurs: about one pixel per BLUR_FACE_FRACTION of the widest
  // face's width, the second BLUR2_OCTAVES octaves coarser.
  BLUR_FACE_FRACTION: 25,
  BLUR2_OCTAVES: 1.5,
  // Clarity: the luma difference from a base image fitting CLARITY_BASE_BOX
  // pixels.
  CLARITY_STRENGTH: 1.2,
  CLARITY_BASE_BOX: 64,
  // Tone: each slider's amount and the end of its range that is not 0 or 1.
  HIGHLIGHTS_AMOUNT: 0.25,
  HIGHLIGHTS_FROM: 0.4,
  SHADOWS_AMOUNT: 0.25,
  SHADOWS_TO: 0.6,
  WHITES_AMOUNT: 0.15,
  WHITES_FROM: 0.7,
  BLACKS_AMOUNT: 0.12,
  BLACKS_TO: 0.3,
  // Contrast about mid-grey.
  CONTRAST_GAIN: 0.5,
  MID_GREY: 0.5,
  // Vignette: reached as the distance from the centre (corners at 1) rises
  // from VIGNETTE_FROM.
  VIGNETTE_AMOUNT: 0.7,
  VIGNETTE_FROM: 0.35,
  CORNER_SCALE: 1.4142135,
})

/** The preview's long side is never larger than this. */
export const MAX_EDGE = 2048
