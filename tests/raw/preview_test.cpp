#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "raw/preview.hpp"

namespace quorvel::raw {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// Entropy-coded data with stuffed zeros, fill bytes and restart markers.
const Bytes kEntropy{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78,
                     0xFF, 0xD7, 0x9A, 0xFF, 0xD3, 0xBC, 0xFF, 0xFF, 0xD5, 0xDE};

// A complete stream of exactly `length` bytes: SOI, padding segments, a
// frame header of the given type (0 for none), a scan, EOI.
Bytes stream(std::size_t length, std::uint8_t frame = 0xC0, const Bytes& app1 = {}) {
  Bytes head{0xFF, 0xD8};
  if (!app1.empty()) {
    const std::size_t len = app1.size() + 2;
    append(head, {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)});
    append(head, app1);
  }
  Bytes tail;
  if (frame)
    append(tail, {0xFF, frame, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00});
  append(tail, {0xFF, 0xC4, 0x00, 0x03, 0x00});  // a table segment
  append(tail, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  append(tail, kEntropy);
  append(tail, {0xFF, 0xD9});
  std::size_t extra = length - head.size() - tail.size();
  while (extra > 0) {
    std::size_t seg = std::min<std::size_t>(extra, 65537);
    if (extra - seg > 0 && extra - seg < 4) seg -= 4;
    const std::size_t len = seg - 2;
    append(head, {0xFF, 0xEE, std::uint8_t(len >> 8), std::uint8_t(len)});
    head.insert(head.end(), seg - 4, 0xD8);  // payload bytes never read as markers
    extra -= seg;
  }
  append(head, tail);
  return head;
}

// Non-JPEG filler.
Bytes filler(std::size_t n, std::uint8_t v = 0x42) {
  return Bytes(n, v);
}

struct Layout {
  Bytes bytes;
  std::vector<std::size_t> offsets;  // of each piece added with add()
  Layout& add(const Bytes& piece) {
    offsets.push_back(bytes.size());
    append(bytes, piece);
    return *this;
  }
};

TEST(Preview, ChoosesTheLongestCompleteStreamOfAtLeast32KiB) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    std::optional<std::size_t> piece;  // index into pieces of the expected stream
    std::size_t length;
  };
  const Case cases[] = {
      {"too short", {filler(100), stream(20000), filler(50)}, std::nullopt, 0},
      {"one byte short", {filler(100), stream(32767)}, std::nullopt, 0},
      {"exactly 32 KiB", {filler(100), stream(32768), filler(9)}, 1, 32768},
      {"longest wins", {stream(40000), filler(3), stream(50000), stream(45000)}, 2, 50000},
      {"equal: the first", {filler(7), stream(40000), filler(3), stream(40000)}, 1, 40000},
      {"no frame header", {filler(10), stream(33000, 0)}, 1, 33000},
      {"progressive", {filler(10), stream(33000, 0xC2)}, 1, 33000},
      {"lossless is sensor data", {stream(90000, 0xC3), filler(5), stream(40000)}, 2, 40000},
      {"lossless alone", {filler(1), stream(90000, 0xC3)}, std::nullopt, 0},
      {"JPEG-LS", {stream(90000, 0xF7), stream(33000, 0xC1)}, 1, 33000},
      {"differential lossless", {stream(90000, 0xC7)}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Layout l;
    for (const Bytes& p : c.pieces) l.add(p);
    const auto r = largest_embedded_jpeg(l.bytes);
    if (!c.piece) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, (Range{l.offsets[*c.piece], c.length})) << c.name;
  }
}

TEST(Preview, ANestedThumbnailNeitherEndsNorCompetesWithThePreview) {
  // The thumbnail sits in the preview's APP1 segment with its own SOI/EOI.
  const Bytes thumb = stream(5000);
  Layout l;
  l.add(filler(33)).add(stream(40000, 0xC0, thumb));
  const auto r = largest_embedded_jpeg(l.bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Range{33, 40000}));
  struct Seen {
    std::vector<Range> ranges;
  } seen;
  for_each_embedded_jpeg(
      l.bytes, [](Range r, void* s) { static_cast<Seen*>(s)->ranges.push_back(r); }, &seen);
  EXPECT_EQ(seen.ranges, (std::vector<Range>{{33, 40000}}));
}

