#include "store/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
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

struct DirIdHash {
  std::size_t operator()(const DirId& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.dev) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.ino));
  }
};

struct Listed {
  std::string name;
  unsigned char type;
};

// The kernel's pseudo file systems by their statfs magic: their folders hold
// no photos, and some are endless or take minutes to walk.
bool is_pseudo_magic(unsigned long magic) {
  switch (magic) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676c:  // pstore
    case 0xcafe4a11:  // bpf
    case 0x1cd1:      // devpts
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x42494e4d:  // binfmt_misc
    case 0xde5e81e4:  // efivarfs
    case 0xf97cff8c:  // selinuxfs
    case 0x6e736673:  // nsfs
    case 0x19800202:  // mqueue
      return true;
    default:
      return false;
  }
}

constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kRamfsMagic = 0x858458f6;

// Whether the file system of device `dev` is mounted as devtmpfs (which
// reports the magic of tmpfs), from /proc/self/mountinfo.
bool mounted_as_devtmpfs(dev_t dev) {
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return false;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2) continue;
    if (makedev(major, minor) != dev) continue;
    const char* sep = std::strstr(line, " - ");
    found = sep != nullptr && std::strncmp(sep + 3, "devtmpfs ", 9) == 0;
  }
  std::fclose(f);
  return found;
}

class Walker {
 public:
  Walker(const OpenDirFn& open_dir, WalkOutcome& out) : open_dir_(open_dir), out_(out) {}

  // The folders above the root count as walked: a link up to one of them
  // (or to "/") would otherwise walk the whole file system.
  void add_ancestors(const std::string& root) {
    std::size_t i = 0;
    while (true) {
      const std::size_t j = root.find('/', i);
      if (j == std::string::npos) break;
      const std::string prefix = j == 0 ? std::string("/") : root.substr(0, j);
      struct stat st;
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        visited_.insert({st.st_dev, st.st_ino});
      i = j + 1;
    }
  }

  // Walks the root folder; 0, or the errno when it cannot be listed.
  int walk_root(const std::string& root, const struct stat& st) {
    visited_.insert({st.st_dev, st.st_ino});
    if (const int e = walk_dir(root); e != 0) return e;
    // Folders reached through links come after the whole tree, so a folder
    // that lies in the tree is always walked under its own path.
    while (!linked_.empty()) {
      auto [path, id] = std::move(linked_.front());
      linked_.pop_front();
      enter(path, id);
    }
    return 0;
  }

 private:
  // Reads every entry of a folder (so that no folder stays open while its
  // sub-folders are walked). Returns 0 or the errno of the failure; EACCES
  // also for a folder that can be listed but not searched, whose entries
  // cannot be reached.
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
    int e = 0;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) {
        e = errno;
        break;
      }
      // Hidden names, "." and ".." included, are never walked.
      if (d->d_name[0] == '.') continue;
      entries.push_back({d->d_name, d->d_type});
    }
    if (e == 0 && !entries.empty()) {
      struct stat st;
      if (::fstatat(::dirfd(dir), entries.front().name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == EACCES)
        e = EACCES;
    }
    ::closedir(dir);
    if (e != 0) entries.clear();
    return e;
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
        const DirId id{st.st_dev, st.st_ino};
        bool link = entry.type == DT_LNK;
        if (entry.type == DT_UNKNOWN) {
          struct stat own;
          link = ::lstat(child.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        }
        if (link) {
          linked_.emplace_back(std::move(child), id);
        } else {
          enter(child, id);
        }
      }
    }
    return 0;
  }

  void enter(const std::string& path, DirId id) {
    // Each folder once: a loop, or a second road to a folder already walked.
    if (!visited_.insert(id).second) return;
    if (on_pseudo_file_system(path, id.dev)) return;
    if (walk_dir(path) != 0) out_.unlisted.push_back(path);
  }

  bool on_pseudo_file_system(const std::string& path, dev_t dev) {
    auto it = pseudo_.find(dev);
    if (it != pseudo_.end()) return it->second;
    bool pseudo = false;
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) == 0) {
      const auto magic = static_cast<unsigned long>(fs.f_type);
      pseudo = is_pseudo_magic(magic) ||
               ((magic == kTmpfsMagic || magic == kRamfsMagic) && mounted_as_devtmpfs(dev));
    }
    pseudo_.emplace(dev, pseudo);
    return pseudo;
  }

  const OpenDirFn& open_dir_;
  WalkOutcome& out_;
  std::unordered_set<DirId, DirIdHash> visited_;
  std::unordered_map<dev_t, bool> pseudo_;
  std::deque<std::pair<std::string, DirId>> linked_;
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
  // The root's own listing must succeed: without it the scan knows nothing.
  if (const int e = walker.walk_root(root, st); e != 0) return platform::os_failure(e);
  return out;
}

}  // namespace quorvel::store
