#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  const std::string& p = path.native();
  if (text::has_nul(p)) return os_failure(EINVAL);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_failure(errno);
  std::vector<std::uint8_t> out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::size_t(st.st_size));
  }
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return os_failure(e);
    }
    if (r == 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  ::close(fd);
  return out;
}

Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string& p = path.native();
  if (text::has_nul(p)) return os_failure(EINVAL);
  const std::string tmp = p + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure(errno);
  auto fail = [&](int e) {
    ::unlink(tmp.c_str());
    return Status(os_failure(e));
  };
  // Written in pieces of 8 KiB, as a buffered writer would.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min<std::size_t>(8192, bytes.size() - done);
    const ssize_t w = ::write(fd, bytes.data() + done, piece);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    done += std::size_t(w);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), p.c_str()) != 0) return fail(errno);
  return ok_status();
}

}  // namespace quorvel::platform
