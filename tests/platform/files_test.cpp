/*
 * Exercises the file layer on real files in a temporary folder: reading whole files, replacing a
 * file in one step, telling temporary files from others, and creating folders. Atomic writes go to
 * a temporary file beside the target and are then renamed over it, so the tests look at both the
 * target's content and the names left in the folder. Cleaning up depends on recognising such names
 * and, for `TemporaryFile`, on whether a writer still holds its lock. Error texts are compared
 * whole, as they come from the system's error number.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "base/text_util.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::platform {
namespace {

using test_support::FileSizeLimit;
using test_support::names_in;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Linux lists each open descriptor under /proc/self/fd as a link to its file, which gives back the
// path for a bare number. `readlink` adds no terminating NUL, so the string is built from the
// returned length. A failed call gives an empty string.
std::string fd_target(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

TEST(ReadFile, ReadsRegularFilesOnlyAndSaysWhyNot) {
  TempDir t;
  t.file("a.json", "{\"a\":1}");
  t.dir("folder");
  // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so a reader
  // that did not check the file type would hang on these two.
  ASSERT_EQ(::mkfifo(t.path("pipe.jpg").c_str(), 0600), 0);
  t.link("zero.jpg", "/dev/zero");
  t.link("dangling.jpg", t.path("nothing"));
  const struct {
    std::string path;
    std::string message;  // "" for success
    // Set where a system call failed. A refusal by the reader's own checks, for the kind of file
    // or a NUL in the path, has a message but no number.
    std::optional<int> os_error;
  } cases[] = {
      {t.path("a.json"), "", std::nullopt},
      {t.path("missing"), "No such file or directory (os error 2)", ENOENT},
      {t.path("dangling.jpg"), "No such file or directory (os error 2)", ENOENT},
      {t.path("folder"), "Is a directory (os error 21)", EISDIR},
      // Neither blocks nor reads without end.
      {t.path("pipe.jpg"), kNotRegularFile, std::nullopt},
      {t.path("zero.jpg"), kNotRegularFile, std::nullopt},
      {"/dev/null", kNotRegularFile, std::nullopt},
      {t.path("a.json") + std::string("\0x", 2), text::kNulInPath, std::nullopt},
  };
  for (const auto& c : cases) {
    auto bytes = read_file(c.path);
    // Filled beforehand so that the failing rows can show that the string is cleared.
    std::string text = "old";
    Status s = read_file(c.path, text);
    if (c.message.empty()) {
      ASSERT_TRUE(bytes.ok()) << c.path;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"a\":1}");
      ASSERT_TRUE(s.ok());
      EXPECT_EQ(text, "{\"a\":1}");
      continue;
    }
    ASSERT_FALSE(bytes.ok()) << c.path;
    EXPECT_EQ(bytes.failure().message, c.message) << c.path;
    EXPECT_EQ(bytes.failure().os_error, c.os_error) << c.path;
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.failure().message, c.message);
    EXPECT_EQ(text, "") << "a failed read leaves nothing of the old content";
  }
}

TEST(ReadFile, ReadsAtMostTheSizeItHadWhenOpened) {
  TempDir t;
  const std::string p = t.file("growing.jpg", "12345");
  auto file = open_regular_file(p);
  ASSERT_TRUE(file.ok());
  // The size is taken when the file is opened and limits later reads: the four bytes appended
  // below do not appear in the result.
  EXPECT_EQ(file->size(), 5u);
  {
    const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "6789", 4), 4);
    ::close(fd);
  }
  std::string text;
  ASSERT_TRUE(file->read_all(text).ok());
  EXPECT_EQ(text, "12345");
  ASSERT_EQ(::truncate(p.c_str(), 2), 0);
  // A second read on the same object starts at the beginning of the file again. It had 5 bytes
  // when opened and now has 2, and the shorter result counts as success.
  auto shrunk = file->read_all();
  ASSERT_TRUE(shrunk.ok());
  EXPECT_EQ(shrunk->size(), 2u) << "a file that shrank gives what is left";

  // The string form reuses the caller's buffer.
  std::string buffer;
  // The reserve is far larger than the file, so a read that built a new string and assigned it
  // would most likely show a different capacity.
  buffer.reserve(1 << 20);
  const std::size_t capacity = buffer.capacity();
  ASSERT_TRUE(read_file(p, buffer).ok());
  EXPECT_EQ(buffer, "12");
  EXPECT_EQ(buffer.capacity(), capacity);
}

TEST(WriteFileAtomic, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir t;
  const auto target = t / "album.json";
  for (auto durability : {Durability::flushed, Durability::cache}) {
    write_text(target, "old");
    ASSERT_TRUE(write_file_atomic(target, "new content", {durability}).ok());
    EXPECT_EQ(read_text(target), "new content");
    // The listing holds the target alone, so the temporary file was renamed and not copied and
    // left.
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"album.json"});
  }
  // A link in the target's place is replaced, not followed.
  const std::string elsewhere = t.file("elsewhere.txt", "keep");
  // The target has to go first, because a link cannot be created under a name in use. Writing
  // through the link would have changed `elsewhere.txt`.
  std::filesystem::remove(target);
  t.link("album.json", elsewhere);
  ASSERT_TRUE(write_file_atomic(target, "mine", {Durability::cache}).ok());
  EXPECT_EQ(read_text(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read_text(target), "mine");
}

TEST(WriteFileAtomic, AccessSetsTheModeOfTheNewFile) {
  TempDir t;
  // A fixed mask keeps the expected 0644 independent of the environment. The mask belongs to the
  // whole process, so the old one is kept and set again at the end.
  const mode_t mask = ::umask(022);
  const struct {
    Access access;
    mode_t mode;
  } cases[] = {{Access::shared, 0644}, {Access::owner_only, 0600}};
  for (const auto& c : cases) {
    const auto target = t / "session.json";
    // The file being replaced is given mode 0666, which matches neither expected mode. The result
    // therefore comes from the access option and not from the old file.
    write_text(target, "x");
    ::chmod(target.c_str(), 0666);
    ASSERT_TRUE(write_file_atomic(target, "{}", {Durability::flushed, c.access}).ok());
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(mask);
}

TEST(WriteFileAtomic, FlushedWritesSyncTheFileBeforeTheRenameAndTheFolderAfter) {
  TempDir t;
  const auto target = t / "presets.json";
  write_text(target, "old");
  struct Seen {
    std::string what;
    std::string target_text;  // the target's content at that moment
  };
  std::vector<Seen> seen;
  // Records, at the moment of each flush, which file is being flushed and what a reader of the
  // target would see. Returning 0 reports success, as `fsync` does. The path must be looked up
  // here, since the temporary name is gone after the rename.
  replace_sync_for_tests([&](int fd) {
    seen.push_back({fd_target(fd), read_text(target)});
    return 0;
  });
  ASSERT_TRUE(write_file_atomic(target, "new", {Durability::flushed}).ok());
  // Both flushes matter, and so does their order. Renaming before the data is on disk could leave
  // the target incomplete after a power loss, and without the folder flush the rename itself could
  // be lost.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(
      is_temporary_of(std::filesystem::path(seen[0].what).filename().string(), "presets.json"))
      << seen[0].what;
  EXPECT_EQ(seen[0].target_text, "old") << "the file is flushed before the rename";
  EXPECT_EQ(seen[1].what, t.path().string()) << "then the folder";
  EXPECT_EQ(seen[1].target_text, "new");

  seen.clear();
  ASSERT_TRUE(write_file_atomic(t / "x_t.jpg", "jpg", {Durability::cache}).ok());
  EXPECT_TRUE(seen.empty()) << "cache files are not flushed";

  // A flush that fails: the old content stays, nothing is left behind.
  replace_sync_for_tests([](int) {
    // The error number is set as a failing system call would set it, because the message is built
    // from it.
    errno = EIO;
    return -1;
  });
  Status s = write_file_atomic(target, "lost", {Durability::flushed});
  // Removed before the first `ASSERT`, which would leave the test at once and keep the failing
  // replacement in place for later flushes.
  replace_sync_for_tests({});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message, "Input/output error (os error 5)");
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"presets.json", "x_t.jpg"}));
}

TEST(WriteFileAtomic, FailedWritesRemoveTheTemporaryFileAndKeepTheTarget) {
  TempDir t;
  const auto target = t / "album.json";
  write_text(target, "old");
  {
    // At most 4 of the 100 bytes fit, so the failure comes while the temporary file is being
    // written. That file has to be deleted on this path, and the target is not touched because the
    // rename is not reached.
    FileSizeLimit limit(4);
    Status s = write_file_atomic(target, std::string(100, 'x'), {Durability::flushed});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.failure().message, "File too large (os error 27)");
    EXPECT_EQ(s.failure().os_error, EFBIG);
  }
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"album.json"});

  // The writer does not create missing folders; that is the job of `make_folders`.
  Status gone = write_file_atomic(t / "gone" / "a.json", "x", {Durability::flushed});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.failure().message, "No such file or directory (os error 2)");
  // A folder in the target's place: the rename fails, the temporary goes.
  t.dir("folder.json/inside");
  // Here the content is written in full and the rename is what fails, so the clean-up after that
  // later step is covered too.
  Status over = write_file_atomic(t / "folder.json", "x", {Durability::cache});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.failure().message, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"album.json", "folder.json"}));
  EXPECT_EQ(write_file_atomic(t.path("a") + std::string("\0b", 2), "x", {Durability::cache})
                .failure()
                .message,
            text::kNulInPath);
}

TEST(WriteFileAtomic, ConcurrentWritersNeverShareATemporaryFile) {
  // Every writer's content arrives whole: with a shared temporary name one
  // writer's truncation would cut another's file short.
  TempDir t;
  const auto target = t / "album.json";
  // The texts differ in both letter and length, so a mixture or a cut-off file equals neither of
  // them.
  const std::string a(200000, 'a'), b(300000, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string now = read_text(target);
      // An empty read is let through because the target does not exist until the first rename.
      // After that each read must give one writer's text in full: the rename swaps the name, and a
      // file already open keeps its content.
      if (!now.empty() && now != a && now != b) ++torn;
    }
  });
  std::thread w1([&] {
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(write_file_atomic(target, a, {Durability::cache}).ok());
  });
  std::thread w2([&] {
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(write_file_atomic(target, b, {Durability::cache}).ok());
  });
  w1.join();
  w2.join();
  // Set after both writers have ended, so the reader is checking during all 400 writes.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"album.json"});
}

TEST(TemporaryNames, KeepTheExtensionLastAndAreFoundAgain) {
  // The unique part and `.tmp` go between the stem and the extension. A name without an extension
  // simply ends in `.tmp`.
  EXPECT_EQ(temporary_name("0123456789abcdef.json", "12-3"), "0123456789abcdef.12-3.tmp.json");
  EXPECT_EQ(temporary_name("presets.json", "7-0"), "presets.7-0.tmp.json");
  EXPECT_EQ(temporary_name("x_t.jpg", "7-0"), "x_t.7-0.tmp.jpg");
  EXPECT_EQ(temporary_name("plain", "7-0"), "plain.7-0.tmp");
  // Between the stem and `.tmp` there may be nothing, or two decimal numbers joined by one hyphen.
  // Leading zeros are refused, so `0-0` passes and `012-3` does not. The match has to be this
  // strict because names that pass may be deleted: `my-notes` in that place marks a file of the
  // user's.
  const struct {
    const char* name;
    const char* of;
    bool is;
  } cases[] = {
      {"0123456789abcdef.12-3.tmp.json", "0123456789abcdef.json", true},
      {"0123456789abcdef.tmp.json", "0123456789abcdef.json", true},  // the older fixed name
      {"0123456789abcdef.json", "0123456789abcdef.json", false},
      {"fedcba9876543210.1-1.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef0.1-1.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.1-1.tmp.jpg", "0123456789abcdef.json", false},
      {"presets.3-9.tmp.json", "presets.json", true},
      {"presets.tmp.json", "presets.json", true},
      {"session.3-9.tmp.json", "presets.json", false},
      {"plain.1-2.tmp", "plain", true},
      {"0123456789abcdef.0-0.tmp.json", "0123456789abcdef.json", true},
      // Files of the user's that only look like leftovers.
      {"0123456789abcdef.my-notes.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef..tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.12.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.12-.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.-3.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.1-2-3.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.012-3.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.12-3x.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdef.1-2.tmp.tmp.json", "0123456789abcdef.json", false},
      {"0123456789abcdefx.tmp.json", "0123456789abcdef.json", false},
      {"presets.backup.tmp.json", "presets.json", false},
      {"session.old.tmp.json", "session.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temporary_of(c.name, c.of), c.is) << c.name;
}

TEST(TemporaryNames, RemoveTemporariesTakesOnlyThoseOfTheFile) {
  TempDir t;
  for (const char* name :
       {"0123456789abcdef.json", "0123456789abcdef.tmp.json", "0123456789abcdef.1-2.tmp.json",
        "0123456789abcdef.9-9.tmp.json", "0123456789abcdef.my-notes.tmp.json",
        "fedcba9876543210.1-2.tmp.json", "fedcba9876543210.json"})
    t.file(name, "x");
  // Of the seven files three go: the one with the fixed name and those with `1-2` and `9-9`. The
  // target itself, the notes and the files of the other stem stay.
  remove_temporaries(t / "0123456789abcdef.json");
  EXPECT_EQ(names_in(t.path()),
            (std::vector<std::string>{"0123456789abcdef.json", "0123456789abcdef.my-notes.tmp.json",
                                      "fedcba9876543210.1-2.tmp.json", "fedcba9876543210.json"}));
  remove_temporaries(t / "missing" / "a.json");  // no folder: nothing happens
}

// A temporary name of the tests' own: "part.<unique>.tmp".
std::string part_name(std::string_view unique) {
  return "part." + std::string(unique) + ".tmp";
}
// Accepts any text in the middle, unlike `is_temporary_of`, so tests can add names of their own
// such as `part.old.tmp`.
bool is_part(std::string_view name) {
  return name.starts_with("part.") && name.ends_with(".tmp");
}

Status write_text_to(int fd, std::string_view text) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(TemporaryFile, TakesTheFirstFreeNameAndNeverReplacesOne) {
  TempDir t;
  t.file("a.jpg", "theirs");
  t.link("a (2).jpg", t.path("nowhere"));  // dangling: still taken
  // Candidates are numbered from 1, and the first has no number in its name: 1 gives `a.jpg`, 2
  // gives `a (2).jpg`.
  auto candidate = [&](std::uint64_t n) {
    return n == 1 ? t / "a.jpg" : t / ("a (" + std::to_string(n) + ").jpg");
  };
  {
    auto file = TemporaryFile::create(t.path(), part_name);
    ASSERT_TRUE(file.ok()) << file.failure().message;
    EXPECT_TRUE(is_part(file->path().filename().native())) << file->path();
    ASSERT_TRUE(write_text_to(file->fd(), "mine"));
    // Number 1 is a file and number 2 a dangling link, so number 3 is the first free one. A check
    // that follows links would take number 2 for free, since its destination does not exist.
    auto named = file->rename_to_free_name(candidate);
    ASSERT_TRUE(named.ok()) << named.failure().message;
    EXPECT_EQ(*named, t / "a (3).jpg");
  }
  // The named file stays when the object goes; nothing else is left.
  EXPECT_EQ(read_text(t / "a (3).jpg"), "mine");
  EXPECT_EQ(read_text(t / "a.jpg"), "theirs");
  // Nothing was written through the dangling link, which would have created this file.
  EXPECT_FALSE(std::filesystem::exists(t / "nowhere"));
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"a (2).jpg", "a (3).jpg", "a.jpg"}));

  // One that is not given a name is removed with the object.
  {
    auto unfinished = TemporaryFile::create(t.path(), part_name);
    ASSERT_TRUE(unfinished.ok());
    ASSERT_TRUE(write_text_to(unfinished->fd(), "half"));
    // The three finished names plus the one still being written.
    EXPECT_EQ(names_in(t.path()).size(), 4u);
  }
  EXPECT_EQ(names_in(t.path()).size(), 3u);
}

TEST(TemporaryFile, RemovingLeftoversSparesFilesStillBeingWritten) {
  TempDir t;
  // A writer killed half-way: its file stays, unlocked.
  test_support::Child killed([&]() -> std::string {
    // Runs in a child process. SIGKILL leaves no chance for destructors, so the file remains,
    // while the system releases the lock together with the process. A text is returned if a step
    // goes wrong, and the parent compares it with the expected signal.
    auto file = TemporaryFile::create(t.path(), part_name);
    if (!file) return file.failure().message;
    if (!write_text_to(file->fd(), "half")) return "write";
    ::raise(SIGKILL);
    return "not killed";
  });
  EXPECT_EQ(killed.wait(), "the child ended by signal 9");
  const std::vector<std::string> leftover = names_in(t.path());
  ASSERT_EQ(leftover.size(), 1u);

  // Kept alive beyond the clean-up below, because the lock is held as long as the object exists.
  auto live = TemporaryFile::create(t.path(), part_name);  // a writer at work
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(write_text_to(live->fd(), "live"));
  t.file("part.young.tmp", "");  // a writer that has not taken its lock yet
  t.file("part.old.tmp", "");    // ... or one that never will
  // One hour back. Age is what separates this empty file from `part.young.tmp`, as neither is
  // locked.
  t.set_mtime("part.old.tmp", std::time(nullptr) - 3600);
  t.file("part.unrelated", "x");  // not a temporary file
  // The link and the pipe have matching names but are not regular files, so they must be left
  // alone. Opening the pipe could also block.
  t.link("part.link.tmp", t.path("part.unrelated"));
  ASSERT_EQ(::mkfifo(t.path("part.pipe.tmp").c_str(), 0600), 0);

  // Two files go. The killed writer's file is recent, but it has content and no lock, so its
  // writer must be gone. An empty unlocked file may belong to a writer between creating and
  // locking it, so it is removed once it is old.
  remove_abandoned_temporaries(t.path(), is_part);
  std::vector<std::string> expected = {live->path().filename().native(), "part.link.tmp",
                                       "part.pipe.tmp", "part.unrelated", "part.young.tmp"};
  // The unique part of the live file's name is not known in advance, so its place in the sorted
  // listing is not either.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(t.path()), expected);
  EXPECT_EQ(read_text(live->path()), "live");
}

TEST(MakeFolders, CreatesParentsAndReportsWhatIsInTheWay) {
  TempDir t;
  ASSERT_TRUE(make_folders(t / "a" / "b" / "c").ok());
  EXPECT_TRUE(std::filesystem::is_directory(t / "a" / "b" / "c"));
  ASSERT_TRUE(make_folders(t / "a" / "b" / "c").ok()) << "an existing folder is no error";
  ASSERT_TRUE(make_folders(t.path("trailing/")).ok());
  t.file("plain", "x");
  // A file in the way gives a different error as the last part of the path than as a parent. The
  // path with a NUL must be refused before any system call, which would stop at the NUL and create
  // a folder `d` in the current directory.
  const struct {
    std::string path, message;
  } cases[] = {
      {t.path("plain"), "File exists (os error 17)"},
      {t.path("plain/below"), "Not a directory (os error 20)"},
      {std::string("d\0x", 3), text::kNulInPath},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    Status s = make_folders(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_EQ(s.failure().message, c.message) << c.path;
  }
}

}  // namespace
}  // namespace quorvel::platform
