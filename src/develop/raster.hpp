// Read-only view of 8-bit pixels and the owned RGB buffer the develop code
// produces.
#pragma once

#include <cstdint>
#include <vector>

#include "base/pixel_buffer.hpp"

namespace quorvel::develop {

// Pixels with 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels, rows
// from the top without padding. Alpha is never read.
struct PixelView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;
};

// Owned RGB pixels, 3 bytes a pixel.
struct Rgb8 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBuffer pixels;
  PixelView view() const { return {pixels.data(), width, height, 3}; }
};

// Resizes with a triangle (linear) filter whose support grows with the
// reduction, so that a strong reduction averages every source pixel.
Rgb8 resize_triangle(const PixelView& src, std::uint32_t width, std::uint32_t height);

// The largest size of the source's proportions that fits `box` by `box`
// (smaller sources are enlarged); each side at least 1.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};
Size fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// The source fitted into `box` by `box` with the triangle filter; a source of
// exactly that size is only converted to RGB.
Rgb8 fit_triangle(const PixelView& src, std::uint32_t box);

// Converts any of the channel layouts to RGB.
Rgb8 to_rgb8(const PixelView& src);

}  // namespace quorvel::develop
