// The shared test helpers themselves, where a mistake would hide faults.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "support/files.hpp"
#include "support/json_args.hpp"
#include "support/processes.hpp"

namespace quorvel::test_support {
namespace {

TEST(Json, WritesValuesAsTheReaderReadsThem) {
  // Covers numbers of one, two and three digits, with both ends of the byte range.
  const std::uint8_t png[] = {137, 80, 0, 255};
  const struct {
    Json json;
    const char* text;
  } cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {-3, "-3"},
      {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
      {0.5, "0.5"},
      {"a\"b\\c\n\u00e7", R"("a\"b\\c\nç")"},
      {Json::array({1, "x", Json::array({})}), R"([1,"x",[]])"},
      {Json::object({{"id", "0123456789abcdef"}, {"force", false}, {"n", Json::object({})}}),
       R"({"id":"0123456789abcdef","force":false,"n":{}})"},
      {Json::array_of(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
      {Json::bytes(png), "[137,80,0,255]"},
      {Json::bytes({}), "[]"},
      {Json::raw(R"({"already":1})"), R"({"already":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.json.text(), c.text);
    EXPECT_TRUE(json::parse(c.json.text()).ok()) << c.json.text();
  }
}

TEST(TempDir, MakesFilesFoldersAndLinksAndRemovesThemAll) {
  // Declared outside the block so the path outlives the TempDir and can be checked after its
  // destructor has run.
  std::filesystem::path kept;
  {
    TempDir t;
    kept = t.path();
    EXPECT_EQ(t.root(), kept.string());
    t.file("a/b/c.txt", "text");
    t.link("a/to-c", t.path("a/b/c.txt"));
    // Closed with mode 0 below, so an ordinary user can remove "inside" only if the destructor
    // reopens its parent first.
    t.dir("locked/inside");
    ::chmod(t.path("locked").c_str(), 0);
    EXPECT_EQ(read_text(t / "a/to-c"), "text");
    EXPECT_EQ(names_in(t / "a"), (std::vector<std::string>{"b", "to-c"}));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, BytesGoOutAndComeBackAsTheyAre) {
  TempDir t;
  // Values that text handling could change or cut short: NUL, line ends and 0x1a.
  const std::vector<std::uint8_t> bytes = {0, 255, '\n', '\r', 0x1a, 0};
  write_bytes(t / "b", bytes);
  EXPECT_EQ(read_bytes(t / "b"), bytes);
  EXPECT_EQ(read_text(t / "b"), std::string("\0\xff\n\r\x1a\0", 6));
  // Writing nothing over six bytes must leave an empty file, which shows that old content is
  // dropped.
  write_bytes(t / "b", std::vector<std::uint8_t>{});
  EXPECT_TRUE(read_bytes(t / "b").empty());
  EXPECT_TRUE(read_bytes(t / "missing").empty());
}

TEST(CommandOutput, GivesTheWholeStandardOutputOnly) {
  EXPECT_EQ(command_output("printf 'a: 1\\nb: 2\\n'; echo gone >&2"), "a: 1\nb: 2\n");
  // Longer than command_output's 4096-byte buffer: it arrives as 4096 + 4096 + 1808.
  const std::string long_line(10000, 'x');
  EXPECT_EQ(command_output("printf '%s' " + long_line), long_line);
  EXPECT_EQ(command_output("exit 3"), "");
}

TEST(Child, GivesBackWhatTheChildSaid) {
  Child ok([] { return std::string(); });
  Child said([] { return std::string("went wrong"); });
  EXPECT_EQ(ok.wait(), "");
  EXPECT_EQ(said.wait(), "went wrong");

  // A thread at work when the child is asked for (a store freeing a replaced
  // album, say) is left to finish first: the child would inherit the locks
  // it holds.
  std::atomic<bool> done = false;
  // The 100-character strings do not fit inside the string objects, so the thread keeps using the
  // allocator for 200 ms, well within the fork's 5 s wait.
  std::thread busy([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      std::vector<std::string> garbage(64, std::string(100, 'x'));
    }
    done = true;
  });
  // Gives the thread time to start; otherwise the fork could find nothing at work.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The child sees `done` as it stood at the fork, because its memory is a copy: a fork made too
  // early leaves it false there, and the text reports it.
  Child after([&] { return done ? std::string() : std::string("forked while the thread worked"); });
  EXPECT_EQ(after.wait(), "");
  busy.join();

  auto uid = run_unprivileged([] { return std::to_string(::geteuid()); });
  // Empty when the user could not be changed; there is then nothing to compare.
  if (uid) {
    EXPECT_NE(*uid, "0");
  }
}

}  // namespace
}  // namespace quorvel::test_support
