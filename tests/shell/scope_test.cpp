/*
 * Checks which paths FileScope opens: image files that lie under one of its roots once links are
 * resolved. open() gives a file descriptor, which the caller must close, or a failure whose
 * message tells the reason. Most tests use a fixture that builds a temporary tree of cache, data
 * and outside folders, joined by links that lead in and out.
 */
#include "shell/scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/paths.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;

namespace quorvel::shell {
namespace {

using platform::inside_by_components;
using test_support::write_text;

// The comparison goes by whole components, so /c/app does not hold /c/app-x although the text
// begins the same. A root holds itself, a slash at its end changes nothing, and an empty root
// holds no path.
TEST(FileScope, InsideByComponents) {
  const struct {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/c/app/t.jpg", "/c/app", true},
      {"/c/app/a/b/t.jpg", "/c/app", true},
      {"/c/app", "/c/app", true},
      {"/c/app/t.jpg", "/c/app/", true},
      {"/c/app-x/t.jpg", "/c/app", false},
      {"/c/appx", "/c/app", false},
      {"/c", "/c/app", false},
      {"c/app/t.jpg", "/c/app", false},
      {"/c/app/t.jpg", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inside_by_components(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

// Builds the tree anew for each test, so files and links that one test adds do not reach another.
class FileScopeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = base / "cache" / "app.quorvel.desktop";
    data = base / "data" / "app.quorvel.desktop";
    for (const auto& d :
         {cache / "ab", data, base / "cache" / "app.quorvel.desktop-x", base / "outside"})
      fs::create_directories(d);
    for (const auto& f :
         {cache / "ab" / "t.jpg", data / "d.png",
          base / "cache" / "app.quorvel.desktop-x" / "t.jpg", base / "outside" / "t.jpg"})
      write_text(f, "bytes of " + f.filename().string());
    // Links for both directions: out of the cache by file and by folder, within the cache, and
    // from outside into it.
    fs::create_symlink(base / "outside" / "t.jpg", cache / "out-link.jpg");
    fs::create_symlink(cache / "ab" / "t.jpg", cache / "in-link.jpg");
    fs::create_symlink(cache / "ab" / "t.jpg", base / "outside" / "into-cache.jpg");
    fs::create_directory_symlink(base / "outside", cache / "out-dir");
    // The cache root named through a link, as XDG_CACHE_HOME may be.
    fs::create_directory_symlink(base / "cache", base / "cache-link");
  }

  // Reads to the end and closes the descriptor, so it can be called only once for each open().
  std::string read_all(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }

  // Has to stay above base, which is bound to its path: members are initialised in the order of
  // their declaration.
  test_support::TempDir tmp;
  const fs::path& base = tmp.path();
  fs::path cache, data;
};

TEST_F(FileScopeFiles, OpensFilesInsideTheResolvedRootsOnly) {
  FileScope scope({cache, data});
  const struct {
    std::string path;
    const char* content;  // nullptr: refused
  } cases[] = {
      {(cache / "ab" / "t.jpg").string(), "bytes of t.jpg"},
      {(data / "d.png").string(), "bytes of d.png"},
      {(cache / "in-link.jpg").string(), "bytes of t.jpg"},
      {(cache / "ab//t.jpg").string(), "bytes of t.jpg"},
      // links and ".." that lead out, sibling folder with a longer name
      {(cache / "out-link.jpg").string(), nullptr},
      {(cache / "out-dir" / "t.jpg").string(), nullptr},
      {(cache / ".." / "app.quorvel.desktop-x" / "t.jpg").string(), nullptr},
      {(cache / "ab" / ".." / "ab" / "t.jpg").string(), nullptr},
      {(cache / "." / "ab" / "t.jpg").string(), nullptr},
      {(base / "cache" / "app.quorvel.desktop-x" / "t.jpg").string(), nullptr},
      {(base / "outside" / "t.jpg").string(), nullptr},
      {(base / "outside" / "into-cache.jpg").string(), nullptr},
      {"ab/t.jpg", nullptr},
      {"", nullptr},
      {(cache / "ab" / "t.jpg").string() + std::string(1, '\0') + "x", nullptr},
      // not a regular file, or missing
      {(cache / "ab").string(), nullptr},
      {cache.string(), nullptr},
      {(cache / "missing.jpg").string(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto fd = scope.open(c.path);
    if (c.content) {
      ASSERT_TRUE(fd.ok()) << fd.failure().message;
      EXPECT_EQ(read_all(*fd), c.content);
    } else {
      EXPECT_FALSE(fd.ok());
    }
  }
}

// Failures of the system carry its error text and number, those of the scope's own rules a
// Portuguese text. Nothing exists at cache/../x, yet the answer is an invalid path and not a
// missing file, so the form of the path is judged first.
TEST_F(FileScopeFiles, TellsWhyAFileIsRefused) {
  FileScope scope({cache, data});
  EXPECT_EQ(scope.open((cache / "missing.jpg").string()).failure().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(scope.open((cache / "ab").string()).failure().message, "Is a directory (os error 21)");
  EXPECT_EQ(scope.open((base / "outside" / "t.jpg").string()).failure().message,
            "caminho fora do escopo");
  EXPECT_EQ(scope.open((cache / ".." / "x").string()).failure().message, "caminho inválido");
}

// The extension decides, not the content, for these files all hold plain text. Both the name asked
// for and the name it resolves to must be an image's: session.jpg leads to a record, thumb.json to
// an image, and both are refused. Case does not matter, so p.JPG is served.
TEST_F(FileScopeFiles, ServesImagesAndNeverTheRecordsBesideThem) {
  fs::create_directories(data / "albums");
  for (const auto& f :
       {data / "session.json", data / "presets.json", data / "albums" / "0123456789abcdef.json",
        data / "albums" / "0123456789abcdef.a1b2.tmp.json",
        data / "presets.json.corrompido-20240501T101010", data / "notes.txt", data / "pic.svg",
        cache / "ab" / "p.JPG", cache / "ab" / "p.jpeg", cache / "ab" / "m.png",
        cache / "ab" / "w.webp", cache / "ab" / "f.tiff", data / "no-extension"})
    write_text(f, "bytes of " + f.filename().string());
  // Image names that lead to a record, and a record name that leads to an
  // image.
  fs::create_symlink(data / "session.json", data / "session.jpg");
  // Leads from one root into the other, so the target is still in scope and only its name can
  // refuse it.
  fs::create_symlink(data / "albums" / "0123456789abcdef.json", cache / "ab" / "album.png");
  fs::create_symlink(cache / "ab" / "t.jpg", data / "thumb.json");
  FileScope scope({cache, data});
  const struct {
    fs::path path;
    bool served;
  } cases[] = {
      {data / "session.json", false},
      {data / "presets.json", false},
      {data / "albums" / "0123456789abcdef.json", false},
      {data / "albums" / "0123456789abcdef.a1b2.tmp.json", false},
      {data / "presets.json.corrompido-20240501T101010", false},
      {data / "notes.txt", false},
      {data / "pic.svg", false},
      {data / "no-extension", false},
      {data / "session.jpg", false},
      {cache / "ab" / "album.png", false},
      {data / "thumb.json", false},
      {cache / "ab" / "t.jpg", true},
      {cache / "ab" / "p.JPG", true},
      {cache / "ab" / "p.jpeg", true},
      {cache / "ab" / "m.png", true},
      {cache / "ab" / "w.webp", true},
      {cache / "ab" / "f.tiff", true},
      {data / "d.png", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto fd = scope.open(c.path.string());
    if (c.served) {
      ASSERT_TRUE(fd.ok()) << fd.failure().message;
      EXPECT_EQ(read_all(*fd), "bytes of " + fs::path(c.path).filename().string());
    } else {
      ASSERT_FALSE(fd.ok());
      EXPECT_EQ(fd.failure().message, "arquivo não é uma imagem");
    }
  }
}

// Roots are resolved like the paths, so a scope made from the linked spelling also serves the real
// one. The sibling folder with the longer name stays outside through the link too.
TEST_F(FileScopeFiles, RootsGivenThroughALinkServeBothSpellings) {
  fs::path linked = base / "cache-link" / "app.quorvel.desktop";
  FileScope scope({linked});
  for (const auto& p : {linked / "ab" / "t.jpg", cache / "ab" / "t.jpg"}) {
    auto fd = scope.open(p.string());
    ASSERT_TRUE(fd.ok()) << p << ": " << fd.failure().message;
    EXPECT_EQ(read_all(*fd), "bytes of t.jpg");
  }
  EXPECT_FALSE(scope.open((base / "cache-link" / "app.quorvel.desktop-x" / "t.jpg").string()).ok());
}

// An empty list of roots refuses instead of lifting the limit, and a scope with just a relative
// root refuses this absolute path as well.
TEST(FileScope, WithoutRootsRefusesEverything) {
  FileScope scope({});
  EXPECT_FALSE(scope.open("/etc/hostname").ok());
  FileScope relative({fs::path("relative/dir")});
  EXPECT_FALSE(relative.open("/etc/hostname").ok());
}

}  // namespace
}  // namespace quorvel::shell
