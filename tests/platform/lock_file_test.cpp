/*
 * Claims data folders with lock_data_folder and checks the state, the optional lock and the
 * Portuguese message that come back. The lock lasts as long as its LockFile object, so inner
 * scopes decide when it is let go. in_use asks through the code under test and held_for_others
 * through the flock command, so a lock is seen from both sides. Where a test swaps the flock call,
 * it passes an empty function right after the claim to end the swap.
 */
#include "platform/lock_file.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "base/text_util.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using State = FolderLock::State;
using test_support::Child;
using test_support::command_output;
using test_support::read_text;
using test_support::TempDir;

// Lets a failed comparison print a word. The switch has no default, so a compiler can warn when a
// new state is not handled here.
const char* name_of(State s) {
  switch (s) {
    case State::held:
      return "held";
    case State::in_use:
      return "in_use";
    case State::no_locks:
      return "no_locks";
    case State::refused:
      return "refused";
  }
  return "?";
}

// A claim that succeeds is dropped when the full expression ends, so asking leaves no lock behind.
// Refusals and missing lock support also give false.
bool in_use(const fs::path& data) {
  return lock_data_folder(data).state == State::in_use;
}

// Whether another program sees the lock of `file` held ("flock -n" gives up
// at once).
bool held_for_others(const fs::path& file) {
  // "true" runs only if flock gets the lock; otherwise its failing exit status leads to the echo.
  return command_output("flock -n '" + file.string() + "' true || echo held") == "held\n";
}

// The whole message is spelled out, so a change of its wording must be made here too.
std::string refusal(const fs::path& data, const std::string& reason) {
  return "Quorvel: a pasta de dados " + data.string() + " não pôde ser travada: " + reason;
}

TEST(DataFolderLock, OneHolderAtATimeUntilItLetsGo) {
  const TempDir dir;
  // Neither level exists yet, so the claim has to make both.
  const auto data = dir / "data" / "app";
  const auto file = data / kInstanceLock;
  {
    auto first = lock_data_folder(data);
    ASSERT_EQ(first.state, State::held) << first.text;
    ASSERT_TRUE(first.lock.has_value());
    EXPECT_EQ(first.text, "");
    EXPECT_TRUE(fs::is_directory(data)) << "a new data folder is made with its parents";
    // lstat does not follow links, so the type and mode are those of the entry itself.
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // flock locks belong to an open file description, not to a process, so a second open conflicts
    // even here.
    auto second = lock_data_folder(data);
    EXPECT_EQ(second.state, State::in_use) << "a second claim of the same process";
    EXPECT_FALSE(second.lock.has_value());
    EXPECT_EQ(second.text, "Quorvel: a pasta de dados " + data.string() +
                               " já está em uso por outro processo do Quorvel");
    EXPECT_TRUE(held_for_others(file));
    Child child([&] { return in_use(data) ? "" : "the child took a held lock"; });
    EXPECT_EQ(child.wait(), "");
    // Moving the lock keeps it held.
    LockFile moved = std::move(*first.lock);
    // The emptied source is destroyed here. Had it kept the descriptor, this would close it and
    // free the lock that `moved` now owns.
    first.lock.reset();
    EXPECT_TRUE(in_use(data));
  }
  // `moved` went with the scope, and the lock with it.
  EXPECT_FALSE(held_for_others(file));
  EXPECT_EQ(lock_data_folder(data).state, State::held);
  EXPECT_TRUE(fs::exists(file)) << "the file stays for the next holder";
}

// A child inherits descriptors that are not close-on-exec, and a flock lock lasts until every copy
// is closed. A leaked copy in the sleeping program would keep the folder locked after the scope
// ends.
TEST(DataFolderLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  const TempDir dir;
  std::string pid;
  {
    auto lock = lock_data_folder(dir.path());
    ASSERT_EQ(lock.state, State::held) << lock.text;
    // The output of sleep is redirected so that it does not hold the command's pipe open; only its
    // process number is printed.
    pid = command_output("sleep 30 >/dev/null 2>&1 & echo $!");
  }
  // std::stoi throws on an empty string, so the test stops here first.
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(held_for_others(dir / kInstanceLock));
  ::kill(std::stoi(pid), SIGKILL);
}

