#include "platform/lock_file.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/text_util.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::platform {
namespace {

using test_support::Child;
using test_support::command_output;
using test_support::TempDir;

bool taken(const std::filesystem::path& file) {
  auto lock = try_lock_file(file);
  return lock.ok() && !lock->has_value();
}

// Whether another program sees the lock held ("flock -n" gives up at once).
bool held_for_others(const std::filesystem::path& file) {
  return command_output("flock -n '" + file.string() + "' true || echo held") == "held\n";
}

TEST(LockFile, OneHolderAtATimeUntilItLetsGo) {
  const TempDir dir;
  const auto file = dir / "instance.lock";
  {
    auto first = try_lock_file(file);
    ASSERT_TRUE(first.ok()) << first.failure().message;
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(taken(file)) << "a second open of the same process";
    EXPECT_TRUE(held_for_others(file));
    Child child([&] { return taken(file) ? "" : "the child took a held lock"; });
    EXPECT_EQ(child.wait(), "");
    // Moving the lock keeps it held.
    LockFile moved = std::move(**first);
    first->reset();
    EXPECT_TRUE(taken(file));
  }
  EXPECT_FALSE(held_for_others(file));
  auto again = try_lock_file(file);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value());
  EXPECT_TRUE(std::filesystem::exists(file)) << "the file stays for the next holder";
}

TEST(LockFile, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  const TempDir dir;
  const auto file = dir / "instance.lock";
  std::string pid;
  {
    auto lock = try_lock_file(file);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    pid = command_output("sleep 30 >/dev/null 2>&1 & echo $!");
  }
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(held_for_others(file));
  ::kill(std::stoi(pid), SIGKILL);
}

TEST(LockFile, ALockHeldByAnotherProcessGoesWithIt) {
  const TempDir dir;
  const auto file = dir / "instance.lock";
  const std::string pid =
      command_output("flock -n -o '" + file.string() + "' sleep 30 >/dev/null 2>&1 & echo $!");
  ASSERT_FALSE(pid.empty());
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = taken(file);
    if (!seen) ::usleep(20'000);
  }
  EXPECT_TRUE(seen) << "the other process's lock";
  ::kill(std::stoi(pid), SIGKILL);
  bool free = false;
  for (int i = 0; i < 100 && !free; ++i) {
    auto lock = try_lock_file(file);
    free = lock.ok() && lock->has_value();
    if (!free) ::usleep(20'000);
  }
  EXPECT_TRUE(free) << "a killed holder leaves no lock behind";
}

TEST(LockFile, FailuresCarryTheSystemsText) {
  const TempDir dir;
  dir.dir("folder");
  const struct {
    std::filesystem::path path;
    std::string text;
  } cases[] = {
      {dir / "missing" / "instance.lock", "No such file or directory (os error 2)"},
      {dir / "folder", "Is a directory (os error 21)"},
      {std::filesystem::path(std::string("/tmp/a\0b", 8)), text::kNulInPath},
  };
  for (const auto& c : cases) {
    auto lock = try_lock_file(c.path);
    ASSERT_FALSE(lock.ok()) << c.path;
    EXPECT_EQ(lock.failure().message, c.text);
  }
}

TEST(LockFile, AnExistingFileInAFolderThatIsReadOnlyForUsStillLocks) {
  auto problems = test_support::run_unprivileged([]() -> std::string {
    TempDir dir;
    const auto file = dir / "instance.lock";
    if (!try_lock_file(file).ok()) return "no lock file made";
    ::chmod(file.c_str(), 0400);
    ::chmod(dir.root().c_str(), 0500);
    auto lock = try_lock_file(file);
    auto second = try_lock_file(file);
    ::chmod(dir.root().c_str(), 0700);
    if (!lock.ok()) return lock.failure().message;
    if (!lock->has_value()) return "not taken";
    if (!second.ok() || second->has_value()) return "taken twice";
    return "";
  });
  if (!problems) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel::platform
