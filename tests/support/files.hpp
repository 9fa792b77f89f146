// Temporary folders and file helpers for the C++ tests.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test_support {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end. Its path is canonical (links resolved), as a folder
// scan sees it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return root_; }
  const std::string& root() const { return root_.native(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return root_ / rel; }
  // The path of `rel` as text ("" gives the folder itself).
  std::string path(const std::string& rel) const;

  // Writes a file (and its missing folders) with the given content.
  std::string file(const std::string& rel, std::string_view content = "x") const;
  // Makes a folder with its missing parents.
  std::string dir(const std::string& rel) const;
  // A symbolic link at `rel` whose target text is `target`.
  std::string link(const std::string& rel, const std::string& target) const;
  // Sets the access and modification times to seconds since the epoch.
  void set_mtime(const std::string& rel, long seconds, long nanos = 0) const;

 private:
  std::filesystem::path root_;
};

// The whole content of a file; "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// Creates or replaces a file with the given content.
void write_text(const std::filesystem::path& path, std::string_view content);

// The whole content of a file as bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// Creates or replaces a file with the given bytes.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> content);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// While it lives, no file of the process can grow past `bytes`: a write
// beyond fails with EFBIG ("File too large"), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace quorvel::test_support
