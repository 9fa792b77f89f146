/*
 * Works out the per-user data and cache folders from the environment, falling back to the password
 * database for the home folder; it only builds paths and creates nothing on disk.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/app_handle.hpp"

namespace quorvel::platform {

namespace {

// An XDG variable counts only when it holds an absolute path.
Result<std::filesystem::path> base_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return std::filesystem::path(v);
  std::string home;
  // HOME must be absolute too; when it is unset, empty or relative, the user's passwd entry
  // decides.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  } else {
    return Failure("não foi possível encontrar a pasta pessoal do usuário");
  }
  // With HOME=/home/ana and fallback ".cache" this gives /home/ana/.cache.
  return std::filesystem::path(home) / fallback;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto base = base_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base.failure();
  return *base / std::string(kAppIdentifier);
}

Result<std::filesystem::path> cache_dir() {
  auto base = base_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return base.failure();
  // The identifier is appended even to a folder taken from XDG_CACHE_HOME.
  return *base / std::string(kAppIdentifier);
}

}  // namespace quorvel::platform
