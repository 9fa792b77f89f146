#include "store/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"
#include "store/ids.hpp"
#include "store/sort.hpp"

namespace quorvel::store {

namespace {

constexpr std::array<std::string_view, 17> kRawExtensions = {
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf",
    "dng", "orf", "rw2", "pef", "srw", "3fr", "iiq", "x3f"};
constexpr std::array<std::string_view, 6> kImageExtensions = {"jpg", "jpeg", "png",
                                                              "tif", "tiff", "webp"};

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Position of the "." that starts the extension in a file name, or npos.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

std::int64_t mtime_millis(const struct stat& st) {
  const auto sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  if (sec < 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (sec > kMax / 1000) return 0;
  return sec * 1000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// The pairing key: the folder part exactly as walked, then the file stem
// lower-cased. Folders that differ in case are different folders on a
// case-sensitive disk.
std::string stem_key(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(name_start);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string key(path.substr(0, name_start));
  key += lowercase(text::utf8_lossy(stem));
  return key;
}

// stat(2) of many files that mostly share folders: each file is looked up
// from its folder, opened once while the following files lie in it too,
// instead of walking the whole path again. Links are followed.
class FolderStat {
 public:
  FolderStat() = default;
  FolderStat(const FolderStat&) = delete;
  FolderStat& operator=(const FolderStat&) = delete;
  ~FolderStat() {
    if (fd_ >= 0) ::close(fd_);
  }

  // 0, or the errno of the failure.
  int stat(const std::string& path, struct stat& st) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
      const std::string_view folder(path.data(), slash);
      if (folder != folder_) {
        if (fd_ >= 0) ::close(fd_);
        folder_.assign(folder);
        fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      if (fd_ >= 0) return ::fstatat(fd_, path.c_str() + slash + 1, &st, 0) == 0 ? 0 : errno;
    }
    // No folder part, or the folder cannot be opened: the plain call gives
    // the error the path itself has.
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
  }

 private:
  std::string folder_;
  int fd_ = -1;
};

// Whether cached files still exist. The cached files of an album lie in its
// one cache folder: after a few status calls there, the folder is listed
// once and its regular files answer for themselves; any other name (a link,
// a file made after the listing) still gets its status call.
class ExistenceCheck {
 public:
  bool exists(const std::string& path) {
    if (text::has_nul(path)) return false;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      const std::string_view folder(path.data(), slash);
      if (folder != folder_) {
        folder_.assign(folder);
        lookups_ = 0;
        listed_ = false;
        regular_.clear();
      }
      if (!listed_ && ++lookups_ > kLookupsBeforeListing) list();
      if (listed_ && regular_.count(path.substr(slash + 1)) != 0) return true;
    }
    struct stat st;
    return stat_.stat(path, st) == 0;
  }

 private:
  static constexpr int kLookupsBeforeListing = 16;

  void list() {
    listed_ = true;
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return;
    while (const dirent* d = ::readdir(dir)) {
      if (d->d_type == DT_REG) regular_.emplace(d->d_name);
    }
    ::closedir(dir);
  }

  std::string folder_;
  int lookups_ = 0;
  bool listed_ = false;
  std::unordered_set<std::string> regular_;
  FolderStat stat_;
};

void keep_if_exists(ExistenceCheck& check, std::optional<std::string>& target,
                    std::optional<std::string>& stored) {
  if (stored && check.exists(*stored)) target = std::move(stored);
}

bool lies_under(std::string_view rel, std::string_view folder) {
  if (folder.empty()) return true;
  return rel.size() > folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
         rel[folder.size()] == '/';
}

}  // namespace

bool is_raw_extension(std::string_view ext) {
  for (std::string_view e : kRawExtensions) {
    if (ext == e) return true;
  }
  return false;
}

bool is_accepted_extension(std::string_view ext) {
  for (std::string_view e : kImageExtensions) {
    if (ext == e) return true;
  }
  return is_raw_extension(ext);
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return {};
  return lowercase(ext);
}

std::string relative_text(std::string_view root, std::string_view path) {
  if (path == root) return {};
  if (root == "/" && !path.empty() && path[0] == '/') return text::utf8_lossy(path.substr(1));
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    return text::utf8_lossy(path.substr(root.size() + 1));
  }
  return text::utf8_lossy(path);
}

