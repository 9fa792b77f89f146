// JSON payloads of the progress events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The ProgressPayload of "analysis-progress" ("images") and "export-progress"
// ("export"): {albumId, phase, done, total}, compact, in this order.
std::string encode_progress(std::string_view album_id, std::string_view phase, std::uint64_t done,
                            std::uint64_t total);

}  // namespace quorvel
