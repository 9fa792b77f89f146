// Small numeric helpers of the develop code: saturating conversions, rounding
// half away from zero, NaN-safe clamps, the smooth step and a fast power
// function for the gamma curve.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "develop/coefficients.hpp"

namespace quorvel::develop {

// Rounds half away from zero and saturates into uint32 (NaN and negatives
// give 0).
inline std::uint32_t round_u32(double v) {
  if (!(v > 0)) return 0;
  double r = std::round(v);
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Truncates toward zero and saturates into uint32 (NaN and negatives give 0).
inline std::uint32_t trunc_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Rounds half away from zero; NaN stays NaN.
inline float round_half_away(float v) {
  return std::round(v);
}

// fmaxf and fminf (a NaN argument is passed over), written so that they
// inline and vectorise.
inline float max_num(float a, float b) {
  return (a > b || b != b) ? a : b;
}
inline float min_num(float a, float b) {
  return (a < b || b != b) ? a : b;
}

// min(max(x, lo), hi) in which a NaN x gives lo.
inline float clampf(float x, float lo, float hi) {
  return min_num(max_num(x, lo), hi);
}
inline float clamp01(float x) {
  return clampf(x, 0.0f, 1.0f);
}

// Rec. 709 luma, weights added in this order.
inline float luma(float r, float g, float b) {
  return (kLumaRed * r + kLumaGreen * g) + kLumaBlue * b;
}

// Smooth step from e0 to e1 (the width taken in single precision).
inline float smooth(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// A colour value turned into a byte: clamped to 0..1, scaled, +0.5, truncated;
// NaN gives 0.
inline std::uint8_t to_byte(float v) {
  float c = clamp01(v);
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

// log2 of a positive finite float, written without branches so that loops
// over it vectorise. Accurate to a few units in the last place.
inline float fast_log2(float x) {
  std::uint32_t ui = std::bit_cast<std::uint32_t>(x);
  std::int32_t e = static_cast<std::int32_t>(ui - 0x3f3504f3u) >> 23;
  float m = std::bit_cast<float>(ui - (static_cast<std::uint32_t>(e) << 23));  // [0.707, 1.414)
  float t = (m - 1.0f) / (m + 1.0f);
  float t2 = t * t;
  float p = 2.0f / 11.0f;
  p = p * t2 + 2.0f / 9.0f;
  p = p * t2 + 2.0f / 7.0f;
  p = p * t2 + 2.0f / 5.0f;
  p = p * t2 + 2.0f / 3.0f;
  p = p * t2 + 2.0f;
  return static_cast<float>(e) + (t * p) * 1.44269504f;
}

// 2^y; below -126 it gives 0, above 127 it saturates at 2^127 times the
// fraction's factor.
inline float fast_exp2(float y) {
  float yc = y > -126.0f ? y : -126.0f;
  yc = yc < 127.0f ? yc : 127.0f;
  float n = (yc + 12582912.0f) - 12582912.0f;  // nearest integer
  float f = yc - n;                            // -0.5 .. 0.5
  float p = 1.5252734e-5f;                     // ln2^k / k!, k = 7 .. 0
  p = p * f + 1.5403530e-4f;
  p = p * f + 1.3333558e-3f;
  p = p * f + 9.6181291e-3f;
  p = p * f + 5.5504109e-2f;
  p = p * f + 2.4022651e-1f;
  p = p * f + 6.9314718e-1f;
  p = p * f + 1.0f;
  std::int32_t ni = static_cast<std::int32_t>(n);
  float scale = std::bit_cast<float>(static_cast<std::uint32_t>(ni + 127) << 23);
  float r = p * scale;
  return y < -126.0f ? 0.0f : r;
}

// x^e for x >= 0 (0 for x <= 0 or NaN).
inline float fast_pow(float x, float e) {
  float r = fast_exp2(e * fast_log2(x > 1e-30f ? x : 1e-30f));
  return x > 0.0f ? r : 0.0f;
}

// White balance and exposure of one channel value:
// max(max(v, 0)^2.2 * g * E, 0)^(1/2.2).
inline float wb_exact(float v, float g, float e) {
  float lin = std::pow(std::fmaxf(v, 0.0f), kGamma) * g * e;
  return std::pow(std::fmaxf(lin, 0.0f), kInvGamma);
}
inline float wb_fast(float v, float g, float e) {
  float lin = fast_pow(v, kGamma) * g * e;
  return fast_pow(lin, kInvGamma);
}

}  // namespace quorvel::develop
