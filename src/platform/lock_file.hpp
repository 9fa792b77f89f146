// An exclusive lock on a file, held by one process at a time for as long as
// it keeps the lock open: the guard that lets only one program (the window
// or the headless driver) work on a data folder. The kernel drops the lock
// when the holder ends, however it ends, so a lock is never left behind by a
// crash.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.hpp"

namespace quorvel::platform {

// The file in the data folder whose lock the running program holds.
inline constexpr const char* kInstanceLock = "instance.lock";

struct FolderLock;

class LockFile {
 public:
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Releases the lock.
  ~LockFile();

 private:
  friend FolderLock lock_data_folder(const std::filesystem::path& data);
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How a claim on a data folder ended.
struct FolderLock {
  enum class State {
    held,      // ours, for as long as `lock` lives
    in_use,    // another open of its lock file holds it (another process)
    no_locks,  // its file system keeps no locks: run without one
    refused,   // it cannot be locked: do not start
  };
  State state = State::refused;
  std::optional<LockFile> lock;  // when held
  // For every state but held: the one line for standard error, naming the
  // folder and, but for in_use, why.
  std::string text;
};

// Makes the data folder `data` with its parents when it is new and takes the
// exclusive lock (flock) of kInstanceLock in it, never waiting. The lock file
// is made (mode 0600) when missing; it is opened without following a link
// and only a regular file is taken ("não é um arquivo comum" otherwise), so
// a folder, a link or a pipe in its place refuses the start and the target
// of a link is neither made nor touched. In a folder that is read-only for
// us an existing lock file is still locked. The descriptor is closed on
// exec, so no program started later keeps the lock; the file stays on disk
// when the lock is released.
FolderLock lock_data_folder(const std::filesystem::path& data);

// Replaces the call that takes the lock (flock), for tests; an empty
// function restores it.
void replace_flock_for_tests(std::function<int(int fd, int operation)> take);

}  // namespace quorvel::platform
