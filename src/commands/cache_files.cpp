/*
 * Answers a page's read of a cache file in a fixed order: resolve both paths, compare them, open
 * the target, compare again what was opened, and only then read. Regular files are measured first
 * and read whole, while other descriptors are read in chunks against the same limit.
 */
#include "commands/cache_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/request_cap.hpp"
#include "base/text_util.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace quorvel::commands {

namespace fs = std::filesystem;

namespace {

Result<fs::path> canonical_of(const std::string& path) {
  // With a null buffer realpath allocates the result, which is freed here after the copy. It fails
  // for a path that does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Failure(platform::os_error_text(errno));
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

std::string file_too_large_text() {
  // Shifting by 20 turns bytes into whole MiB, rounded down: 52428800 gives 50.
  return "o arquivo passa do limite de " + std::to_string(kMaxRequestBody >> 20) + " MiB";
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<Reply> cached_file_reply(const std::string& path, const fs::path& cache_dir) {
  if (text::has_nul(path)) return Failure(text::kNulInPath);
  auto target = canonical_of(path);
  if (!target) return target.take_failure();
  std::string cache_text = cache_dir.string();
  if (text::has_nul(cache_text)) return Failure(text::kNulInPath);
  auto cache = canonical_of(cache_text);
  if (!cache) return cache.take_failure();
  if (!platform::inside_by_components(*target, *cache)) return Failure(kOutsideCache);

  Descriptor file;
  // O_NOFOLLOW guards only the last path component, so a swapped parent folder is left to the
  // check after opening. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  file.fd = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file.fd < 0) {
    // A link put in place of the checked file since the check.
    if (errno == ELOOP) return Failure(kOutsideCache);
    return Failure(platform::os_error_text(errno));
  }
  // What was opened must still be inside the cache.
  auto opened = platform::path_of_descriptor(file.fd);
  if (!opened) return opened.take_failure();
  if (!platform::inside_by_components(*opened, *cache)) return Failure(kOutsideCache);

  if (auto regular = platform::as_regular_file(file.fd)) {
    // The regular file holds the descriptor from here on; clearing it keeps ~Descriptor from
    // closing it as well.
    file.fd = -1;
    // Refused from its size, before a byte is read: the page takes an
    // answer whole.
    if (regular->size() > kMaxRequestBody) return Failure(file_too_large_text());
    auto bytes = regular->read_all();
    if (!bytes) return bytes.take_failure();
    return bytes_reply(std::move(bytes).value());
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure(platform::os_error_text(errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Checked after each chunk, so the buffer passes the limit by at most 65536 bytes before the
    // read is given up.
    if (bytes.size() > kMaxRequestBody) return Failure(file_too_large_text());
  }
  return bytes_reply(std::move(bytes));
}

}  // namespace quorvel::commands
