#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<LockFile>> try_lock_file(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (text::has_nul(name)) return Failure(text::kNulInPath);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder that is read-only for us can still hold a lock on a file that
  // exists in it.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_failure(errno);
  LockFile lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<LockFile>(std::move(lock));
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<LockFile>();
    return os_failure(errno);
  }
}

}  // namespace quorvel::platform
