// Shared pieces of the decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/failure.hpp"
#include "image/codec.hpp"
#include "image/decode_budget.hpp"

namespace quorvel::image::detail {

// The error for an image whose decoded buffer would exceed the limit, or
// nothing when it fits. `bytes_per_pixel` is that of the layout the decoder
// produces (not the file's own samples).
std::optional<Failure> check_decoded_size(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t bytes_per_pixel);

// check_decoded_size, then room for those bytes in the process's decode
// budget, waited for. The decoder keeps the hold while its full-size pixels
// live, and takes it before it allocates them.
Result<DecodeBudget::Hold> reserve_decoded(std::uint64_t width, std::uint64_t height,
                                           std::uint64_t bytes_per_pixel);

// reserve_decoded into a decoder's state: its `room` takes the hold, or its
// `limit_failure` the failure (then false). A function of its own so that
// nothing of it lives in a frame that a decoder's error jumps out of.
template <typename State>
bool reserve_into(State& s, std::uint64_t width, std::uint64_t height,
                  std::uint64_t bytes_per_pixel) {
  auto room = reserve_decoded(width, height, bytes_per_pixel);
  if (!room) {
    s.limit_failure = room.take_failure();
    return false;
  }
  s.room = std::move(room).value();
  return true;
}

// The orientation recorded in the bytes' own EXIF data.
Orientation recorded_orientation(std::span<const std::uint8_t> bytes);

// Reduces a fully decoded image by the options (area averaging to the box).
Image reduce_for(Image img, const DecodeOptions& options);

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_png_data(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
Result<Decoded> decode_webp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

}  // namespace quorvel::image::detail
