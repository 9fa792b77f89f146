// An exclusive lock on a file, held by one process at a time for as long as
// it keeps the lock open: the guard that lets only one window work on a data
// folder. The kernel drops the lock when the holder ends, however it ends, so
// a lock is never left behind by a crash.
#pragma once

#include <filesystem>
#include <optional>

#include "base/failure.hpp"

namespace quorvel::platform {

class LockFile {
 public:
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Releases the lock.
  ~LockFile();

 private:
  friend Result<std::optional<LockFile>> try_lock_file(const std::filesystem::path& path);
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the exclusive lock (flock) of `path`, creating the file (mode 0600)
// when it is missing; never waits. Answers the held lock, or nothing when
// another open of the file holds it (another process, or another LockFile of
// this one). The descriptor is closed on exec, so no program started later
// keeps the lock. The file stays on disk when the lock is released. Fails
// with the OS error, or text::kNulInPath for a path holding a NUL byte.
Result<std::optional<LockFile>> try_lock_file(const std::filesystem::path& path);

}  // namespace quorvel::platform
