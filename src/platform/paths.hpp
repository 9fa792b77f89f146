// Path rules shared by the modules that keep the page inside its folders.
#pragma once

#include <filesystem>

namespace quorvel::platform {

// True when `path` is `root` or lies below it, compared by components (so
// "/cache-x" is not inside "/cache"). Both must be absolute and normal;
// callers that guard against links pass resolved (canonical) paths.
bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace quorvel::platform
