// The embedded JPEG previews of RAW files: the longest complete JPEG stream
// found by walking the segment structure from every start-of-image marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::raw {

struct Range {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const Range&) const = default;
};

// Streams shorter than this are not previews.
inline constexpr std::size_t kMinPreviewBytes = 0x8000;

// The longest complete JPEG stream in the bytes (the one nearest the start
// among equals), when it is at least kMinPreviewBytes long. A candidate is
// refused when its first frame header is not a DCT process (lossless
// sensor data such as SOF3). The scan stays linear in the size of the bytes
// on any input: walks that fail are remembered, and a later candidate whose
// walk reaches a remembered position fails at once.
// Work done by one scan: marker positions visited plus bytes of
// entropy-coded data searched.
struct ScanStats {
  std::uint64_t steps = 0;
};
std::optional<Range> largest_embedded_jpeg(std::span<const std::uint8_t> bytes,
                                           ScanStats* stats = nullptr);

// Every complete stream the scan accepts, in file order, with no minimum
// length (what largest_embedded_jpeg chooses from).
void for_each_embedded_jpeg(std::span<const std::uint8_t> bytes, void (*visit)(Range, void*),
                            void* context);

}  // namespace quorvel::raw
