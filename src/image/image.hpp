// The decoded raster every part of the engine works on, and the pixel
// operations that do not resample: orientation transforms, channel
// conversions and the grey conversion of the measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pixel_buffer.hpp"

namespace quorvel::image {

// 8-bit samples, row-major, tightly packed: pixel (x, y) starts at
// (y * width + x) * channels. channels is 1 (grey), 3 (RGB) or 4 (RGBA).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;
  PixelBuffer pixels;

  Image() = default;
  Image(std::uint32_t w, std::uint32_t h, std::uint8_t ch)
      : width(w), height(h), channels(ch), pixels(std::size_t(w) * h * ch) {}

  std::size_t row_bytes() const { return std::size_t(width) * channels; }
  std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * row_bytes(); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * row_bytes(); }
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const Image&) const = default;
};

// Decoders refuse an image whose decoded buffer would need more bytes.
inline constexpr std::uint64_t kDecodeLimitBytes = 512ull * 1024 * 1024;

// The transform that turns a stored image upright, by the value of the
// EXIF Orientation tag (2 to 8; every other value is none).
enum class Orientation : std::uint8_t {
  none = 1,
  mirror_horizontal = 2,
  rotate_180 = 3,
  mirror_vertical = 4,
  transpose = 5,  // result (x, y) = source (y, x)
  rotate_90 = 6,  // clockwise
  transverse = 7,
  rotate_270 = 8,  // clockwise (90 counter-clockwise)
};

// Values 2 to 8 map to their transform, anything else (0, 1, 9...) to none.
Orientation orientation_from_value(std::uint32_t value);

// True for the transforms that swap width and height.
inline bool swaps_axes(Orientation o) {
  return o == Orientation::transpose || o == Orientation::rotate_90 ||
         o == Orientation::transverse || o == Orientation::rotate_270;
}

// Applies the transform; none gives the image back unchanged (moved).
Image apply_orientation(Image img, Orientation o);

// 3 channels: grey is copied into all three, alpha is dropped.
Image to_rgb(Image img);

// Luma of the measures: 255 * (0.2126 R + 0.7152 G + 0.0722 B) over
// samples scaled to 0..1, in 32-bit floats, rounded half away from zero and
// limited to 0..255. Alpha is ignored; a grey image keeps its values.
Image to_grey(const Image& img);

// One grey value as to_grey computes it.
std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace quorvel::image
