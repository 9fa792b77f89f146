// The per-application data and cache folders (XDG base directories).
#pragma once

#include <filesystem>

#include "base/failure.hpp"

namespace quorvel::platform {

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
Result<std::filesystem::path> data_dir();
// $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>.
Result<std::filesystem::path> cache_dir();

}  // namespace quorvel::platform
