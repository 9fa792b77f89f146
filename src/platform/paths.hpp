// Path rules shared by the modules that keep the page inside its folders.
#pragma once

#include <filesystem>

#include "base/failure.hpp"

namespace quorvel::platform {

// True when `path` is `root` or lies below it, compared by components (so
// "/cache-x" is not inside "/cache"). Both must be absolute and normal;
// callers that guard against links pass resolved (canonical) paths.
bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root);

// The path the open descriptor refers to, as the kernel sees it now (links
// resolved). A failure carries the OS error text.
Result<std::filesystem::path> path_of_descriptor(int fd);

}  // namespace quorvel::platform