TEST(Preview, BrokenCandidatesAreRejectedAndTheScanLooksInsideThem) {
  const Bytes inner = stream(40000);
  // Each broken candidate's first segment covers the inner stream.
  auto covering = [&](Bytes start, std::size_t len_field) {
    Bytes b = std::move(start);
    append(b, {std::uint8_t(len_field >> 8), std::uint8_t(len_field)});
    return b;
  };
  const struct {
    const char* name;
    Bytes prefix;
    Bytes suffix;
  } cases[] = {
      {"length 0", covering({0xFF, 0xD8, 0xFF, 0xE0}, 0), {}},
      {"length 1", covering({0xFF, 0xD8, 0xFF, 0xE0}, 1), {}},
      {"not a marker", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0x12, 0x34}, {}},
      // A long segment that swallows the inner stream, then no end marker.
      {"no end", covering({0xFF, 0xD8, 0xFF, 0xE1}, 60000), filler(30000, 0x00)},
      {"cut in a scan", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11}, {}},
  };
  for (const auto& c : cases) {
    Layout l;
    l.add(c.prefix).add(inner).add(c.suffix);
    const auto r = largest_embedded_jpeg(l.bytes);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, (Range{l.offsets[1], 40000})) << c.name;
  }
  EXPECT_FALSE(largest_embedded_jpeg(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(largest_embedded_jpeg(Bytes{}));
}

TEST(Preview, EntropyDataWithStuffingFillAndRestartsDoesNotEndTheScan) {
  // stream() puts kEntropy in every scan; its length must come out whole.
  Layout l;
  l.add(stream(33000));
  EXPECT_EQ(largest_embedded_jpeg(l.bytes), (Range{0, 33000}));
}

// The scan as first written: every candidate walked from scratch.
std::optional<std::size_t> naive_walk(const Bytes& b, std::size_t p) {
  const std::size_t n = b.size();
  std::size_t q = p + 2;
  bool sof = false;
  for (;;) {
    if (q >= n || b[q] != 0xFF || q + 1 >= n) return std::nullopt;
    const std::uint8_t m = b[q + 1];
    if (m == 0xFF) {
      q += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      q += 2;
      continue;
    }
    if (m == 0xD9) return q + 2;
    if (q + 3 >= n) return std::nullopt;
    const std::size_t len = std::size_t(b[q + 2]) << 8 | b[q + 3];
    if (len < 2) return std::nullopt;
    const bool frame = (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xF7;
    if (!sof && frame) {
      if (m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF || m == 0xF7) return std::nullopt;
      sof = true;
    }
    std::size_t next = q + 2 + len;
    if (m == 0xDA) {
      std::size_t i = next;
      for (;;) {
        if (i + 1 >= n) return std::nullopt;
        if (b[i] != 0xFF) {
          ++i;
        } else if (b[i + 1] == 0x00 || (b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)) {
          i += 2;
        } else if (b[i + 1] == 0xFF) {
          i += 1;
        } else {
          break;
        }
      }
      next = i;
    }
    q = next;
  }
}

std::vector<Range> naive_all(const Bytes& b) {
  std::vector<Range> out;
  std::size_t p = 0;
  while (p + 3 <= b.size()) {
    if (b[p] == 0xFF && b[p + 1] == 0xD8 && b[p + 2] == 0xFF) {
      if (auto end = naive_walk(b, p)) {
        out.push_back({p, *end - p});
        p = *end;
        continue;
      }
    }
    ++p;
  }
  return out;
}

TEST(Preview, RememberedRejectionsNeverChangeTheAnswer) {
  // Random files made of marker-rich fragments, compared with the scan that
  // walks every candidate from scratch.
  const Bytes fragments[] = {
      {0xFF, 0xD8, 0xFF},
      {0xFF, 0xD9},
      {0xFF, 0xDA, 0x00, 0x02},
      {0xFF, 0xDA, 0x00, 0x05},
      {0xFF, 0xC0, 0x00, 0x04},
      {0xFF, 0xC3, 0x00, 0x02},
      {0xFF, 0xFE, 0x00, 0x05},
      {0xFF, 0x00},
      {0xFF, 0xD3},
      {0xFF, 0x01},
      {0xFF, 0xFF},
      {0x00},
      {0x12, 0x34},
      {0xFF, 0xE1, 0x00, 0x09},
      {0xFF, 0xC2, 0x00, 0x03},
      {0xFF, 0xF7, 0x00, 0x02},
  };
  std::uint32_t seed = 99;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 3000; ++round) {
    Bytes b;
    const std::size_t pieces = 1 + next() % 60;
    for (std::size_t i = 0; i < pieces; ++i) append(b, fragments[next() % std::size(fragments)]);
    std::vector<Range> ours;
    for_each_embedded_jpeg(
        b, [](Range r, void* v) { static_cast<std::vector<Range>*>(v)->push_back(r); }, &ours);
    ASSERT_EQ(ours, naive_all(b)) << "round " << round;
  }
}

TEST(Preview, HostileFilesCostWorkLinearInTheirSize) {
  // 1: every comment segment holds a new candidate whose walk runs into the
  // next segment, and so along the whole chain, which never ends.
  Bytes chain;
  for (int i = 0; i < 150000; ++i) append(chain, {0xFF, 0xFE, 0x00, 0x05, 0xFF, 0xD8, 0xFF});
  // 2: candidates whose scans start at different places of one long run of
  // entropy-coded data without an end.
  Bytes scans;
  for (int i = 0; i < 20000; ++i) {
    append(scans, {0xFF, 0xFE, 0x00, 0x0B, 0xFF, 0xD8, 0xFF, 0xDA, 0x00});
    scans.push_back(std::uint8_t(2 + (i % 200)));
    append(scans, {0xFF, 0xDA, 0x00, 0x02, 0x00});
  }
  scans.resize(scans.size() + 400000, 0x11);
  // 3: a long run of fill bytes after many starts.
  Bytes fill;
  for (int i = 0; i < 50000; ++i) append(fill, {0xFF, 0xD8});
  fill.resize(fill.size() + 500000, 0xFF);
  for (const Bytes* b : {&chain, &scans, &fill}) {
    ScanStats stats;
    EXPECT_FALSE(largest_embedded_jpeg(*b, &stats));
    EXPECT_LE(stats.steps, 4 * b->size()) << b->size();
  }
}

}  // namespace
}  // namespace quorvel::raw
