// The numbers of the develop colour steps, in one place and by name, so that
// the preview shader of the web application can follow them step by step.
// Values are 0 to 1 in 32-bit floats; every slider but exposure and angle
// arrives divided by 100.
#pragma once

#include <cstdint>

namespace quorvel::develop {

// Rec. 709 luma weights, added red, green, then blue.
inline constexpr float kLumaRed = 0.2126f;
inline constexpr float kLumaGreen = 0.7152f;
inline constexpr float kLumaBlue = 0.0722f;

// Linear light is a value to the power kGamma.
inline constexpr float kGamma = 2.2f;
inline constexpr float kInvGamma = 1.0f / 2.2f;  // 0.45454544

// White balance, in linear light: the red and blue gains move by these per
// unit of temperature (red up, blue down), the green gain down by this per
// unit of tint.
inline constexpr float kTempRedGain = 0.3f;
inline constexpr float kTempBlueGain = 0.3f;
inline constexpr float kTintGreenGain = 0.25f;

// Skin smoothing. Chroma of the colour (YCbCr weights); skin where Cr rises
// through kSkinCrFrom..kSkinCrTo and Cb stays below kSkinCbFrom..kSkinCbTo;
// luma differences from the blur through kSkinDetailFrom..kSkinDetailTo are
// kept as detail; at most kSkinStrength of the difference is taken away.
inline constexpr float kCbRed = -0.1687f;
inline constexpr float kCbGreen = -0.3313f;
inline constexpr float kCbBlue = 0.5f;
inline constexpr float kCrRed = 0.5f;
inline constexpr float kCrGreen = -0.4187f;
inline constexpr float kCrBlue = -0.0813f;
inline constexpr float kSkinCrFrom = 0.005f;
inline constexpr float kSkinCrTo = 0.04f;
inline constexpr float kSkinCbFrom = 0.0f;
inline constexpr float kSkinCbTo = 0.05f;
inline constexpr float kSkinDetailFrom = 0.06f;
inline constexpr float kSkinDetailTo = 0.16f;
inline constexpr float kSkinStrength = 0.9f;

// Eye bags: the shadow below the wider blur is lifted by kEyeBagLift of its
// depth, and the colour drawn kEyeBagDesaturate of the way to its luma.
inline constexpr float kEyeBagLift = 1.1f;
inline constexpr float kEyeBagDesaturate = 0.15f;

// Teeth: where luma rises through kTeethFrom..kTeethTo, the colour goes
// kTeethStrength of the way to kTeethWhite times its luma.
inline constexpr float kTeethFrom = 0.25f;
inline constexpr float kTeethTo = 0.45f;
inline constexpr float kTeethWhite = 1.06f;
inline constexpr float kTeethStrength = 0.7f;

// Eyes: the detail above the blur is raised by kEyesDetail, and the colour
// brightened by kEyesBrighten.
inline constexpr float kEyesDetail = 0.6f;
inline constexpr float kEyesBrighten = 0.03f;

// Retouch blurs: the first has about one pixel per kBlurFaceFraction of the
// widest face's width (a power of two), the second kBlur2Octaves octaves
// coarser.
inline constexpr float kBlurFaceFraction = 25.0f;
inline constexpr float kBlur2Octaves = 1.5f;

// Clarity: the luma difference from a kClarityBaseBox base image, times
// kClarityStrength, weighted towards the mid-tones.
inline constexpr float kClarityStrength = 1.2f;
inline constexpr std::uint32_t kClarityBaseBox = 64;

// Tone: each slider adds its amount where luma is in its range (a smooth
// step up for highlights and whites, down for shadows and blacks).
inline constexpr float kHighlightsAmount = 0.25f;
inline constexpr float kHighlightsFrom = 0.4f;
inline constexpr float kShadowsAmount = 0.25f;
inline constexpr float kShadowsTo = 0.6f;
inline constexpr float kWhitesAmount = 0.15f;
inline constexpr float kWhitesFrom = 0.7f;
inline constexpr float kBlacksAmount = 0.12f;
inline constexpr float kBlacksTo = 0.3f;

// Contrast: a gain of 1 + kContrastGain times the slider about mid-grey.
inline constexpr float kContrastGain = 0.5f;
inline constexpr float kMidGrey = 0.5f;

// Vignette: brightness times 1 + kVignetteAmount times the slider, reached
// as the distance from the centre rises through kVignetteFrom..1. The
// distance is measured in fractions of the width and height and scaled by
// kCornerScale, so that the corners lie at 1.
inline constexpr float kVignetteAmount = 0.7f;
inline constexpr float kVignetteFrom = 0.35f;
inline constexpr float kCornerScale = 1.4142135f;

}  // namespace quorvel::develop