Result<std::vector<Photo>> build_photos(const std::string& root,
                                        const std::vector<std::string>& files) {
  struct Entry {
    const std::string* path;
    std::string ext;
    std::string rel;
    bool dropped = false;
    std::optional<std::string> pair;
  };
  std::vector<Entry> entries;
  entries.reserve(files.size());
  std::unordered_set<std::string> seen_rel;
  seen_rel.reserve(files.size());
  for (const std::string& path : files) {
    std::string ext = extension_of(file_name_of(path));
    if (ext.empty() || !is_accepted_extension(ext)) continue;
    std::string rel = relative_text(root, path);
    // Two names that differ only in bytes that are not UTF-8 read as one
    // text and would share a photo id: the first one is kept.
    if (!seen_rel.insert(rel).second) continue;
    entries.push_back({&path, std::move(ext), std::move(rel), false, std::nullopt});
  }

  std::unordered_map<std::string, std::size_t> raw_stems;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (is_raw_extension(entries[i].ext)) raw_stems[stem_key(*entries[i].path)] = i;
  }
  if (!raw_stems.empty()) {
    for (Entry& e : entries) {
      if (e.ext != "jpg" && e.ext != "jpeg") continue;
      auto it = raw_stems.find(stem_key(*e.path));
      if (it == raw_stems.end()) continue;
      entries[it->second].pair = text::utf8_lossy(*e.path);
      e.dropped = true;
    }
  }

  // The photo order is decided on the small entries, so that each photo
  // record is built once, in place.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].dropped) order.emplace_back(lowercase(entries[i].rel), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
    return compare_bytes(x.first, y.first) < 0;
  });

  std::vector<Photo> photos;
  photos.reserve(order.size());
  FolderStat folder_stat;
  for (const auto& [key, index] : order) {
    (void)key;
    Entry& e = entries[index];
    struct stat st;
    if (const int err = folder_stat.stat(*e.path, st); err != 0) {
      // A file removed between the listing and now is simply not there.
      if (err == ENOENT || err == ENOTDIR) continue;
      return platform::os_failure(err);
    }
    Photo& p = photos.emplace_back();
    p.id = fnv1a64_hex(e.rel);
    p.name = text::utf8_lossy(file_name_of(*e.path));
    p.relPath = std::move(e.rel);
    p.path = text::utf8_lossy(*e.path);
    p.isRaw = is_raw_extension(e.ext);
    p.ext = std::move(e.ext);
    p.pairPath = std::move(e.pair);
    p.size = static_cast<std::uint64_t>(st.st_size);
    p.mtime = mtime_millis(st);
  }
  return photos;
}

std::vector<Photo> merge_photos(std::vector<Photo> fresh, std::vector<Photo> stored,
                                const std::vector<std::string>& kept_folders) {
  std::unordered_map<std::string, std::size_t> by_id;
  by_id.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) by_id[stored[i].id] = i;  // the later wins

  ExistenceCheck cached;
  for (Photo& p : fresh) {
    auto it = by_id.find(p.id);
    if (it == by_id.end()) continue;
    const std::size_t idx = it->second;
    Photo& old = stored[idx];
    by_id.erase(it);
    p.user = std::move(old.user);
    p.edit = std::move(old.edit);
    const bool same = old.size == p.size && old.mtime == p.mtime && old.pairPath == p.pairPath;
    if (!same) continue;
    p.width = old.width;
    p.height = old.height;
    p.capturedAt = old.capturedAt;
    p.exif = std::move(old.exif);
    p.metrics = std::move(old.metrics);
    p.faces = std::move(old.faces);
    p.error = std::move(old.error);
    keep_if_exists(cached, p.thumb, old.thumb);
    keep_if_exists(cached, p.preview, old.preview);
    keep_if_exists(cached, p.editedThumb, old.editedThumb);
    keep_if_exists(cached, p.mask, old.mask);
  }

  if (kept_folders.empty() || by_id.empty()) return fresh;
  // Photos under folders that could not be listed were not seen by the walk;
  // they stay as stored rather than losing their marks and edits. by_id now
  // holds only ids that no fresh photo took.
  bool added = false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto it = by_id.find(stored[i].id);
    if (it == by_id.end() || it->second != i) continue;
    for (const std::string& folder : kept_folders) {
      if (lies_under(stored[i].relPath, folder)) {
        fresh.push_back(std::move(stored[i]));
        added = true;
        break;
      }
    }
  }
  if (added) sort_photos_by_rel_path(fresh);
  return fresh;
}

}  // namespace quorvel::store
