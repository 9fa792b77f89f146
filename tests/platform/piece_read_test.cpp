/*
 * Reads files through read_in_pieces and compares count, error and bytes with what was written.
 * The caller supplies the runner that carries out the numbered jobs, so the same cases run once in
 * reverse order and once on threads, showing that the result does not hang on the order of the
 * pieces.
 */
#include "platform/piece_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace quorvel::platform {
namespace {

using test_support::TempDir;

constexpr std::size_t kMB = std::size_t{1} << 20;

// Bytes that tell every offset from its neighbours' (no piece can land at a
// wrong place unnoticed).
std::string numbered(std::size_t size) {
  std::string s(size, '\0');
  // The i / 251 term breaks the period of 256 that i * 7 alone would have: offset 256 gives 1 and
  // offset 4 MiB gives 70, where offset 0 gives 0.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// The pieces one after another, the last first.
void backwards(std::size_t n, const std::function<void(std::size_t)>& job) {
  // The test comes before the decrement, so n = 3 runs 2, 1, 0 and n = 0 runs nothing, without the
  // unsigned index wrapping.
  for (std::size_t i = n; i-- > 0;) job(i);
}

// `job` is shared by reference and `i` copied, as the loop changes it. Joining all threads before
// returning keeps `job` alive and the pieces finished.
void on_threads(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> all;
  for (std::size_t i = 0; i < n; ++i) all.emplace_back([&job, i] { job(i); });
  for (auto& t : all) t.join();
}

TEST(ReadInPieces, ReadsTheFileWholeOrUpToWhereItEnds) {
  TempDir t;
  const struct {
    const char* what;
    std::size_t file;  // the file's size
    std::size_t asked;
  } cases[] = {
      {"empty", 0, 0},
      {"small", 1000, 1000},
      {"one piece", 4 * kMB - 1, 4 * kMB - 1},
      {"two pieces", 9 * kMB + 3, 9 * kMB + 3},
      {"the most pieces", 17 * kMB + 5, 17 * kMB + 5},
      {"less than the file", 9 * kMB, 8 * kMB + 1},
      {"a small file that shrank", 10, 1000},
      {"shrank into the first piece", 3 * kMB, 12 * kMB},
      {"shrank into the last piece", 11 * kMB + 17, 12 * kMB},
  };
  for (const auto& runner : {RunPieces(backwards), RunPieces(on_threads)}) {
    for (const auto& c : cases) {
      const std::string bytes = numbered(c.file);
      const std::string path = t.file("f.bin", bytes);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // The spare byte keeps the buffer from being empty when nothing is asked.
      std::unique_ptr<char[]> data(new char[c.asked + 1]);
      const PieceRead r = read_in_pieces(fd, data.get(), c.asked, runner);
      ::close(fd);
      EXPECT_EQ(r.error, 0) << c.what;
      // A file that ends early is no error: 10 bytes with 1000 asked give a count of 10.
      const std::size_t expected = std::min(c.file, c.asked);
      ASSERT_EQ(r.count, expected) << c.what;
      // Compared inside EXPECT_TRUE so that a failure does not print megabytes.
      EXPECT_TRUE(std::string(data.get(), r.count) == bytes.substr(0, expected)) << c.what;
    }
  }
}

TEST(ReadInPieces, SaysWhyAReadFails) {
  for (const std::size_t size : {std::size_t{100}, 16 * kMB}) {
    std::unique_ptr<char[]> data(new char[size]);
    EXPECT_EQ(read_in_pieces(-1, data.get(), size, backwards).error, EBADF) << size;
  }
  TempDir t;
  // A directory can be opened for reading, but read on it fails with EISDIR.
  const int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  char data[16];
  EXPECT_EQ(read_in_pieces(dir, data, sizeof data, backwards).error, EISDIR);
  ::close(dir);
}

}  // namespace
}  // namespace quorvel::platform
