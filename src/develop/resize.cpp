/*
 * Scales 8-bit images to packed RGB with a triangle filter, one axis at a time. The weights of
 * both axes are worked out before the parallel loop, which then only reads them. A task sums
 * weighted source rows into its own float buffer and filters that buffer sideways into the output
 * row, so values stay floats until the final rounding. Fitting into a square box first picks a
 * size with the source's proportions, then uses the same resize.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "develop/numeric.hpp"
#include "develop/raster.hpp"

namespace quorvel::develop {

namespace {

// Channel offsets of R, G and B in a pixel of `channels` bytes.
struct Offsets {
  unsigned r, g, b;
};
// One or two channels repeat the first byte as R, G and B, which gives grey; a fourth byte is
// ignored.
Offsets offsets_of(std::uint8_t channels) {
  if (channels >= 3) return {0, 1, 2};
  return {0, 0, 0};
}

// Filter taps of one axis: for output position o, `count[o]` weights starting
// at source index `start[o]`, stored at o * stride.
struct Taps {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<float> weight;
  // Slots reserved per output position; those beyond its count stay 0.
  std::size_t stride = 0;
};

// Both sizes must be at least 1: `out` is a divisor and `in - 1` the last index. Shrinking widens
// the triangle with the ratio, so no source pixel is skipped; enlarging keeps a half-width of 1,
// which is linear interpolation. From 4 to 8, output 1 has its centre at 0.75 and takes pixels 0
// and 1 with weights 0.75 and 0.25.
Taps make_taps(std::uint32_t in, std::uint32_t out) {
  Taps t;
  double ratio = static_cast<double>(in) / out;
  double scale = std::max(ratio, 1.0);
  double support = scale;  // the triangle's half-width is one output pixel
  // The floor and ceil below can widen the range by almost one tap each, hence the 2; a ratio of 2
  // gives 6 slots.
  t.stride = static_cast<std::size_t>(std::ceil(2 * support)) + 2;
  t.start.resize(out);
  t.count.resize(out);
  t.weight.assign(static_cast<std::size_t>(out) * t.stride, 0.0f);
  for (std::uint32_t o = 0; o < out; ++o) {
    double centre = (o + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    lo = std::clamp<std::int64_t>(lo, 0, in - 1);
    hi = std::clamp<std::int64_t>(hi, lo + 1, in);
    if (static_cast<std::size_t>(hi - lo) > t.stride) hi = lo + static_cast<std::int64_t>(t.stride);
    float* w = &t.weight[static_cast<std::size_t>(o) * t.stride];
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      double d = std::abs((i + 0.5 - centre) / scale);
      double v = d < 1 ? 1 - d : 0;
      w[i - lo] = static_cast<float>(v);
      sum += v;
    }
    if (sum <= 0) {  // centre exactly between taps of zero weight: nearest pixel
      auto nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), lo, hi - 1);
      std::fill(w, w + (hi - lo), 0.0f);
      w[nearest - lo] = 1.0f;
      sum = 1;
    }
    // Dividing by the sum keeps flat areas at their brightness, also at the edges where taps are
    // cut off. From 8 to 4, output 0 has 0.75, 0.75 and 0.25 with sum 1.75, so the weights become
    // 3/7, 3/7 and 1/7.
    for (std::int64_t i = lo; i < hi; ++i) w[i - lo] = static_cast<float>(w[i - lo] / sum);
    t.start[o] = static_cast<std::uint32_t>(lo);
    t.count[o] = static_cast<std::uint32_t>(hi - lo);
  }
  return t;
}

std::uint8_t byte_of(float v) {
  // Clamping comes before the cast because converting an out-of-range float to a byte is
  // undefined.
  float r = std::round(clampf(v, 0.0f, 255.0f));
  return static_cast<std::uint8_t>(r);
}

}  // namespace

Rgb8 to_rgb8(const PixelView& src) {
  Rgb8 out;
  out.width = src.width;
  out.height = src.height;
  std::size_t n = static_cast<std::size_t>(src.width) * src.height;
  out.pixels.resize(n * 3);
  if (src.channels == 3) {
    std::copy(src.data, src.data + n * 3, out.pixels.begin());
    return out;
  }
  Offsets off = offsets_of(src.channels);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = src.data + i * src.channels;
    out.pixels[i * 3] = p[off.r];
    out.pixels[i * 3 + 1] = p[off.g];
    out.pixels[i * 3 + 2] = p[off.b];
  }
  return out;
}

Rgb8 resize_triangle(const PixelView& src, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  Rgb8 out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
  // An empty source gives a black image of the wanted size, and make_taps never sees a size of 0.
  if (src.width == 0 || src.height == 0 || src.data == nullptr) return out;
  // At the same size the filter keeps every pixel as it is.
  if (width == src.width && height == src.height) return to_rgb8(src);

  Taps tx = make_taps(src.width, width);
  Taps ty = make_taps(src.height, height);
  Offsets off = offsets_of(src.channels);
  const std::size_t ch = src.channels;

  // Per output row: the vertical pass first, a weighted sum of whole source
  // rows (contiguous, so the loop vectorises) into floats, then the
  // horizontal pass of that row into bytes.
  const std::size_t src_w = src.width;
  // Rows can run in any order: each writes only its own slice of `out`.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height),
                    [&](const tbb::blocked_range<std::uint32_t>& rows) {
                      std::vector<float> buffer(src_w * 3);
                      float* __restrict acc = buffer.data();
                      for (std::uint32_t y = rows.begin(); y < rows.end(); ++y) {
                        // The buffer is reused for the rows of one range and is added to, so it
                        // must start at 0 for each.
                        std::fill(buffer.begin(), buffer.end(), 0.0f);
                        const float* w = &ty.weight[y * ty.stride];
                        for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
                          const std::uint8_t* __restrict row =
                              src.data + static_cast<std::size_t>(ty.start[y] + k) * src_w * ch;
                          const float wk = w[k];
                          if (ch == 3) {
                            for (std::size_t i = 0; i < src_w * 3; ++i)
                              acc[i] += wk * static_cast<float>(row[i]);
                          } else {
                            for (std::size_t x = 0; x < src_w; ++x) {
                              const std::uint8_t* p = row + x * ch;
                              acc[x * 3] += wk * static_cast<float>(p[off.r]);
                              acc[x * 3 + 1] += wk * static_cast<float>(p[off.g]);
                              acc[x * 3 + 2] += wk * static_cast<float>(p[off.b]);
                            }
                          }
                        }
                        std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * width * 3];
                        for (std::uint32_t o = 0; o < width; ++o) {
                          const float* wx = &tx.weight[o * tx.stride];
                          const float* p = acc + static_cast<std::size_t>(tx.start[o]) * 3;
                          float r = 0, g = 0, b = 0;
                          for (std::uint32_t k = 0; k < tx.count[o]; ++k, p += 3) {
                            r += wx[k] * p[0];
                            g += wx[k] * p[1];
                            b += wx[k] * p[2];
                          }
                          dst[o * 3] = byte_of(r);
                          dst[o * 3 + 1] = byte_of(g);
                          dst[o * 3 + 2] = byte_of(b);
                        }
                      }
                    });
  return out;
}

// The smaller ratio makes both sides fit, and small images are enlarged too. 4000 by 3000 in a box
// of 1000 uses 0.25 and gives 1000 by 750; a very thin side stays at least 1.
Size fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
  if (width == 0 || height == 0) return {1, 1};
  double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  return {std::max<std::uint32_t>(1, round_u32(width * ratio)),
          std::max<std::uint32_t>(1, round_u32(height * ratio))};
}

Rgb8 fit_triangle(const PixelView& src, std::uint32_t box) {
  if (src.width == box && src.height == box) return to_rgb8(src);
  Size s = fit_size(src.width, src.height, box);
  return resize_triangle(src, s.width, s.height);
}

}  // namespace quorvel::develop
