/*
 * Checks how installed editors are found in an applications folder and how one is started with a
 * list of photos. The fixture builds a folder of empty bundles, and find_editor_apps turns it into
 * ids, labels and paths to compare with an expected list. Opening is tried with a small shell
 * script as the launcher, which records its arguments in a log, and with a launcher that does not
 * exist.
 */
#include "export/editors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.hpp"

namespace quorvel::editors {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Bundles are plain empty directories, so matching can rest on names alone. bundle, found and at
// work relative to apps_, which SetUp must have filled in first.
class Editors : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = root_ / "Applications";
    fs::create_directories(apps_);
  }
  void bundle(const std::string& rel) { fs::create_directories(apps_ / rel); }
  std::vector<EditorApp> found() { return find_editor_apps({apps_, "unused"}); }
  std::string at(const std::string& rel) { return (apps_ / rel).string(); }
  TempDir tmp_;
  // Has to follow tmp_, whose path it refers to.
  const fs::path& root_ = tmp_.path();
  fs::path apps_;
};

TEST_F(Editors, TableRulesAndPathOrder) {
  bundle("Adobe Lightroom Classic/Adobe Lightroom Classic.app");
  bundle("Adobe Photoshop 2024.app");
  bundle("Adobe Photoshop 2025.app");
  bundle("Adobe Photoshop 2025/Adobe Photoshop 2025 Uninstaller.app");
  bundle("adobe lightroom.app");
  bundle("Vendor/Suite/Adobe Bridge 2025.app");  // three levels down
  bundle("Capture One.exe");
  // The order differs from that of creation. Matching ignores case in the name, takes the 2025
  // bundle over the 2024 one, passes over the uninstaller, and does not reach the bundle three
  // levels down.
  std::vector<EditorApp> want = {
      {"lightroom-classic", "Lightroom Classic",
       at("Adobe Lightroom Classic/Adobe Lightroom Classic.app")},
      {"lightroom", "Lightroom", at("adobe lightroom.app")},
      {"photoshop", "Photoshop", at("Adobe Photoshop 2025.app")},
      {"capture-one", "Capture One", at("Capture One.exe")},
  };
  EXPECT_EQ(found(), want);
}

TEST_F(Editors, CandidatesNeedTheExactSuffix) {
  // The name may vary in case but the suffix may not: .APP is no candidate.
  bundle("Adobe Lightroom.APP");
  bundle("Adobe Bridge");  // a folder without the bundle suffix
  EXPECT_TRUE(found().empty());
  fs::remove_all(apps_);
  EXPECT_TRUE(found().empty());  // no applications folder at all
}

TEST_F(Editors, LinksAreSeenButNotEntered) {
  fs::create_directories(root_ / "elsewhere" / "Adobe Bridge 2025.app");
  fs::create_directory_symlink(root_ / "elsewhere", apps_ / "Linked");
  fs::create_directory_symlink(root_ / "elsewhere" / "Adobe Bridge 2025.app",
                               apps_ / "Adobe Bridge Link.app");
  // The bundle inside the linked folder is not reported, because the search does not descend
  // through links. A link that itself has a bundle's name counts, under its own path and not its
  // target's.
  std::vector<EditorApp> want = {{"bridge", "Bridge", at("Adobe Bridge Link.app")}};
  EXPECT_EQ(found(), want);
}

TEST_F(Editors, NonUtf8NamesAreReplaced) {
  bundle("Capture One \xFF.app");
  auto apps = found();
  ASSERT_EQ(apps.size(), 1u);
  // The byte 0xFF can't occur in UTF-8, so the reported path has U+FFFD in its place.
  EXPECT_EQ(apps[0].path, at("Capture One \xEF\xBF\xBD.app"));
}

// The launcher is started with "-a", the application and the paths, as
// separate arguments (no shell), and is not waited for.
TEST_F(Editors, OpenStartsTheLauncherWithArguments) {
  fs::path log = root_ / "args.log";
  fs::path stub = root_ / "launcher";
  // The script writes to a temporary file and renames it at the end, so once the log exists it is
  // complete and the wait below can't read half of it.
  write_text(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                       log.string() + ".tmp\"\nmv \"" + log.string() + ".tmp\" \"" + log.string() +
                       "\"\n");
  fs::permissions(stub, fs::perms::owner_all);
  bundle("Adobe Photoshop 2025.app");
  EditorPlatform platform{apps_, stub.string()};
  std::string app = at("Adobe Photoshop 2025.app");
  ASSERT_TRUE(open_with_app(platform, app, {"/x/a b.jpg", "$(touch /tmp/pwned)", "-c"}).ok());
  // open_with_app returns before the script has finished, so the test polls for up to 500 x 10 ms,
  // five seconds.
  for (int i = 0; i < 500 && !fs::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One line per argument: the space does not split the first path, and the command substitution
  // arrives as plain text.
  EXPECT_EQ(read_text(log), "-a\n" + app + "\n/x/a b.jpg\n$(touch /tmp/pwned)\n-c\n");
}

TEST_F(Editors, OpenFailures) {
  EditorPlatform platform{apps_, "/nonexistent/launcher"};
  struct Case {
    std::string app;
    std::string message;
  } cases[] = {
      {at("Missing.app"), "programa não encontrado"},
      {std::string("/tmp\0x", 6), "programa não encontrado"},
      {apps_.string(), "No such file or directory (os error 2)"},
  };
  // The path with a NUL must not be cut to /tmp, which exists. The applications folder does exist,
  // so that case passes the first check and fails when the launcher itself can't be started.
  for (const auto& c : cases) {
    Status s = open_with_app(platform, c.app, {});
    ASSERT_FALSE(s.ok()) << c.app;
    EXPECT_EQ(s.failure().message, c.message);
  }
}

}  // namespace
}  // namespace quorvel::editors
