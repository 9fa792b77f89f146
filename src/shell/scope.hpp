// The folders whose images the page may show through the local-file scheme
// (the per-application data and cache folders and everything below them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

namespace quorvel::shell {

class FileScope {
 public:
  // The roots as the application names them; each is also resolved (links,
  // "..") once here, when it exists.
  explicit FileScope(std::vector<std::filesystem::path> roots);

  // Opens the file at `path` for reading when both the path as given and the
  // file it resolves to lie inside a root: the path must be absolute, hold no
  // NUL, no "." or ".." component, and name a regular file; a link that leads
  // out of the roots is refused. Only images are served: the path and the
  // file it resolves to must both be named as a raster image (".jpg",
  // ".png", ".webp"…), so the records of the data folder never are. Returns the open descriptor
  // (the caller closes it) or a failure whose message says why.
  Result<int> open(std::string_view path) const;

 private:
  std::vector<std::filesystem::path> given_;
  std::vector<std::filesystem::path> resolved_;
};

}  // namespace quorvel::shell
