// The one file layer: whole-file reads of regular files, atomic whole-file
// writes with a chosen durability, and folder creation. Every failure that
// comes from the system carries its error number (Failure::os_error).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.hpp"

namespace quorvel::platform {

// The message of a read of something that is not a regular file (a named
// pipe, a device, a socket). A folder gives the system's EISDIR instead.
inline constexpr const char* kNotRegularFile = "não é um arquivo comum";

// What tells one version of a file from another: the file itself (device
// and inode) and its size, modification and change times as they were. A
// save that replaces a file by rename gives it another inode; a write into
// it changes its times.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const struct stat& st);

// A file opened for reading that was a regular file when it was opened.
// Opened without blocking (a named pipe swapped in never holds the reader
// up) and checked on the opened descriptor, so a link swapped after a check
// of the path changes nothing. Closed with the object.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // The size when it was opened: never read more than this.
  std::uint64_t size() const { return size_; }
  // The permission bits (st_mode & 07777).
  mode_t mode() const { return mode_; }
  // The file as it was when it was opened.
  const FileIdentity& identity() const { return identity_; }

  // Reads from the start at most size() bytes (fewer when the file shrank).
  Status read_all(std::string& out) const;
  Result<std::vector<std::uint8_t>> read_all() const;

 private:
  friend Result<RegularFile> open_regular_file(const std::filesystem::path& path);
  friend std::optional<RegularFile> as_regular_file(int fd);
  RegularFile(int fd, const struct stat& st);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  mode_t mode_ = 0;
  FileIdentity identity_;
};

// The open descriptor `fd` as a RegularFile, which then owns it, when it is
// a regular file; else nothing, and `fd` stays the caller's.
std::optional<RegularFile> as_regular_file(int fd);

// Reads from the start of the open file `fd` at most `size` bytes (fewer
// when the file is shorter) into `out`, replacing its content. On a failure
// `out` is left empty.
Status read_from_start(int fd, std::uint64_t size, std::string& out);

// Opens `path` (links followed) for reading. Fails with the OS error, with
// EISDIR for a folder, with kNotRegularFile for any other kind of file, and
// with text::kNulInPath for a path holding a NUL byte.
Result<RegularFile> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file, read as open_regular_file and
// RegularFile::read_all do. The string form replaces `out`'s content and
// keeps its capacity.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
Status read_file(const std::filesystem::path& path, std::string& out);

// What a whole-file write guarantees beyond the atomic replacement.
enum class Durability {
  // The new content is flushed to stable storage before the rename, and the
  // folder after it: after a power loss the file holds its old or its new
  // content, never an empty one. For what the user made: album files,
  // presets, the sign-in record.
  flushed,
  // Only the rename's atomicity: for files that can be made again, such as
  // previews and thumbnails in the cache folder.
  cache,
};

// Who may read the written file.
enum class Access {
  shared,      // mode 0666 under the process's umask
  owner_only,  // exactly 0600
};

struct WriteOptions {
  Durability durability;
  Access access = Access::shared;
  // When given, receives the identity of the file written, as it lies under
  // its name after the rename (left as it is when it cannot be read).
  FileIdentity* written = nullptr;
};

// A file being written under a temporary name of its own in the folder where
// it is to lie, and given its final name only when it is complete: no final
// name ever holds part of a file. While it lives it holds an exclusive lock
// (flock) on the file, by which remove_abandoned_temporaries tells a file
// still being written from the leftover of a writer that is gone. Unless it
// was given its final name, the file is removed with the object.
class TemporaryFile {
 public:
  // Creates the file exclusively, links not followed, under the name that
  // `name` makes of a part unique to this process and call (digits and "-"),
  // with mode 0666 under the umask, or exactly 0600 for Access::owner_only.
  static Result<TemporaryFile> create(const std::filesystem::path& folder,
                                      const std::function<std::string(std::string_view)>& name,
                                      Access access = Access::shared);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // The descriptor to write through; -1 after finish_writing.
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Flushes the content to stable storage (fsync).
  Status flush() const;
  // Closes the descriptor written through, reporting a failed close (the
  // lock stays held until the object goes).
  Status finish_writing();

  // Renames the finished file over `target`, replacing what lies there.
  Status rename_over(const std::filesystem::path& target);
  // Gives the finished file the first free name among candidate(1),
  // candidate(2), ...: a name that exists in any form (a dangling link
  // included) is never replaced. Where the file system can neither rename
  // without replacing nor make hard links, the name is first created
  // exclusively and then replaced. Answers the name taken.
  Result<std::filesystem::path> rename_to_free_name(
      const std::function<std::filesystem::path(std::uint64_t)>& candidate);

  // The identity of the file (also after its rename).
  Result<FileIdentity> identity() const;

 private:
  TemporaryFile(std::filesystem::path path, int fd, int lock_fd)
      : path_(std::move(path)), fd_(fd), lock_fd_(lock_fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
  int lock_fd_ = -1;  // a duplicate of fd_ that keeps the lock to the end
  bool named_ = false;
};

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`, so a reader or a crash never meets a half-written file. The
// temporary file is created exclusively under a name of its own (see
// temporary_name), so two writers, in one process or two, never share one;
// it is held by a TemporaryFile and removed when anything fails. A path
// holding a NUL byte fails with text::kNulInPath.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         WriteOptions options);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text,
                         WriteOptions options);

// Writes every byte to `fd`, going on after short writes and interruptions.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

// The stem and the extension (with its dot) of a file name: "a.tar.gz" gives
// "a.tar" and ".gz"; a name without a dot, or whose only dot is its first
// character (".profile"), is all stem.
std::pair<std::string_view, std::string_view> split_file_name(std::string_view name);

// The temporary name of a write of "<stem><extension>":
// "<stem>.<unique>.tmp<extension>" ("a.json" gives "a.<unique>.tmp.json"),
// where <unique> is the part that TemporaryFile::create makes.
std::string temporary_name(std::string_view file_name, std::string_view unique);

// Whether `part` is one that TemporaryFile::create makes unique to a name:
// "<process id>-<count>", both in decimal without leading zeros.
bool is_unique_part(std::string_view part);

// Whether `name` is a temporary file of a write of `file_name` (a leftover of
// a write cut short): exactly "<stem>.<unique>.tmp<extension>" with such a
// unique part, or the older fixed form "<stem>.tmp<extension>". Any other
// name is a file of the user's ("a.my-notes.tmp.json").
bool is_temporary_of(std::string_view name, std::string_view file_name);

// Removes, in `folder`, every regular file whose name `is_temporary` takes
// and whose writer is gone: one on which the exclusive lock of its
// TemporaryFile can be taken at once. A file still being written is never
// removed, nor an empty one made in the last minute (its writer may not have
// taken the lock yet). Failures are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view name)>& is_temporary);

// Removes the temporary files of writes of `path` left in its folder by
// writers that are gone (remove_abandoned_temporaries with is_temporary_of).
void remove_temporaries(const std::filesystem::path& path);

// Creates the folder with every missing parent (mode 0777 under the umask).
// An existing folder is no error; an existing file of another kind is
// ("File exists"), and so is a plain file in place of a parent ("Not a
// directory").
Status make_folders(const std::filesystem::path& path);

// Replaces the call that flushes a file or folder to stable storage (fsync),
// for tests; an empty function restores it.
void replace_sync_for_tests(std::function<int(int fd)> sync);

}  // namespace quorvel::platform
