#include "store/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"

namespace quorvel::store {

namespace {

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Listed {
  std::string name;
  unsigned char type;
};

class Walker {
 public:
  Walker(const OpenDirFn& open_dir, WalkOutcome& out) : open_dir_(open_dir), out_(out) {}

  // Reads every entry of a folder (so that no folder stays open while its
  // sub-folders are walked). Returns 0 or the errno of the failure.
  int list(const std::string& path, std::vector<Listed>& entries) {
    const int fd = open_dir_ ? open_dir_(path.c_str())
                             : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) {
        const int e = errno;
        ::closedir(dir);
        return e;
      }
      // Hidden names, "." and ".." included, are never walked.
      if (d->d_name[0] == '.') continue;
      entries.push_back({d->d_name, d->d_type});
    }
  }

  // Walks one folder; returns 0, or the errno when it cannot be listed.
  int walk_dir(const std::string& path) {
    std::vector<Listed> entries;
    if (const int e = list(path, entries); e != 0) return e;
    for (const Listed& entry : entries) {
      std::string child = path;
      if (child.empty() || child.back() != '/') child += '/';
      child += entry.name;
      if (entry.type == DT_REG) {
        out_.files.push_back(std::move(child));
        continue;
      }
      if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN) continue;
      struct stat st;
      if (::stat(child.c_str(), &st) != 0) continue;  // broken link or vanished
      if (S_ISREG(st.st_mode)) {
        out_.files.push_back(std::move(child));
      } else if (S_ISDIR(st.st_mode)) {
        enter(child, DirId{st.st_dev, st.st_ino});
      }
    }
    return 0;
  }

  void enter(const std::string& path, DirId id) {
    for (const DirId& open : active_) {
      if (open == id) return;  // a loop
    }
    active_.push_back(id);
    if (walk_dir(path) != 0) out_.unlisted.push_back(path);
    active_.pop_back();
  }

  // The folders above the root count as being walked: a link up to one of
  // them (or to "/") would otherwise walk the whole file system.
  void add_ancestors(const std::string& root) {
    std::string prefix;
    std::size_t i = 0;
    while (true) {
      const std::size_t j = root.find('/', i);
      if (j == std::string::npos) break;
      prefix = j == 0 ? std::string("/") : root.substr(0, j);
      struct stat st;
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        active_.push_back({st.st_dev, st.st_ino});
      i = j + 1;
    }
  }

  std::vector<DirId> active_;

 private:
  const OpenDirFn& open_dir_;
  WalkOutcome& out_;
};

}  // namespace

Result<WalkOutcome> walk_tree(const std::string& root, const OpenDirFn& open_dir) {
  WalkOutcome out;
  // A C call would read the path only up to the NUL.
  if (text::has_nul(root)) return Failure(text::kNulInPath);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return platform::os_failure(errno);
  if (S_ISREG(st.st_mode)) {
    out.files.push_back(root);
    return out;
  }
  if (!S_ISDIR(st.st_mode)) return out;
  Walker walker(open_dir, out);
  walker.add_ancestors(root);
  walker.active_.push_back({st.st_dev, st.st_ino});
  // The root's own listing must succeed: without it the scan knows nothing.
  if (const int e = walker.walk_dir(root); e != 0) return platform::os_failure(e);
  return out;
}

}  // namespace quorvel::store
