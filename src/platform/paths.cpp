/*
 * Tests whether one path lies within another from their text alone, without touching the disk, and
 * asks /proc which path an open descriptor has.
 */
#include "platform/paths.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "platform/os_error.hpp"

namespace quorvel::platform {

bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (!path.is_absolute() || !root.is_absolute() || root.empty()) return false;
  auto p = path.begin();
  // Root "/a/b/" reads as "/", "a", "b", "": without the break below, "/a/b" would run out of
  // components at the empty one and be refused.
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root reads as an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

Result<std::filesystem::path> path_of_descriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) return Failure(os_error_text(errno));
  // readlink adds no terminator and returns the length, so the unused tail is cut off here.
  buf.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(std::move(buf));
}

}  // namespace quorvel::platform
