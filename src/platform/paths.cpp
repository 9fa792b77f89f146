#include "platform/paths.hpp"

#include <iterator>

namespace quorvel::platform {

bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (!path.is_absolute() || !root.is_absolute() || root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root reads as an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

}  // namespace quorvel::platform