TEST(DataFolderLock, ALockHeldByAnotherProcessGoesWithIt) {
  const TempDir dir;
  const auto file = dir / kInstanceLock;
  // With -o the descriptor is closed before sleep runs, so flock alone holds the lock. The printed
  // number is that of flock, and killing it frees the lock though sleep goes on.
  const std::string pid =
      command_output("flock -n -o '" + file.string() + "' sleep 30 >/dev/null 2>&1 & echo $!");
  ASSERT_FALSE(pid.empty());
  bool seen = false;
  // The background command may not have its lock yet, so this asks up to 100 times, 20 ms apart:
  // about two seconds.
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = in_use(dir.path());
    if (!seen) ::usleep(20'000);
  }
  EXPECT_TRUE(seen) << "the other process's lock";
  ::kill(std::stoi(pid), SIGKILL);
  bool free = false;
  // kill returns before the process is gone, so the release is polled for in the same way.
  for (int i = 0; i < 100 && !free; ++i) {
    free = lock_data_folder(dir.path()).state == State::held;
    if (!free) ::usleep(20'000);
  }
  EXPECT_TRUE(free) << "a killed holder leaves no lock behind";
}

// What lies where the lock file or the data folder goes. Only a regular file
// (or none) is locked; a link's target is neither made nor changed.
TEST(DataFolderLock, ClaimsOfWhatLiesInPlace) {
  const struct {
    const char* what;
    // Makes the case in `dir` and gives the data folder.
    std::function<fs::path(const TempDir&)> make;
    State state;
    std::string reason;  // of a refusal
  } cases[] = {
      {"a new folder", [](const TempDir& d) { return d / "new" / "app"; }, State::held, ""},
      {"a lock file left by an earlier run",
       [](const TempDir& d) {
         d.file(std::string("app/") + kInstanceLock, "");
         return d / "app";
       },
       State::held, ""},
      {"a data folder reached through a link",
       [](const TempDir& d) {
         // A link may lead to the folder; only the lock file itself must not be one.
         d.dir("real");
         d.link("app", d.path("real"));
         return d / "app";
       },
       State::held, ""},
      {"a folder in place of the file",
       [](const TempDir& d) {
         d.dir(std::string("app/") + kInstanceLock);
         return d / "app";
       },
       State::refused, kNotRegularFile},
      {"a link to a file in place of the file",
       [](const TempDir& d) {
         d.file("target", "kept");
         d.link(std::string("app/") + kInstanceLock, d.path("target"));
         return d / "app";
       },
       State::refused, kNotRegularFile},
      {"a link to nothing in place of the file",
       [](const TempDir& d) {
         d.dir("app");
         // Opening with creation through this link would make "target", which the loop below looks
         // for.
         d.link(std::string("app/") + kInstanceLock, d.path("target"));
         return d / "app";
       },
       State::refused, kNotRegularFile},
      {"a named pipe in place of the file",
       [](const TempDir& d) {
         // A plain open of a pipe for reading or writing waits for the other end, so the claim
         // must reach its refusal without that wait.
         d.dir("app");
         ::mkfifo((d / "app" / kInstanceLock).c_str(), 0600);
         return d / "app";
       },
       State::refused, kNotRegularFile},
      {"a socket in place of the file",
       [](const TempDir& d) {
         d.dir("app");
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         const std::string name = (d / "app" / kInstanceLock).string();
         std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
         // bind makes the socket file and close leaves it there.
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
         ::close(s);
         return d / "app";
       },
       State::refused, kNotRegularFile},
      {"a file in place of the data folder",
       [](const TempDir& d) {
         d.file("app", "x");
         return d / "app";
       },
       State::refused, "File exists (os error 17)"},
      {"a path holding a NUL byte",
       [](const TempDir& d) { return d / std::string("a\0b", 3); }, State::refused,
       text::kNulInPath},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const fs::path data = c.make(dir);
    // Taken before the claim, so that a target made by it shows as a difference.
    const bool had_target = fs::exists(dir / "target");
    auto lock = lock_data_folder(data);
    // Wrapped in std::string to compare the letters and not the pointers.
    EXPECT_EQ(name_of(lock.state), std::string(name_of(c.state))) << c.what << ": " << lock.text;
    EXPECT_EQ(lock.lock.has_value(), c.state == State::held) << c.what;
    if (c.state == State::refused) {
      EXPECT_EQ(lock.text, refusal(data, c.reason)) << c.what;
    }
    // A link's target: no file made, none changed or locked.
    EXPECT_EQ(fs::exists(dir / "target"), had_target) << c.what;
    if (had_target) {
      EXPECT_EQ(read_text(dir / "target"), "kept") << c.what;
      EXPECT_FALSE(held_for_others(dir / "target")) << c.what;
    }
  }
}

TEST(DataFolderLock, AFileSystemWithoutLocksRunsAndSaysSo) {
  const TempDir dir;
  const struct {
    int error;
    State state;
  } cases[] = {
      {ENOLCK, State::no_locks},
      {EOPNOTSUPP, State::no_locks},
      {EINVAL, State::no_locks},
      {EIO, State::refused},
      {EBADF, State::refused},
  };
  for (const auto& c : cases) {
    // Fails as the real call does: errno is set and -1 returned. Only the error number decides
    // between running without a lock and refusing.
    replace_flock_for_tests([&](int, int) {
      errno = c.error;
      return -1;
    });
    auto lock = lock_data_folder(dir.path());
    replace_flock_for_tests({});
    const std::string os = os_error_text(c.error);
    EXPECT_EQ(name_of(lock.state), std::string(name_of(c.state))) << os;
    // Neither outcome carries a lock, so a caller must look at the state to tell them apart.
    EXPECT_FALSE(lock.lock.has_value()) << os;
    EXPECT_EQ(lock.text,
              c.state == State::refused
                  ? refusal(dir.path(), os)
                  : "Quorvel: a pasta de dados " + dir.root() +
                        " fica num sistema de arquivos sem travas (" + os +
                        "); o Quorvel segue sem travá-la")
        << os;
  }
  // An interrupted wait is tried again.
  int calls = 0;
  // The first call fails with EINTR and the second goes to the real flock, so "held" with two
  // calls proves exactly one retry.
  replace_flock_for_tests([&](int fd, int operation) {
    if (++calls == 1) {
      errno = EINTR;
      return -1;
    }
    return ::flock(fd, operation);
  });
  auto lock = lock_data_folder(dir.path());
  replace_flock_for_tests({});
  EXPECT_EQ(name_of(lock.state), std::string("held")) << lock.text;
  EXPECT_EQ(calls, 2);
}

// A folder that turned read-only for us keeps working with the lock file it
// holds; one where the file cannot be made refuses.
TEST(DataFolderLock, AFolderThatIsReadOnlyForUs) {
  // Permission bits do not stop root, so the checks need an ordinary user. Problems are gathered
  // as text, and an empty text means success.
  auto problems = test_support::run_unprivileged([]() -> std::string {
    TempDir dir;
    std::string out;
    for (const bool present : {true, false}) {
      const auto data = dir / (present ? "with" : "without");
      const auto file = data / kInstanceLock;
      // This claim makes the folder and the file, and is let go at once.
      if (lock_data_folder(data).state != State::held) return "no lock file made";
      // Now the file would have to be created, which a folder of mode 0500 forbids. In the other
      // round it stays, and flock works on a descriptor opened only for reading.
      if (!present) ::unlink(file.c_str());
      ::chmod(file.c_str(), 0400);
      ::chmod(data.c_str(), 0500);
      // Both claims come before the folder is writable again, and `lock` is still alive when
      // `second` is tried.
      auto lock = lock_data_folder(data);
      auto second = lock_data_folder(data);
      ::chmod(data.c_str(), 0700);
      if (present && lock.state != State::held) out += "not taken: " + lock.text + "; ";
      if (present && second.state != State::in_use) out += "taken twice; ";
      if (!present && (lock.state != State::refused ||
                       lock.text != refusal(data, "Permission denied (os error 13)")))
        out += "without the file: " + lock.text + "; ";
    }
    return out;
  });
  // No value means the checks never ran, which differs from an empty text.
  if (!problems) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel::platform
