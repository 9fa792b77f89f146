// The decoders on arbitrary bytes, by signature and as each format: no
// crash, no leak, and an image whose buffer matches its size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::image;
  const std::span<const std::uint8_t> bytes(data, size);
  for (Format f : {Format::jpeg, Format::png, Format::tiff, Format::webp}) {
    DecodeOptions o;
    o.fit_box = (size & 1) ? 16 : 0;
    auto d = decode_as(f, bytes, o);
    if (!d) continue;
    const Image& img = d->image;
    if (img.pixels.size() != std::size_t(img.width) * img.height * img.channels) std::abort();
    if (o.fit_box && (img.width > o.fit_box || img.height > o.fit_box)) std::abort();
  }
  auto up = decode_bytes(bytes);
  (void)up;
  return 0;
}
