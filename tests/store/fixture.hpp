// Temporary folder trees for the store tests.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::store::testing {

// A fresh folder under the system temporary folder, removed afterwards. Its
// path is canonical (links resolved), as a folder scan sees it.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-store-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    char* real = ::realpath(made, nullptr);
    root_ = real;
    ::free(real);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // Writes a file (and its folders) with the given content.
  std::string file(const std::string& rel, const std::string& content = "x") const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string dir(const std::string& rel) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  // A symbolic link at `rel` whose target text is `target`.
  std::string link(const std::string& rel, const std::string& target) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
    return p;
  }
  // Sets the modification time to whole seconds since the epoch.
  void set_mtime(const std::string& rel, long seconds, long nanos = 0) const {
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
  }

 private:
  std::string root_;
};

}  // namespace quorvel::store::testing
