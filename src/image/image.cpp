/*
 * Turns, mirrors and converts 8-bit rasters by building a new image and filling it pixel by pixel;
 * an input that already has the wanted form is returned as it is. A numeric orientation value
 * first becomes an Orientation, which apply_orientation then uses to find the source coordinate of
 * each output pixel. to_grey takes its values from luma, so single values and whole images round
 * alike.
 */
#include "image/image.hpp"

#include <cmath>
#include <cstring>

namespace quorvel::image {

Orientation orientation_from_value(std::uint32_t value) {
  if (value >= 2 && value <= 8) return static_cast<Orientation>(value);
  return Orientation::none;
}

Image apply_orientation(Image img, Orientation o) {
  // An empty image keeps its width and height even under a transform that swaps axes.
  if (o == Orientation::none || img.empty()) return img;
  const std::uint32_t w = img.width, h = img.height;
  const std::size_t ch = img.channels;
  const bool swap = swaps_axes(o);
  Image out(swap ? h : w, swap ? w : h, img.channels);
  const std::uint32_t ow = out.width, oh = out.height;
  // For every output pixel, the source pixel it takes.
  for (std::uint32_t y = 0; y < oh; ++y) {
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < ow; ++x) {
      std::uint32_t sx = 0, sy = 0;
      switch (o) {
        case Orientation::mirror_horizontal:
          sx = w - 1 - x;
          sy = y;
          break;
        case Orientation::rotate_180:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case Orientation::mirror_vertical:
          sx = x;
          sy = h - 1 - y;
          break;
        case Orientation::transpose:
          sx = y;
          sy = x;
          break;
        // A 3x2 source gives a 2x3 result: output (0, 0) takes source (0, 1), the bottom-left
        // pixel, and output (1, 0) takes (0, 0).
        case Orientation::rotate_90:
          sx = y;
          sy = h - 1 - x;
          break;
        case Orientation::transverse:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case Orientation::rotate_270:
          sx = w - 1 - y;
          sy = x;
          break;
        case Orientation::none:
          sx = x;
          sy = y;
          break;
      }
      std::memcpy(dst + x * ch, img.pixels.data() + (std::size_t(sy) * w + sx) * ch, ch);
    }
  }
  return out;
}

Image to_rgb(Image img) {
  if (img.channels == 3) return img;
  Image out(img.width, img.height, 3);
  const std::size_t n = std::size_t(img.width) * img.height;
  const std::uint8_t* s = img.pixels.data();
  std::uint8_t* d = out.pixels.data();
  if (img.channels == 1) {
    for (std::size_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
  } else {
    // Any channel count other than 1 or 3 lands here and is read as four bytes a pixel, the fourth
    // skipped.
    for (std::size_t i = 0; i < n; ++i) std::memcpy(d + 3 * i, s + 4 * i, 3);
  }
  return out;
}

std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const float rf = float(r) / 255.0f, gf = float(g) / 255.0f, bf = float(b) / 255.0f;
  // Pure red gives 255 * 0.2126 = 54.213, stored as 54.
  const float v = 255.0f * (0.2126f * rf + 0.7152f * gf + 0.0722f * bf);
  const float rounded = std::round(v);  // halves away from zero
  // The cast below is undefined for a float outside the range of uint8_t, so both ends are settled
  // first.
  if (!(rounded > 0.0f)) return 0;
  if (rounded >= 255.0f) return 255;
  return static_cast<std::uint8_t>(rounded);
}

Image to_grey(const Image& img) {
  if (img.channels == 1) return img;
  Image out(img.width, img.height, 1);
  const std::size_t n = std::size_t(img.width) * img.height;
  const std::size_t ch = img.channels;
  const std::uint8_t* s = img.pixels.data();
  // 2^24 possible inputs are too many for a table; the arithmetic is cheap.
  for (std::size_t i = 0; i < n; ++i) out.pixels[i] = luma(s[i * ch], s[i * ch + 1], s[i * ch + 2]);
  return out;
}

}  // namespace quorvel::image
