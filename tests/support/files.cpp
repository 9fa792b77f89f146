/*
 * Makes and removes temporary folders for tests, reads and writes whole files in binary mode, and
 * lowers the process's file size limit for a while. TempDir fixes a canonical root once, and its
 * other methods build their paths from it through path(). FileSizeLimit changes state of the whole
 * process, so nested ones must end in reverse order to restore the right values.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace quorvel::test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the template must be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char* real = ::realpath(tmpl.c_str(), nullptr);
  if (real == nullptr) throw std::runtime_error("realpath failed");
  root_ = real;
  ::free(real);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable are opened up again first.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode is changed before the iterator advances, since advancing is what opens the folder.
    // Links are left out because chmod follows them and could change a folder outside the root.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(root_, ec);
}

std::string TempDir::path(const std::string& rel) const {
  // Joining "" would add a trailing slash, hence the separate case. An absolute `rel` would
  // replace the root.
  return rel.empty() ? root_.string() : (root_ / rel).string();
}

std::string TempDir::file(const std::string& rel, std::string_view content) const {
  const std::string p = path(rel);
  fs::create_directories(fs::path(p).parent_path());
  write_text(p, content);
  return p;
}

std::string TempDir::dir(const std::string& rel) const {
  const std::string p = path(rel);
  fs::create_directories(p);
  return p;
}

std::string TempDir::link(const std::string& rel, const std::string& target) const {
  const std::string p = path(rel);
  fs::create_directories(fs::path(p).parent_path());
  if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
  return p;
}

void TempDir::set_mtime(const std::string& rel, long seconds, long nanos) const {
  struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> content) {
  write_text(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  struct rlimit limited = old_;
  // Lowers the soft limit and leaves the hard one, so the destructor can raise it again without
  // privileges. SIGXFSZ is ignored beforehand because its default action ends the process.
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  // Comes after the limit is restored, so no write meets the low limit with the old handler.
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace quorvel::test_support
