#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {

namespace {

std::mutex sync_mutex;
std::function<int(int)> sync_override;

int sync_fd(int fd) {
  {
    std::lock_guard<std::mutex> held(sync_mutex);
    if (sync_override) return sync_override(fd);
  }
  return ::fsync(fd);
}

// "<process id>-<count>", both in decimal.
std::string unique_part() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// A number as std::to_string writes it: digits, no leading zero but in "0".
bool is_decimal(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads up to `size` bytes from the start of `fd` into `dst`; the count read.
Result<std::size_t> read_up_to(int fd, char* dst, std::uint64_t size) {
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, dst + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;  // the file shrank
    done += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::size_t>(done);
}

// mkdir -p with mode 0777; 0 or the errno of the failure.
int make_dirs(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int e = errno;
  if (e == ENOENT) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    if (slash == std::string::npos) return e;
    parent.resize(slash == 0 ? 1 : slash);
    if (parent != path) {
      if (const int pe = make_dirs(parent); pe != 0) return pe;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      e = errno;
    }
  }
  if (e == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  }
  return e;
}

}  // namespace

// ------------------------------------------------------------------ reading

FileIdentity identity_of(const struct stat& st) {
  constexpr std::int64_t kNs = 1000000000;
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec;
  return id;
}

RegularFile::RegularFile(int fd, const struct stat& st)
    : fd_(fd),
      size_(static_cast<std::uint64_t>(st.st_size)),
      mode_(st.st_mode & 07777),
      identity_(identity_of(st)) {}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      mode_(other.mode_),
      identity_(other.identity_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    mode_ = other.mode_;
    identity_ = other.identity_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status read_from_start(int fd, std::uint64_t size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  auto n = read_up_to(fd, out.data(), size);
  if (!n) {
    out.clear();
    return n.take_failure();
  }
  out.resize(*n);
  return ok_status();
}

Status RegularFile::read_all(std::string& out) const {
  return read_from_start(fd_, size_, out);
}

Result<std::vector<std::uint8_t>> RegularFile::read_all() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size_));
  auto n = read_up_to(fd_, reinterpret_cast<char*>(out.data()), size_);
  if (!n) return n.take_failure();
  out.resize(*n);
  return out;
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  const std::string& p = path.native();
  if (text::has_nul(p)) return Failure(text::kNulInPath);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_failure(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return os_failure(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    return Failure(kNotRegularFile);
  }
  return RegularFile(fd, st);
}

std::optional<RegularFile> as_regular_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return RegularFile(fd, st);
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return file.take_failure();
  return file->read_all();
}

Status read_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  auto file = open_regular_file(path);
  if (!file) return file.take_failure();
  return file->read_all(out);
}

// ------------------------------------------------------------------ writing

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    done += static_cast<std::size_t>(w);
  }
  return ok_status();
}

std::pair<std::string_view, std::string_view> split_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string temporary_name(std::string_view file_name, std::string_view unique) {
  const auto [stem, ext] = split_file_name(file_name);
  std::string out(stem);
  out += '.';
  out += unique;
  out += ".tmp";
  out += ext;
  return out;
}

bool is_unique_part(std::string_view part) {
  const std::size_t dash = part.find('-');
  return dash != std::string_view::npos && is_decimal(part.substr(0, dash)) &&
         is_decimal(part.substr(dash + 1));
}

bool is_temporary_of(std::string_view name, std::string_view file_name) {
  const auto [stem, ext] = split_file_name(file_name);
  constexpr std::string_view kTmp = ".tmp";
  if (name.size() < stem.size() + kTmp.size() + ext.size() || !name.starts_with(stem) ||
      !name.ends_with(ext))
    return false;
  // What lies between the stem and the extension: ".tmp" alone (the older
  // fixed name) or ".<unique part>.tmp".
  std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  if (!middle.ends_with(kTmp)) return false;
  middle.remove_suffix(kTmp.size());
  return middle.empty() || (middle[0] == '.' && is_unique_part(middle.substr(1)));
}

// --------------------------------------------------------- temporary files

Result<TemporaryFile> TemporaryFile::create(const std::filesystem::path& folder,
                                            const std::function<std::string(std::string_view)>& name,
                                            Access access) {
  const mode_t mode = access == Access::owner_only ? 0600 : 0666;
  // A name that exists already (a leftover of an earlier process with the
  // same id) is passed over for the next one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / name(unique_part());
    if (text::has_nul(path.native())) return Failure(text::kNulInPath);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_failure(errno);
    }
    // Taken at once: nobody else knows the name yet but a cleaner, which
    // passes over an empty file this young. A file system without locks
    // still gets its file; a cleaner then never removes it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      const int e = errno;
      ::unlink(path.c_str());
      ::close(fd);
      return os_failure(e);
    }
    TemporaryFile file(std::move(path), fd, lock_fd);
    if (access == Access::owner_only && ::fchmod(fd, 0600) != 0) return os_failure(errno);
    return file;
  }
  return os_failure(EEXIST);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      named_(std::exchange(other.named_, true)) {}

