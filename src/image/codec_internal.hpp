// Shared pieces of the decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/failure.hpp"
#include "image/codec.hpp"

namespace quorvel::image::detail {

// The error for an image whose decoded buffer would exceed the limit, or
// nothing when it fits.
std::optional<Failure> check_decoded_size(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t bytes_per_pixel);

// The orientation recorded in the bytes' own EXIF data.
Orientation recorded_orientation(std::span<const std::uint8_t> bytes);

// Reduces a fully decoded image by the options (area averaging to the box).
Image reduce_for(Image img, const DecodeOptions& options);

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_png_data(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_webp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

}  // namespace quorvel::image::detail
