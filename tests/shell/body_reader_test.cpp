/*
 * Reads request bodies from GLib streams without blocking the main loop and checks the bytes, the
 * outcome and the error text. A helper starts each read and turns the main loop until the callback
 * delivers the result, so the tests can be written as if the read were synchronous. The streams
 * range from memory to a pipe and a FIFO fed slowly by a second thread, and the limits are tried
 * from both sides.
 */
#include "shell/body_reader.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"

namespace quorvel::shell {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
using Outcome = BodyOutcome;

// Runs the main loop until the read ends.
template <class Bytes>
BodyRead<Bytes> read_all(GInputStream* stream, std::optional<std::uint64_t> announced,
                         std::size_t limit) {
  // Empty means still reading; the callback fills it and so ends the loop. The callback may refer
  // to this local because the function does not return before it has been called.
  std::optional<BodyRead<Bytes>> out;
  read_body_async<Bytes>(stream, announced, limit, [&](BodyRead<Bytes> r) { out = std::move(r); });
  while (!out) g_main_context_iteration(nullptr, TRUE);
  return std::move(*out);
}

GInputStream* memory_stream(const std::string& bytes) {
  // The bytes are copied and the stream keeps its own reference to them, so the string may go away
  // and the local reference is dropped at once.
  GBytes* b = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  return s;
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // i * 7 alone repeats every 256 bytes, so i / 4096 is added to shift each 4096-byte block by
  // one: byte 0 is 0 and byte 4096 is 1. A lost or swapped block then shows.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 4096);
  return s;
}

TEST(BodyReader, ReadsWholeBodiesUpToTheLimit) {
  // The announced size never replaces the count of what arrives: 1000 announced with 10 sent is
  // read as 10 bytes, while 10 announced with 3 MiB sent still runs into the limit. Reaching the
  // limit exactly is allowed.
  const struct {
    const char* name;
    std::size_t size;
    std::optional<std::uint64_t> announced;
    std::size_t limit;
    Outcome outcome;
  } cases[] = {
      {"a small JSON body", 12, std::nullopt, kMiB, Outcome::Read},
      {"an empty body", 0, std::nullopt, kMiB, Outcome::Read},
      {"several chunks", 3 * kMiB + 5, std::nullopt, kMaxRequestBody, Outcome::Read},
      {"announced exactly", 3 * kMiB + 5, 3 * kMiB + 5, kMaxRequestBody, Outcome::Read},
      {"announced too long", 10, 1000, kMiB, Outcome::Read},
      {"exactly the limit", kMiB, std::nullopt, kMiB, Outcome::Read},
      {"one byte past the limit", kMiB + 1, std::nullopt, kMiB, Outcome::TooLarge},
      {"announced too short", 3 * kMiB, 10, kMiB, Outcome::TooLarge},
      {"announced past the limit", 10, kMiB + 1, kMiB, Outcome::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(c.size);
    GInputStream* stream = memory_stream(body);
    g_object_ref(stream);  // one reference for the reader, one to look at afterwards
    auto r = read_all<std::string>(stream, c.announced, c.limit);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == Outcome::Read) {
      EXPECT_TRUE(r.bytes == body);
      EXPECT_EQ(r.error, "");
    } else {
      // What was read before the limit was passed is dropped, so a caller never sees half a body.
      EXPECT_EQ(r.bytes, "");
      EXPECT_EQ(r.error, "o pedido passa do limite de 1 MiB");
    }
    // A body announced past the limit is not read at all.
    if (c.announced && *c.announced > c.limit) {
      // The body has 10 bytes, so any read would have moved the position away from 0.
      EXPECT_EQ(g_seekable_tell(G_SEEKABLE(stream)), 0);
    }
    g_object_unref(stream);
  }
}

TEST(BodyReader, RawBytesAndMissingBodies) {
  // The length of 11 keeps the two NUL bytes and the 0xff after them, which a C string would lose.
  const std::string raw("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  auto bytes = read_all<std::vector<std::uint8_t>>(memory_stream(raw), std::nullopt, kMiB);
  ASSERT_EQ(bytes.outcome, Outcome::Read);
  EXPECT_EQ(bytes.bytes, std::vector<std::uint8_t>(raw.begin(), raw.end()));

  // A request without a stream counts as an empty body, not as a failure.
  auto none = read_all<std::string>(nullptr, std::nullopt, kMiB);
  EXPECT_EQ(none.outcome, Outcome::Read);
  EXPECT_EQ(none.bytes, "");
}

TEST(BodyReader, TheLimitOfTheBridgeIsFarAboveAnyRealCall) {
  EXPECT_EQ(kMaxRequestBody, 256 * kMiB);
  EXPECT_EQ(body_too_large_text(kMaxRequestBody), "o pedido passa do limite de 256 MiB");
}

TEST(BodyReader, AFailedReadIsReported) {
  // Reading a descriptor open for writing only fails with EBADF.
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto r = read_all<std::string>(g_unix_input_stream_new(fd, TRUE), std::nullopt, kMiB);
  EXPECT_EQ(r.outcome, Outcome::Failed);
  // Searching backwards from position 0 can match only there, so this tests the prefix. What
  // follows is the system's error text and is left open.
  EXPECT_EQ(r.error.rfind("falha ao ler o pedido: ", 0), 0u) << r.error;
}

// A body that arrives slowly: the main loop keeps running while it is read,
// from a stream read on a worker thread (a FIFO opened as a file) and from a
// polled one (a pipe).
TEST(BodyReader, TheMainLoopRunsWhileASlowBodyIsRead) {
  const std::string piece = pattern(64 * 1024);
  constexpr int kPieces = 6;
  const test_support::TempDir dir;
  const std::string fifo = dir.path("body");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  for (bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "pipe" : "FIFO file");
    int pipe_fds[2] = {-1, -1};
    if (polled) {
      ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    }
    // The FIFO has to be opened on this thread: opening either end waits for the other, and the
    // main thread opens the reading end below. Closing the descriptor at the end is what tells the
    // reader that the body is complete.
    std::thread writer([&] {
      int fd = polled ? pipe_fds[1] : ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      for (int i = 0; i < kPieces; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::size_t off = 0;
        while (off < piece.size()) {
          // A write may take only part of the piece, so the loop goes on from the offset reached.
          ssize_t n = ::write(fd, piece.data() + off, piece.size() - off);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
      }
      ::close(fd);
    });
    GInputStream* stream;
    if (polled) {
      stream = g_unix_input_stream_new(pipe_fds[0], TRUE);
    } else {
      GFile* file = g_file_new_for_path(fifo.c_str());
      stream = G_INPUT_STREAM(g_file_read(file, nullptr, nullptr));
      g_object_unref(file);
    }
    ASSERT_NE(stream, nullptr);
    int ticks = 0;
    // The timer fires only when the main loop gets to run, so its ticks measure whether the read
    // holds the loop up.
    guint timer = g_timeout_add(
        5,
        +[](gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    auto r = read_all<std::string>(stream, std::nullopt, kMaxRequestBody);
    // The timer writes to a local of this round and would repeat forever, so it is removed before
    // that local goes away.
    g_source_remove(timer);
    // Joined ahead of the assertions below, because leaving the scope with a running thread would
    // end the whole program.
    writer.join();
    ASSERT_EQ(r.outcome, Outcome::Read);
    EXPECT_EQ(r.bytes.size(), piece.size() * kPieces);
    // About 240 ms of writing: the timer went on firing meanwhile.
    EXPECT_GE(ticks, 10);
  }
}

}  // namespace
}  // namespace quorvel::shell
