/*
 * Checks walk_tree against real trees built in a TempDir: which files it gives, in what order,
 * which folders it reports as unlisted and which roots make it fail. A test lays out files and
 * links, walks a root and compares the files, the unlisted folders or the failure's message. The
 * system decides the listing order, so some expectations are sorted, accept alternatives or check
 * grouping. An OpenDirFn as second argument replaces the opening of folders, which stages denials
 * without touching permissions.
 */
#include "store/walk.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

namespace quorvel::store {
namespace {

using test_support::TempDir;

// The walked files relative to the root, sorted (listing order is the
// system's).
std::vector<std::string> walked(const TempDir& t, const std::string& root,
                                const OpenDirFn& open_dir = {}) {
  auto out = walk_tree(root, open_dir);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.failure().chain_text());
  std::vector<std::string> rel;
  if (!out.ok()) return rel;
  // Cut relative to t.root(), not to the walked root: with "/tmp/q" (6 characters), "/tmp/q/a.jpg"
  // is cut at 7 and gives "a.jpg". The min keeps substr from throwing on a shorter path.
  for (const auto& f : out->files) rel.push_back(f.substr(std::min(f.size(), t.root().size() + 1)));
  std::sort(rel.begin(), rel.end());
  return rel;
}

TEST(WalkTree, FollowsLinksAndSkipsLoopsHiddenNamesAndBrokenLinks) {
  TempDir t;
  t.file("a.jpg");
  t.file("sub/b.jpg");
  t.file("sub/deep/c.jpg");
  t.file(".hidden.jpg");
  t.file(".cache/d.jpg");
  t.file("elsewhere/e.jpg");
  // A relative target is resolved from the folder holding the link, so ".." in sub and "../.." in
  // sub/deep both mean the root.
  t.link("sub/back", "..");                     // a loop to the root
  t.link("sub/deep/up", "../..");               // a loop to the root from deeper
  t.link("sub/self", ".");                      // a loop to itself
  t.link("linked", t.path("elsewhere"));        // a link to a folder
  // Links to files are not merged as folders are: a.jpg and f.jpg are both expected.
  t.link("f.jpg", t.path("a.jpg"));             // a link to a file
  t.link("broken.jpg", t.path("nowhere.jpg"));  // a broken link
  ::mkfifo(t.path("pipe.jpg").c_str(), 0644);
  // "linked" leads to a folder of the tree: walked once, under its own path.
  EXPECT_EQ(walked(t, t.root()), (std::vector<std::string>{"a.jpg", "elsewhere/e.jpg", "f.jpg",
                                                           "sub/b.jpg", "sub/deep/c.jpg"}));
}

TEST(WalkTree, LinksToFoldersOutsideTheTreeKeepTheLinksPath) {
  TempDir t;
  t.file("outside/o.jpg");
  const std::string root = t.dir("album");
  t.file("album/a.jpg");
  t.link("album/trip", t.path("outside"));
  t.link("album/again", t.path("outside"));  // a second road: not walked twice
  auto out = walk_tree(root);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->files.size(), 2u);
  // a.jpg must come first whatever the listing order, so the root's own file is expected ahead of
  // those behind its links.
  EXPECT_EQ(out->files[0], root + "/a.jpg");
  EXPECT_TRUE(out->files[1] == root + "/trip/o.jpg" || out->files[1] == root + "/again/o.jpg")
      << out->files[1];
}

TEST(WalkTree, AWebOfLinksIsWalkedOncePerFolder) {
  // Each level links twice to the next: 2^30 roads, but 30 folders.
  TempDir t;
  const std::string root = t.dir("web");
  for (int level = 0; level < 30; ++level) {
    const std::string here = "levels/" + std::to_string(level);
    t.file(here + "/p" + std::to_string(level) + ".jpg");
    // At level 29 this names levels/30, which is not made: the last two links are broken and add
    // no file.
    const std::string next = t.path("levels/" + std::to_string(level + 1));
    t.link(here + "/left", next);
    t.link(here + "/right", next);
  }
  t.link("web/start", t.path("levels/0"));
  auto out = walk_tree(root);
  ASSERT_TRUE(out.ok());
  // One file per folder, p0.jpg to p29.jpg. Level k is reached by 2^k roads, so following every
  // road would give 2^30 - 1 files.
  EXPECT_EQ(out->files.size(), 30u);
}

TEST(WalkTree, PseudoFileSystemsAreNotEntered) {
  TempDir t;
  t.file("a.jpg");
  for (const char* pseudo : {"/proc", "/sys", "/sys/fs/cgroup"}) {
    if (std::filesystem::is_directory(pseudo))
      t.link(std::string("to") + std::filesystem::path(pseudo).filename().string(), pseudo);
  }
  auto out = walk_tree(t.root());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->files, std::vector<std::string>{t.path("a.jpg")});
  EXPECT_TRUE(out->unlisted.empty());
}

