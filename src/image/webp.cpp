// WebP through libwebp (still images; animations are refused).
#include <webp/decode.h>

#include <string>

#include "image/codec_internal.hpp"

namespace quorvel::image::detail {

// The header alone settles size, alpha and animation, so unsuitable input is refused before any
// pixel memory is allocated.
Result<Decoded> decode_webp(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  WebPBitstreamFeatures f;
  const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (st != VP8_STATUS_OK) return Failure("WebP inválido: cabeçalho ilegível");
  if (f.has_animation) return Failure("WebP animado não é suportado");
  if (f.width <= 0 || f.height <= 0) return Failure("WebP inválido: tamanho nulo");
  const std::uint8_t ch = f.has_alpha ? 4 : 3;
  // Reserved before the image is created; a refusal is handed on as it is.
  auto room = reserve_decoded(std::uint64_t(f.width), std::uint64_t(f.height), ch);
  if (!room) return room.take_failure();
  Image img(std::uint32_t(f.width), std::uint32_t(f.height), ch);
  // Rows are packed without padding: 10 RGB pixels take 30 bytes.
  const int stride = f.width * ch;
  // libwebp writes straight into the image's buffer and returns null on failure.
  const uint8_t* r = ch == 4 ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(),
                                                  img.pixels.size(), stride)
                             : WebPDecodeRGBInto(bytes.data(), bytes.size(), img.pixels.data(),
                                                 img.pixels.size(), stride);
  if (!r) return Failure("WebP inválido: dados corrompidos");
  Decoded d;
  // Taken before reduce_for, which receives the image by move.
  d.stored_width = img.width;
  d.stored_height = img.height;
  d.image = reduce_for(std::move(img), options);
  room->release();
  // The orientation is passed on with the result; the pixels are not turned here.
  d.orientation = recorded_orientation(bytes);
  return d;
}

}  // namespace quorvel::image::detail