TemporaryFile::~TemporaryFile() {
  // Removed before the lock goes, so no cleaner ever meets it unlocked.
  if (!named_ && !path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status TemporaryFile::flush() const {
  if (sync_fd(fd_ >= 0 ? fd_ : lock_fd_) != 0) return os_failure(errno);
  return ok_status();
}

Status TemporaryFile::finish_writing() {
  if (fd_ < 0) return ok_status();
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return os_failure(errno);
  return ok_status();
}

Status TemporaryFile::rename_over(const std::filesystem::path& target) {
  if (Status s = finish_writing(); !s) return s;
  if (text::has_nul(target.native())) return Failure(text::kNulInPath);
  if (::rename(path_.c_str(), target.c_str()) != 0) return os_failure(errno);
  named_ = true;
  return ok_status();
}

namespace {

// The error numbers of a file system that does not offer the call.
bool unsupported(int e) {
  return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == EPERM;
}

}  // namespace

Result<std::filesystem::path> TemporaryFile::rename_to_free_name(
    const std::function<std::filesystem::path(std::uint64_t)>& candidate) {
  if (Status s = finish_writing(); !s) return s.take_failure();
  // 0: rename without replacing; 1: hard link, then the temporary name
  // removed; 2: the name created exclusively, then replaced.
  int way = 0;
  for (std::uint64_t n = 1;;) {
    const std::filesystem::path target = candidate(n);
    if (text::has_nul(target.native())) return Failure(text::kNulInPath);
    int r = -1;
    if (way == 0) {
      r = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
      if (r != 0 && errno != EEXIST && unsupported(errno)) {
        way = 1;
        continue;
      }
    } else if (way == 1) {
      r = ::link(path_.c_str(), target.c_str());
      if (r != 0 && errno != EEXIST && unsupported(errno)) {
        way = 2;
        continue;
      }
      if (r == 0) ::unlink(path_.c_str());
    } else {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        r = ::rename(path_.c_str(), target.c_str());
        if (r != 0) {
          const int e = errno;
          ::unlink(target.c_str());
          return os_failure(e);
        }
      }
    }
    if (r == 0) {
      named_ = true;
      return target;
    }
    if (errno != EEXIST) return os_failure(errno);
    ++n;
  }
}

Result<FileIdentity> TemporaryFile::identity() const {
  struct stat st;
  if (::fstat(lock_fd_, &st) != 0) return os_failure(errno);
  return identity_of(st);
}

// ------------------------------------------------------- whole-file writes

Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         WriteOptions options) {
  const std::string& target = path.native();
  if (text::has_nul(target)) return Failure(text::kNulInPath);
  const std::filesystem::path folder = path.parent_path();
  const std::string file_name = path.filename().native();

  auto temp = TemporaryFile::create(
      folder, [&](std::string_view unique) { return temporary_name(file_name, unique); },
      options.access);
  if (!temp) return temp.take_failure();
  if (options.durability == Durability::flushed) {
    // Written a piece at a time, each piece handed to the disk at once, so
    // that the disk works while the rest is copied and the flush below has
    // less left to wait for. Only the flush says that the bytes are on disk:
    // a failure to start writing them out early is its to report.
    constexpr std::size_t kPiece = std::size_t{2} << 20;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, bytes.size() - at);
      if (Status w = write_all(temp->fd(), bytes.subspan(at, n)); !w) return w;
      ::sync_file_range(temp->fd(), static_cast<off_t>(at), static_cast<off_t>(n),
                        SYNC_FILE_RANGE_WRITE);
    }
  } else if (Status w = write_all(temp->fd(), bytes); !w) {
    return w;
  }
  // Without the flush a power loss after the rename could leave an empty
  // file in place of the old content.
  if (options.durability == Durability::flushed) {
    if (Status f = temp->flush(); !f) return f;
  }
  if (Status r = temp->rename_over(path); !r) return r;
  if (options.written) {
    if (auto id = temp->identity()) *options.written = *id;
  }
  if (options.durability == Durability::flushed) {
    // Makes the rename itself durable; a folder that cannot be flushed
    // changes nothing about the outcome.
    const std::string dir = folder.empty() ? std::string(".") : folder.native();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      sync_fd(dfd);
      ::close(dfd);
    }
  }
  return ok_status();
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view text,
                         WriteOptions options) {
  return write_file_atomic(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

namespace {

// An empty temporary file younger than this may be one whose writer has not
// taken its lock yet.
constexpr std::int64_t kYoungEmptySeconds = 60;

bool young(const struct stat& st) {
  const std::time_t now = std::time(nullptr);
  return st.st_mtim.tv_sec > now - kYoungEmptySeconds;
}

}  // namespace

void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view name)>& is_temporary) {
  const std::string dir = folder.empty() ? std::string(".") : folder.native();
  if (text::has_nul(dir)) return;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_temporary(name)) found.emplace_back(name);
  }
  const int dfd = ::dirfd(d.get());
  for (const std::string& name : found) {
    const int fd = ::openat(dfd, name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    // Only a lock taken now says that the writer is gone; a file system
    // that cannot lock says nothing, and the file stays.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(fd, &st) == 0 && !(st.st_size == 0 && young(st))) {
      // The name must still be this file: a writer that finished renamed
      // it away before it let the lock go.
      struct stat named;
      if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        ::unlinkat(dfd, name.c_str(), 0);
    }
    ::close(fd);
  }
}

void remove_temporaries(const std::filesystem::path& path) {
  const std::string& target = path.native();
  if (text::has_nul(target)) return;
  const std::string file_name = path.filename().native();
  remove_abandoned_temporaries(path.parent_path(), [&](std::string_view name) {
    return is_temporary_of(name, file_name);
  });
}

Status make_folders(const std::filesystem::path& path) {
  if (text::has_nul(path.native())) return Failure(text::kNulInPath);
  if (const int e = make_dirs(path.native()); e != 0) return os_failure(e);
  return ok_status();
}

void replace_sync_for_tests(std::function<int(int fd)> sync) {
  std::lock_guard<std::mutex> held(sync_mutex);
  sync_override = std::move(sync);
}

}  // namespace quorvel::platform