TEST(WalkTree, DepthFirstEachFolderWalkedWhole) {
  TempDir t;
  for (const char* f :
       {"x/1.jpg", "x/2.jpg", "x/y/3.jpg", "x/y/z/4.jpg", "w/5.jpg", "w/v/6.jpg", "7.jpg"})
    t.file(f);
  auto out = walk_tree(t.root());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->files.size(), 7u);
  // The files under one folder form one run of the walk order.
  for (const char* folder : {"/x/", "/x/y/", "/w/"}) {
    const std::string prefix = t.root() + folder;
    std::vector<int> at;
    for (std::size_t i = 0; i < out->files.size(); ++i) {
      if (out->files[i].rfind(prefix, 0) == 0) at.push_back(static_cast<int>(i));
    }
    ASSERT_FALSE(at.empty());
    // The indexes were gathered in rising order, so they form one run exactly when last - first +
    // 1 equals their count. The four files under /x/ at 1 to 4 pass; a stranger among them makes
    // it 5.
    EXPECT_EQ(at.back() - at.front() + 1, static_cast<int>(at.size())) << folder;
  }
}

TEST(WalkTree, LinksUpToTheRootsAncestorsAreLoops) {
  // Without this a link to "/" or to a folder above the album walks the whole
  // file system under the album lock.
  TempDir t;
  // Lies beside the album, so it would turn up in the files if "up" were followed.
  t.file("outside.jpg");
  const std::string root = t.dir("album");
  t.file("album/a.jpg");
  t.link("album/up", "..");
  t.link("album/sub/top", "/");
  t.link("album/sub/tmp", std::filesystem::path(t.root()).parent_path().string());
  auto out = walk_tree(root);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->files, std::vector<std::string>{root + "/a.jpg"});
  EXPECT_TRUE(out->unlisted.empty());
}

TEST(WalkTree, RootHiddenFolderIsWalkedAndRootFileIsItsOwnEntry) {
  TempDir t;
  const std::string hidden = t.dir(".shoot");
  t.file(".shoot/a.jpg");
  EXPECT_EQ(walked(t, hidden), std::vector<std::string>{".shoot/a.jpg"});
  auto one = walk_tree(t.path(".shoot/a.jpg"));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->files, std::vector<std::string>{t.path(".shoot/a.jpg")});
}

TEST(WalkTree, UnlistableFoldersAreReported) {
  TempDir t;
  t.file("a.jpg");
  t.file("locked/b.jpg");
  t.file("open/c.jpg");
  const OpenDirFn deny_locked = [](const char* path) {
    const std::string p = path;
    // "/locked" has 7 characters. The size check comes first because size() - 7 would wrap around
    // on a shorter path and compare would throw.
    if (p.size() >= 7 && p.compare(p.size() - 7, 7, "/locked") == 0) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  auto out = walk_tree(t.root(), deny_locked);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->unlisted, std::vector<std::string>{t.path("locked")});
  EXPECT_EQ(std::count(out->files.begin(), out->files.end(), t.path("locked/b.jpg")), 0);

  const OpenDirFn deny_all = [](const char*) {
    errno = EACCES;
    return -1;
  };
  // A denied root fails the whole walk, whereas a denied folder below it is listed in unlisted.
  auto root_denied = walk_tree(t.root(), deny_all);
  ASSERT_FALSE(root_denied.ok());
  EXPECT_EQ(root_denied.failure().message, "Permission denied (os error 13)");
}

TEST(WalkTree, RootThatCannotBeWalked) {
  TempDir t;
  t.file("a.jpg");
  // The second root is given with its length, 7 characters from the NUL on. As a plain C string it
  // would end at the NUL, leaving just the existing root, which can be walked.
  const struct {
    std::string root;
    const char* message;
  } cases[] = {
      {t.path("missing"), "No such file or directory (os error 2)"},
      {t.root() + std::string("\0/a.jpg", 7), "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    auto out = walk_tree(c.root);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().message, c.message);
  }
}

// Mode 0 forbids listing "locked"; 0644 lets the names in "unsearchable" be read but, without the
// search bit, not the files reached. Both must be reported as unlisted.
TEST(WalkTree, RealPermissionDenials) {
  // Root passes every permission check: the walk runs as an ordinary user.
  auto problems = test_support::run_unprivileged([]() -> std::string {
    // Made inside the child, so the unprivileged user owns the folders and may change their modes.
    TempDir t;
    t.file("locked/b.jpg");
    t.file("unsearchable/c.jpg");
    t.file("open/d.jpg");
    ::chmod(t.path("locked").c_str(), 0);
    ::chmod(t.path("unsearchable").c_str(), 0644);
    auto out = walk_tree(t.root());
    ::chmod(t.path("locked").c_str(), 0755);
    ::chmod(t.path("unsearchable").c_str(), 0755);
    if (!out) return out.failure().chain_text();
    std::vector<std::string> unlisted = out->unlisted;
    std::sort(unlisted.begin(), unlisted.end());
    std::string problems;
    if (unlisted != std::vector<std::string>{t.path("locked"), t.path("unsearchable")})
      problems += "unlisted: " + std::to_string(unlisted.size()) + "; ";
    if (out->files != std::vector<std::string>{t.path("open/d.jpg")})
      problems += "files: " + std::to_string(out->files.size());
    return problems;
  });
  if (!problems) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel::store
