// Files of the per-album cache folders: reading one safely on the page's
// behalf, writing one so that no reader ever sees it half-written, and the
// containment checks that keep a damaged album file from reaching outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "commands/call.hpp"

namespace quorvel::commands {

inline constexpr const char kOutsideCache[] = "caminho fora do cache";

// The answer of the file at `path` when its canonical path lies inside the
// canonical `cache_dir` (compared by components). The file that is read is
// the one that was checked: it is opened once and its descriptor checked
// again, so a link swapped in between cannot redirect the read. A regular
// file above kMaxRequestBody is refused before any of it is read, and
// anything else stops being read there. Failures carry the rejection text as
// their message.
Result<Reply> cached_file_reply(const std::string& path, const std::filesystem::path& cache_dir);

}  // namespace quorvel::commands
