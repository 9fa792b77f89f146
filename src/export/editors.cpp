/*
 * Searches an applications folder for known photo editors, and starts a launcher program with one
 * application and a set of files. The search collects application-like names from the folder and
 * its direct subfolders, orders them by path, then walks a fixed table and takes the first fitting
 * path for a row. Opening stands apart from the search: it checks that the given path exists and
 * hands it on. Nothing is remembered between calls, so a search reads the disk afresh.
 */
#include "export/editors.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/text_util.hpp"
#include "platform/spawn.hpp"
#include "store/sort.hpp"

#ifndef QUORVEL_APPLICATIONS_DIR
#define QUORVEL_APPLICATIONS_DIR "/Applications"
#endif
#ifndef QUORVEL_APP_LAUNCHER
#define QUORVEL_APP_LAUNCHER "quorvel-open"
#endif

namespace quorvel::editors {

namespace {

namespace fs = std::filesystem;
using text::utf8_lossy;

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
  }
  return true;
}

struct Row {
  const char* key;
  const char* name;
  std::string_view pattern;
};

constexpr Row kEditors[] = {
    {"lightroom-classic", "Lightroom Classic", "Adobe Lightroom Classic"},
    {"lightroom", "Lightroom", "Adobe Lightroom.app"},
    {"bridge", "Bridge", "Adobe Bridge"},
    {"photoshop", "Photoshop", "Adobe Photoshop"},
    {"capture-one", "Capture One", "Capture One"},
};

// A pattern with an extension must equal the whole file name, ignoring ASCII case; one without is
// a case-sensitive prefix, which leaves room for a version after it. So "Adobe Lightroom
// Classic.app" fits the first row but not "Adobe Lightroom.app", while a bare prefix "Adobe
// Lightroom" would have taken both.
bool matches(const Row& row, std::string_view file_name) {
  if (row.pattern.ends_with(".app") || row.pattern.ends_with(".exe"))
    return iequals_ascii(file_name, row.pattern);
  return file_name.substr(0, std::min(file_name.size(), row.pattern.size())) == row.pattern &&
         file_name.size() >= row.pattern.size();
}

struct Candidate {
  fs::path path;
  std::string name;  // file name, invalid UTF-8 replaced
};

// Lists a folder's entries (no "." and ".."); nothing when it cannot be read.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

// lstat looks at the entry itself, so a link to a folder gives false, as does a path that cannot
// be examined.
bool is_real_dir(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void consider(const fs::path& path, const std::string& raw_name, std::vector<Candidate>& out) {
  std::string name = utf8_lossy(raw_name);
  if (name.ends_with(".app") || text::ascii_lower(name).ends_with(".exe"))
    out.push_back({path, std::move(name)});
}

}  // namespace

EditorPlatform default_platform() {
  std::string launcher = QUORVEL_APP_LAUNCHER;
  // A bare name is looked for beside the running program first, then on PATH.
  if (launcher.find('/') == std::string::npos) {
    // If the link cannot be read, or nothing executable lies beside the program, the bare name
    // stays as it is.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      fs::path beside = self.parent_path() / launcher;
      if (::access(beside.c_str(), X_OK) == 0) launcher = beside.native();
    }
  }
  return EditorPlatform{QUORVEL_APPLICATIONS_DIR, launcher};
}

std::vector<EditorApp> find_editor_apps(const EditorPlatform& platform) {
  std::vector<Candidate> candidates;
  const fs::path& root = platform.applications;
  for (const auto& n1 : entries(root)) {
    fs::path p1 = root / n1;
    consider(p1, n1, candidates);
    if (!is_real_dir(p1)) continue;  // links are seen, never entered
    for (const auto& n2 : entries(p1)) consider(p1 / n2, n2, candidates);
  }
  // Greatest path first, so that of several bundles of one editor the last
  // in path order wins.
  std::vector<fs::path> paths;
  paths.reserve(candidates.size());
  for (const Candidate& c : candidates) paths.push_back(c.path);
  store::sort_editor_apps_by_path(paths);
  std::reverse(paths.begin(), paths.end());
  // Only the paths were sorted, so the list is rebuilt from them and the names are derived again.
  candidates.clear();
  for (fs::path& p : paths) {
    std::string name = utf8_lossy(p.filename().native());
    candidates.push_back({std::move(p), std::move(name)});
  }

  std::vector<EditorApp> found;
  for (const Row& row : kEditors) {
    for (const Candidate& c : candidates) {
      // An uninstaller can share the editor's prefix, as "Adobe Photoshop Uninstaller.app" would,
      // and must not be offered as the editor. The break below keeps one hit per row.
      if (matches(row, c.name) && c.name.find("Uninstall") == std::string::npos) {
        found.push_back(EditorApp{row.key, row.name, utf8_lossy(c.path.native())});
        break;
      }
    }
  }
  return found;
}

Status open_with_app(const EditorPlatform& platform, const std::string& app_path,
                     const std::vector<std::string>& paths) {
  struct stat st;
  // The NUL test comes first because c_str() ends at the first NUL: stat would then check a
  // shorter path than the one given.
  if (text::has_nul(app_path) || ::stat(app_path.c_str(), &st) != 0)
    return Failure("programa não encontrado");
  std::vector<std::string> args;
  args.reserve(paths.size() + 2);
  args.emplace_back("-a");
  args.push_back(app_path);
  args.insert(args.end(), paths.begin(), paths.end());
  return platform::spawn_detached(platform.launcher, args);
}

}  // namespace quorvel::editors
