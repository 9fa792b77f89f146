// The embedded-preview scan on arbitrary bytes: no crash, an answer that
// lies inside the input, and work linear in its size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "raw/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  quorvel::raw::ScanStats stats;
  const auto r = quorvel::raw::largest_embedded_jpeg(bytes, &stats);
  if (r) {
    if (r->offset > size || r->length > size - r->offset) std::abort();
    if (r->length < quorvel::raw::kMinPreviewBytes) std::abort();
    if (data[r->offset] != 0xFF || data[r->offset + 1] != 0xD8) std::abort();
    if (data[r->offset + r->length - 2] != 0xFF || data[r->offset + r->length - 1] != 0xD9) {
      std::abort();
    }
  }
  if (stats.steps > 4 * std::uint64_t(size) + 16) std::abort();
  return 0;
}
