#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {

namespace {

std::mutex flock_mutex;
std::function<int(int, int)> flock_override;

// flock, or the function a test put in its place.
int take_flock(int fd, int operation) {
  {
    std::lock_guard<std::mutex> held(flock_mutex);
    if (flock_override) return flock_override(fd, operation);
  }
  return ::flock(fd, operation);
}

// Opens the lock file to lock it: read-write, made when missing, or
// read-only when the folder is read-only for us. A link in the file's place
// is not followed, a pipe never blocks the open, and only a regular file is
// kept open.
Result<int> open_lock_file(const std::string& name) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // Without the file, why it could not be made is the reason to give.
    const int denied = errno;
    fd = ::open(name.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == ENOENT) errno = denied;
  }
  struct stat st {};
  if (fd < 0) {
    const int e = errno;
    // A folder gives EISDIR, a link ELOOP, a socket ENXIO: all are the
    // same fault here.
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Failure(kNotRegularFile);
    return os_failure(e);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failure(kNotRegularFile);
  }
  return fd;
}

// The answers of flock that mean the file system keeps no locks at all:
// ENOLCK (a network file system without its lock service) and what file
// systems that do not implement flock answer. The request itself is always
// a valid one, so EINVAL can only come from the file system.
bool keeps_no_locks(int e) {
  return e == ENOLCK || e == EOPNOTSUPP || e == ENOTSUP || e == EINVAL;
}

}  // namespace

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

FolderLock lock_data_folder(const std::filesystem::path& data) {
  const std::string head = "Quorvel: a pasta de dados " + data.string();
  FolderLock out;
  auto refuse = [&](const std::string& reason) {
    out.state = FolderLock::State::refused;
    out.text = head + " não pôde ser travada: " + reason;
    return std::move(out);
  };
  if (auto made = make_folders(data); !made) return refuse(made.failure().message);
  auto fd = open_lock_file((data / kInstanceLock).native());
  if (!fd) return refuse(fd.failure().message);
  LockFile lock(*fd);
  int e = 0;
  do {
    e = take_flock(*fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  } while (e == EINTR);
  if (e == 0) {
    out.state = FolderLock::State::held;
    out.lock = std::move(lock);
  } else if (e == EWOULDBLOCK) {
    out.state = FolderLock::State::in_use;
    out.text = head + " já está em uso por outro processo do Quorvel";
  } else if (keeps_no_locks(e)) {
    out.state = FolderLock::State::no_locks;
    out.text = head + " fica num sistema de arquivos sem travas (" + os_error_text(e) +
               "); o Quorvel segue sem travá-la";
  } else {
    return refuse(os_error_text(e));
  }
  return out;
}

void replace_flock_for_tests(std::function<int(int fd, int operation)> take) {
  std::lock_guard<std::mutex> held(flock_mutex);
  flock_override = std::move(take);
}

}  // namespace quorvel::platform
