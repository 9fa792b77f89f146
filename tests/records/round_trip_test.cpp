/*
 * Checks that albums, photos and presets written as JSON read back equal, and that writing them
 * again gives the same bytes. A seeded generator fills the records; a typical test writes them,
 * reads the text and compares. Reading or writing in pieces on several threads, and reusing the
 * text of an earlier writing, are held against a plain single pass, which serves as the reference.
 * Further tests fix the edges: NUL bytes, floats without a JSON form, bitwise comparison and the
 * nesting limit. The generator's state moves on with each draw, so the order of calls is part of
 * the test data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "records/records.hpp"

namespace quorvel {
namespace {

// Generated records: every optional present or absent, floats from random
// bit patterns, texts with escapes, NUL bytes and characters beyond ASCII.
class Gen {
 public:
  // The seed alone decides the sequence of draws, so a failure reported with its seed can be
  // repeated by making the same calls in the same order.
  explicit Gen(unsigned seed) : rng_(seed) {}

  bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
  template <typename T>
  T integer() {
    // Draws in 64 bits because the standard distribution is not defined for 8-bit types, then
    // narrows. Halving both ends keeps the result inside T: an int8_t falls in -64..63, a uint8_t
    // in 0..127.
    return static_cast<T>(std::uniform_int_distribution<std::int64_t>(
        std::numeric_limits<T>::min() / 2, std::numeric_limits<T>::max() / 2)(rng_));
  }
  std::uint64_t u64() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  // Redraws until the bit pattern is a finite number. Infinities and NaN fill 1 in 256 of the
  // patterns and cannot survive a round trip; negative zero and subnormal values do get through.
  float f32() {
    for (;;) {
      std::uint32_t b = std::uniform_int_distribution<std::uint32_t>()(rng_);
      float f;
      std::memcpy(&f, &b, sizeof f);
      if (std::isfinite(f)) return f;
    }
  }
  std::string text() {
    // Quotes, backslashes and control characters need escaping in JSON, while the longer byte
    // sequences are UTF-8 characters of two, three and four bytes. Every piece is valid UTF-8, so
    // joining them in any order stays valid.
    static const char* pieces[] = {"a",
                                   "Z",
                                   "/",
                                   " ",
                                   "\"",
                                   "\\",
                                   "\t",
                                   "\n",
                                   "\x1b",
                                   "\x7f",
                                   "\xc3\xa9",
                                   "\xe2\x82\xac",
                                   "\xf0\x9f\x98\x80",
                                   "img_0001.CR2",
                                   ""};
    std::string s;
    int n = std::uniform_int_distribution<int>(0, 6)(rng_);
    // The upper bound 14 is the index of the last piece; it has to move when the table grows or
    // shrinks.
    for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<int>(0, 14)(rng_)];
    // One text in four ends in a NUL byte and an x. The explicit length 2 is needed because a
    // plain C string would stop at the NUL.
    if (coin() && coin()) s += std::string("\0x", 2);
    return s;
  }
  // Calls make only when the coin says present, so an absent value uses up one draw and nothing
  // more.
  template <typename T, typename F>
  std::optional<T> maybe(F make) {
    if (coin()) return make();
    return std::nullopt;
  }
  std::vector<float> floats(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& f : v) f = f32();
    return v;
  }
  // Values in braces are evaluated from left to right, unlike function arguments, so the fields
  // get their draws in a fixed order. Landmarks are either 136 values or an empty list.
  Face face() {
    Face f{f32(), f32(), f32(), f32(), f32(), f32(), f32(), f32(), floats(128), {}};
    if (coin()) f.landmarks = floats(136);
    return f;
  }
  Edit edit() {
    Edit e;
    // Lists the plain float fields by address so that one loop can fill them, about half with
    // zero. A float added to Edit keeps its default in these tests until it is listed here.
    float* sliders[] = {&e.exposure, &e.contrast, &e.highlights, &e.shadows,  &e.whites,
                        &e.blacks,   &e.temp,     &e.tint,       &e.vibrance, &e.saturation,
                        &e.clarity,  &e.vignette, &e.skin,       &e.eyeBags,  &e.teeth,
                        &e.eyes,     &e.angle};
    for (float* s : sliders) *s = coin() ? f32() : 0.0f;
    e.grayscale = coin();
    e.auto_ = coin();
    e.aspect = maybe<float>([&] { return f32(); });
    e.preset = maybe<std::string>([&] { return text(); });
    return e;
  }
  Photo photo() {
    Photo p;
    p.id = text();
    p.name = text();
    p.relPath = text();
    p.path = text();
    p.ext = text();
    p.isRaw = coin();
    p.pairPath = maybe<std::string>([&] { return text(); });
    p.size = u64();
    p.mtime = integer<std::int64_t>();
    p.width = integer<std::uint32_t>();
    p.height = integer<std::uint32_t>();
    p.capturedAt = maybe<std::int64_t>([&] { return integer<std::int64_t>(); });
    // The outer coin and the inner ones are independent, so exif can be present with every field
    // inside it absent, which must not read back as a missing exif.
    p.exif = maybe<ExifInfo>([&] {
      return ExifInfo{maybe<std::string>([&] { return text(); }),
                      maybe<std::string>([&] { return text(); }),
                      maybe<std::uint32_t>([&] { return integer<std::uint32_t>(); }),
                      maybe<float>([&] { return f32(); }),
                      maybe<std::string>([&] { return text(); }),
                      maybe<float>([&] { return f32(); })};
    });
    p.thumb = maybe<std::string>([&] { return text(); });
    p.preview = maybe<std::string>([&] { return text(); });
    p.metrics =
        maybe<Metrics>([&] { return Metrics{f32(), f32(), f32(), f32(), f32(), f32(), text()}; });
    // With n = 0 the list is present but empty, a state that has to stay distinct from an absent
    // list.
    p.faces = maybe<std::vector<Face>>([&] {
      std::vector<Face> v;
      int n = std::uniform_int_distribution<int>(0, 3)(rng_);
      for (int i = 0; i < n; ++i) v.push_back(face());
      return v;
    });
    p.user = UserMark{maybe<std::uint8_t>([&] { return integer<std::uint8_t>(); }),
                      maybe<std::int8_t>([&] { return integer<std::int8_t>(); }),
                      maybe<std::string>([&] { return text(); })};
    p.edit = maybe<Edit>([&] { return edit(); });
    p.editedThumb = maybe<std::string>([&] { return text(); });
    p.mask = maybe<std::string>([&] { return text(); });
    p.error = maybe<std::string>([&] { return text(); });
    return p;
  }
  json::Value value(int depth) {
    // Below depth 3 only the scalar cases 0 to 4 can be drawn, which ends the recursion.
    // Containers can therefore sit at depths 0 to 3, with at most 3^4 = 81 scalars under them.
    switch (std::uniform_int_distribution<int>(0, depth > 3 ? 4 : 6)(rng_)) {
      case 0:
        return json::Value();
      case 1:
        return json::Value(coin());
      case 2:
        // The signed branch is negative for every draw: the halved integer lies in
        // -536870912..536870911, so the result runs from -1610612736 to -536870913. It fits an int
        // and never holds a number the unsigned form could hold.
        return coin() ? json::Value::u64(u64())
                      : json::Value::i64(-1 - integer<std::int32_t>() / 2 - (1 << 30));
      case 3:
        // Multiplying by 1.5 can need one more bit than a float has, so some of these values come
        // back equal only if the full double is written.
        return json::Value::f64(static_cast<double>(f32()) * 1.5);
      case 4:
        return json::Value(text());
      case 5: {
        json::Array a;
        for (int i = 0; i < 3; ++i) a.push_back(value(depth + 1));
        return json::Value(std::move(a));
      }
      default: {
        json::Object o;
        // The right side is evaluated first, so the value is drawn before its key. Equal keys name
        // the same member, which can leave fewer than three.
        for (int i = 0; i < 3; ++i) o[text()] = value(depth + 1);
        return json::Value(std::move(o));
      }
    }
  }
  Album album(int photos) {
    Album a;
    a.summary = AlbumSummary{text(),
                             text(),
                             text(),
                             u64(),
                             integer<std::int64_t>(),
                             integer<std::int64_t>(),
                             maybe<std::int64_t>([&] { return integer<std::int64_t>(); }),
                             maybe<std::uint64_t>([&] { return u64(); }),
                             maybe<std::string>([&] { return text(); })};
    for (int i = 0; i < photos; ++i) a.photos.push_back(photo());
    // A null `cull` reads back as absent.
    if (json::Value c = value(0); !c.is_null()) a.cull = std::move(c);
    return a;
  }

 private:
  // Shared by all the draws above. An extra draw in one method changes every record generated
  // after it, and with it the data of the tests.
  std::mt19937_64 rng_;
};

TEST(RoundTrip, GeneratedAlbumsWriteReadWriteToTheSameBytes) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Gen gen(seed);
    // The remainder gives 0 to 6 photos, so seeds 7, 14, 21, 28 and 35 cover the album without
    // photos.
    Album album = gen.album(static_cast<int>(seed % 7));
    std::string once = album.to_json_text();
    auto back = Album::from_json_text(once);
    ASSERT_TRUE(back.ok()) << "seed " << seed << ": " << back.failure().message;
    EXPECT_EQ(back->summary, album.summary) << "seed " << seed;
    EXPECT_EQ(back->photos, album.photos) << "seed " << seed;
    EXPECT_EQ(back->cull, album.cull) << "seed " << seed;
    EXPECT_EQ(back->to_json_text(), once) << "seed " << seed;
    // Reads the summary straight from the text of the whole album, so the summary reader has to
    // pass over the photos and cull and still find the same fields.
    auto summary = AlbumSummary::from_json_text(once);
    ASSERT_TRUE(summary.ok()) << summary.failure().message;
    EXPECT_EQ(*summary, album.summary);
  }
}

// Runs the jobs on threads of their own, the last first.
void side_by_side(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> threads;
  // Testing k before lowering it lets the unsigned counter run from n - 1 down to 0 without
  // wrapping, and starts nothing for n = 0. The index is copied into the thread, since k changes
  // while the threads run.
  for (std::size_t k = n; k-- > 0;) threads.emplace_back([&job, k] { job(k); });
  // Returning only after every join keeps the borrowed job alive for the threads and lets the
  // caller use their results at once.
  for (std::thread& t : threads) t.join();
}

TEST(RoundTrip, ALongListOfPhotosReadInPiecesReadsAsAWhole) {
  // A list of photos of a megabyte or more is read in pieces, each from a
  // photo's start as the writer puts it (`},{"id":"`). The same bytes can
  // stand inside a photo or past the list, and any piece can hold an error:
  // the album, or the error text and its place, must be the reading's own.
  Gen gen(11);
  Album album = gen.album(0);
  for (int i = 0; i < 500; ++i) album.photos.push_back(gen.photo());
  const std::string whole = album.to_json_text();
  // 5 << 18 is 1310720 bytes, safely past the megabyte from which a list is read in pieces. A
  // smaller text would leave the divided path untried.
  ASSERT_GT(whole.size(), std::size_t{5} << 18);
  // The searched text is 10 characters long, so this is the index just after the opening bracket,
  // where the first photo starts.
  const std::size_t list = whole.find("\"photos\":[") + 10;
  // Index of the list's closing bracket itself; the cases below cut or insert right before it.
  const std::size_t list_end = whole.rfind("],\"cull\":");
  const auto replace_all = [](std::string t, const std::string& from, const std::string& to,
                              std::size_t every = 1) {
    std::size_t n = 0;
    // Goes on behind the inserted text, because some replacements contain the searched text
    // themselves and would otherwise be replaced again without end.
    for (std::size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size())) {
      // Picks the matches numbered 0, every, 2 * every and so on: with 3, the first, fourth and
      // seventh are replaced.
      if (n++ % every == 0) t.replace(at, from.size(), to);
    }
    return t;
  };
  // Inside a photo, three levels are already open: the album, the list and the photo. 124 more
  // make 127, the deepest that is accepted, and 125 make 128, one too many.
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  std::string starts;  // photos' starts as a long list of other objects
  // Each round adds 14 bytes, 2.8 million in total, so the part after the list is itself longer
  // than a megabyte. The trailing comma is why the cases close it with a final 0.
  for (int i = 0; i < 200000; ++i) starts += "{},{\"id\":\"y\"},";
  std::string middle_photo = whole;  // a photo near the middle loses a required key
  // Erases just the comma before the first isRaw key in the second half, so two members stand side
  // by side without a separator.
  middle_photo.erase(middle_photo.find(",\"isRaw\":", whole.size() / 2), 1);
  std::string last_photo = whole;
  // Inserts before the last photo's closing brace, which sits one character ahead of list_end, and
  // so gives that photo a second size member.
  last_photo.insert(list_end - 1, ",\"size\":1");
  // Only texts are listed, without an expected result, since the single reading decides whether
  // each is valid. The case with the short list cuts right after the first photo's brace, leaving
  // one photo in front of a very long cull.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"as the writer puts it", whole},
      {"a photo's start inside every third photo",
       replace_all(whole, "},{\"id\":\"", "},{\"id\":\"x\",\"more\":[{},{\"id\":\"y\"}],\"id\":\"", 3)},
      {"a photo's start inside every photo",
       replace_all(whole, ",\"relPath\":", ",\"more\":[{},{\"id\":\"y\"}],\"relPath\":")},
      {"photos' starts past the list",
       whole.substr(0, list_end) + "],\"cull\":[" + starts + "0]}"},
      {"a short list, a long cull",
       whole.substr(0, whole.find("},{\"id\":\"", list) + 1) + "],\"cull\":[" + starts +
           "0]}"},
      {"spaces between the photos", replace_all(whole, "},{\"id\":\"", "} , {\"id\":\"")},
      {"an error in a photo near the middle", middle_photo},
      {"an error in the last photo", last_photo},
      {"a comma after the last photo", whole.substr(0, list_end) + "," + whole.substr(list_end)},
      {"the list never closed", whole.substr(0, list_end)},
      {"the nesting budget spent in a photo",
       replace_all(whole, ",\"relPath\":", ",\"more\":" + nested(124) + ",\"relPath\":", 97)},
      {"the nesting budget spent in a photo, one more",
       replace_all(whole, ",\"relPath\":", ",\"more\":" + nested(125) + ",\"relPath\":", 97)},
  };
  for (const auto& c : cases) {
    auto pieces = Album::from_json_text(c.text, side_by_side);
    auto one = Album::from_json_text(c.text);
    // The message is built only when the two results disagree. Exactly one of them then holds a
    // failure, and the condition picks that one.
    ASSERT_EQ(pieces.ok(), one.ok()) << c.what << ": "
                                     << (one ? pieces.failure() : one.failure()).message;
    if (one) {
      EXPECT_EQ(pieces->summary, one->summary) << c.what;
      EXPECT_EQ(pieces->photos, one->photos) << c.what;
      EXPECT_EQ(pieces->cull, one->cull) << c.what;
    } else {
      EXPECT_EQ(pieces.failure().message, one.failure().message) << c.what;
    }
  }
  // Stays 0 unless the reader hands out work. Without this check the comparisons above would also
  // pass if the reader ignored the runner and read in a single pass.
  std::size_t jobs = 0;
  auto read = Album::from_json_text(whole, [&](std::size_t n, const auto& job) {
    jobs = n;
    side_by_side(n, job);
  });
  EXPECT_GT(jobs, 1u);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->photos, album.photos);
  EXPECT_EQ(read->to_json_text(), whole);
}

TEST(RoundTrip, ALongAlbumWrittenInPiecesIsTheWholeWriting) {
  // The text and where each photo lies in it, for albums just below, at and
  // well past the size written in pieces, and one of a piece's size plus one.
  Gen gen(12);
  Album album = gen.album(0);
  // The sizes have to rise, because photos are only appended: the album of 512 is the one of 511
  // with one more photo.
  for (const std::size_t n : {511, 512, 641, 1500}) {
    while (album.photos.size() < n) album.photos.push_back(gen.photo());
    std::string whole, pieces;
    std::vector<TextSpan> whole_spans, piece_spans;
    std::vector<std::size_t> whole_written, piece_written;
    // An empty WrittenAlbum offers nothing to reuse, so both calls have to write every photo.
    // Comparing the spans as well catches offsets that count from the start of a piece and not of
    // the text.
    album.to_json_text(whole, whole_spans, whole_written, WrittenAlbum{});
    album.to_json_text(pieces, piece_spans, piece_written, WrittenAlbum{}, side_by_side);
    EXPECT_EQ(pieces, whole) << n;
    EXPECT_EQ(pieces, album.to_json_text()) << n;
    EXPECT_EQ(piece_spans, whole_spans) << n;
    EXPECT_EQ(piece_written, whole_written) << n;
  }
}

TEST(RoundTrip, AnAlbumWrittenFromItsTextBeforeIsWhatAWholeWritingGives) {
  // Each change is made on the album written first; the texts of the
  // photos that are the same to the bit come from the first text.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Gen gen(7);
  Album first = gen.album(0);
  for (int i = 0; i < 4; ++i) {
    Photo p = gen.photo();
    // The known values give the cases firm ground. With an empty mark, taking the mark away
    // changes nothing and a rating lengthens the text; with one face, the cases can reach into the
    // list.
    p.user = UserMark{};
    p.faces = std::vector<Face>{gen.face()};
    (*p.faces)[0].x = 0.0f;
    p.metrics = Metrics{};
    // NaN is not equal to itself, so a comparison by value would see a change here on every
    // writing. Only a comparison of the bits lets the old text be reused.
    p.metrics->sharpness = nan;
    first.photos.push_back(std::move(p));
  }
  std::string first_text;
  std::vector<TextSpan> first_spans;
  std::vector<std::size_t> written;
  first.to_json_text(first_text, first_spans, written, WrittenAlbum{});
  ASSERT_EQ(first_text, first.to_json_text());
  ASSERT_EQ(written, (std::vector<std::size_t>{0, 1, 2, 3})) << "nothing written before";

  using Indices = std::vector<std::size_t>;
  // The expected indices count in the changed album, and photos are matched by position. One added
  // in front shifts the others, so 0 to 4 are all written, while one added at the end costs only
  // index 4. Removing photos writes none.
  const struct {
    const char* what;
    std::function<void(Album&)> change;
    Indices written;
  } cases[] = {
      {"nothing", [](Album&) {}, {}},
      {"the summary and cull",
       [](Album& a) {
         a.summary.name += "x";
         a.cull = json::Value("c");
       },
       {}},
      {"a mark that makes the text longer", [](Album& a) { a.photos[1].user.rating = 5; }, {1}},
      {"a mark taken away, and the last photo's faces",
       [](Album& a) {
         a.photos[0].user = UserMark{};
         a.photos[3].faces->clear();
       },
       {3}},
      {"0.0 made -0.0", [](Album& a) { (*a.photos[2].faces)[0].x = -0.0f; }, {2}},
      {"the same NaN again", [nan](Album& a) { a.photos[2].metrics->sharpness = nan; }, {}},
      {"a name that is not UTF-8", [](Album& a) { a.photos[0].name = "a\xff"; }, {0}},
      {"a photo added in front",
       [&](Album& a) { a.photos.insert(a.photos.begin(), gen.photo()); },
       {0, 1, 2, 3, 4}},
      {"a photo added at the end", [&](Album& a) { a.photos.push_back(gen.photo()); }, {4}},
      {"the last photo taken away", [](Album& a) { a.photos.pop_back(); }, {}},
      {"every photo taken away", [](Album& a) { a.photos.clear(); }, {}},
  };
  for (const auto& c : cases) {
    Album changed = first;
    c.change(changed);
    // The writer appends, so the spans must count from the start of the string. A photo reused
    // from first_text, where the album began at 0, lies at least 4 characters further on here.
    std::string text = "kept";
    std::vector<TextSpan> spans;
    // The earlier text, photos and spans belong together and must describe the same writing. The
    // index list still holds the previous result, so the call has to replace its content.
    changed.to_json_text(text, spans, written,
                         WrittenAlbum{first_text, &first.photos, &first_spans});
    ASSERT_EQ(text, "kept" + changed.to_json_text()) << c.what << ": appended";
    EXPECT_EQ(written, c.written) << c.what;
    // Stops the case on a mismatch, since the loop uses the span's index to reach into the photos.
    ASSERT_EQ(spans.size(), changed.photos.size()) << c.what;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::string own;
      changed.photos[i].to_json_text(own);
      EXPECT_EQ(text.substr(spans[i].begin, spans[i].end - spans[i].begin), own)
          << c.what << ": photo " << i;
    }
  }
}

TEST(RoundTrip, PhotosAreTheSameToTheBitOnlyWhenEveryFieldIs) {
  Gen gen(11);
  const Photo p = gen.photo();
  EXPECT_TRUE(p.same_bits(p));
  Photo with_face = p;
  with_face.faces = std::vector<Face>{gen.face()};
  // Each change touches one field. The optional ones are switched between present and absent, so
  // they differ from the original whatever the generator drew.
  const struct {
    const char* what;
    std::function<void(Photo&)> change;
  } cases[] = {
      {"a text", [](Photo& q) { q.id += "x"; }},
      {"an optional text present or absent",
       [](Photo& q) { q.pairPath = q.pairPath ? std::nullopt : std::optional<std::string>("p"); }},
      {"a flag", [](Photo& q) { q.isRaw = !q.isRaw; }},
      {"a descriptor one value longer", [](Photo& q) { (*q.faces)[0].descriptor.push_back(0); }},
      {"a face's score by the least step",
       [](Photo& q) { (*q.faces)[0].score = std::nextafter((*q.faces)[0].score, 2.0f); }},
      {"a mark",
       [](Photo& q) { q.user.pick = q.user.pick ? std::nullopt : std::optional<std::int8_t>(1); }},
  };
  for (const auto& c : cases) {
    Photo q = with_face;
    c.change(q);
    // Asked both ways round, because a comparison that runs over the shorter list would miss a
    // descriptor of 129 values against one of 128 in one direction only.
    EXPECT_FALSE(q.same_bits(with_face)) << c.what;
    EXPECT_FALSE(with_face.same_bits(q)) << c.what;
  }
  // The two zeros differ only in the sign bit, yet JSON text shows the difference, so equality of
  // numbers is too weak a test for reusing text.
  Photo zero = with_face, minus_zero = with_face;
  (*zero.faces)[0].landmarks = {0.0f};
  (*minus_zero.faces)[0].landmarks = {-0.0f};
  EXPECT_EQ(zero, minus_zero) << "equal as numbers";
  EXPECT_FALSE(zero.same_bits(minus_zero)) << "but not to the bit";
}

TEST(RoundTrip, PhotoValuesParseBackToTheSameValue) {
  Gen gen(99);
  for (int i = 0; i < 20; ++i) {
    json::Value v = gen.photo().to_json_value();
    std::string text = json::to_text(v);
    auto back = json::parse(text);
    ASSERT_TRUE(back.ok()) << back.failure().message;
    // Compares the second text with the first, so member order and the form of the numbers must
    // survive parsing too.
    EXPECT_EQ(json::to_text(*back), text);
  }
}

TEST(RoundTrip, PresetListsFromValueTextAndIndentedText) {
  Gen gen(5);
  std::vector<Preset> list;
  // The two names are drawn before the edit, in the order of the braces. Both reading paths below
  // have to arrive at this same list.
  for (int i = 0; i < 4; ++i) list.push_back(Preset{gen.text(), gen.text(), gen.edit()});
  std::string compact;
  Preset::list_to_json_text(list, compact);
  auto value = json::parse(compact);
  ASSERT_TRUE(value.ok());
  auto from_value = Preset::list_from_json_value(*value);
  ASSERT_TRUE(from_value.ok()) << from_value.failure().message;
  EXPECT_EQ(*from_value, list);
  std::string pretty;
  Preset::list_to_json_text_pretty(list, pretty);
  auto from_text = Preset::list_from_json_text(pretty);
  ASSERT_TRUE(from_text.ok()) << from_text.failure().message;
  EXPECT_EQ(*from_text, list);
}

// Texts holding a NUL byte stay as they are in records; refusing them as
// paths is the job of the file-system callers.
TEST(RoundTrip, TextsWithNulBytesAreKept) {
  Photo p;
  p.id = "id";
  // The path is 8 bytes long with the NUL in third place; without the length the string would end
  // after "/a".
  p.path = std::string("/a\0b.jpg", 8);
  p.user.color = std::string("\0", 1);
  std::string text;
  p.to_json_text(text);
  EXPECT_NE(text.find(R"("path":"/a\u0000b.jpg")"), std::string::npos);
  auto back = Photo::from_json_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->path, p.path);
  EXPECT_EQ(back->user.color, p.user.color);
  EXPECT_EQ(json::to_text(p.to_json_value()).find(R"("path":"/a\u0000b.jpg")") != std::string::npos,
            true);
  // The literal is valid JSON, so the parse result is opened without a check. The color only has
  // to be accepted; the id is compared, at its full 2 bytes.
  auto patch =
      PhotoPatch::from_json_value(*json::parse(R"({"id":"a\u0000","user":{"color":"\u0000"}})"));
  ASSERT_TRUE(patch.ok());
  EXPECT_EQ(patch->id, std::string("a\0", 2));
}

// A non-finite float has no JSON form: an optional one is written as null
// (absent), a required one as the nearest finite value, so that a saved
// album always reads back.
TEST(RoundTrip, NonFiniteFloatsNeverMakeAFileUnreadable) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Album album;
  album.summary.id = "a";
  Photo p;
  // Covers the three replacements in one record: NaN becomes 0, infinity the largest float and
  // negative infinity its negative. The finite 0.5 stands beside them unchanged.
  p.metrics = Metrics{nan, inf, -inf, 0.5f, 0, 0, "h"};
  p.faces = std::vector<Face>{Face{inf, 0, 0, 0, 0, 0, 0, 0, {nan, -inf}, {inf}}};
  p.exif = ExifInfo{};
  p.exif->aperture = nan;
  p.exif->focal = inf;
  p.edit = Edit{};
  p.edit->exposure = inf;
  p.edit->aspect = nan;
  album.photos.push_back(p);
  std::string text = album.to_json_text();
  auto back = Album::from_json_text(text);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  const Photo& q = back->photos[0];
  const float max = std::numeric_limits<float>::max();
  EXPECT_EQ(q.metrics->sharpness, 0.0f);
  EXPECT_EQ(q.metrics->sharpnessGlobal, max);
  EXPECT_EQ(q.metrics->brightness, -max);
  EXPECT_EQ((*q.faces)[0].x, max);
  // Elements of a list follow the rule for required values. Dropping them would shorten the
  // descriptor.
  EXPECT_EQ((*q.faces)[0].descriptor, (std::vector<float>{0.0f, -max}));
  EXPECT_FALSE(q.exif->aperture.has_value());
  // An optional infinity is dropped like a NaN; it is not brought down to the largest float as
  // exposure is.
  EXPECT_FALSE(q.exif->focal.has_value());
  EXPECT_EQ(q.edit->exposure, max);
  EXPECT_FALSE(q.edit->aspect.has_value());
  // In the value form (event payloads only) they become null.
  EXPECT_NE(json::to_text(p.to_json_value()).find(R"("sharpness":null)"), std::string::npos);
}

std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

// A `cull` accepted in a command argument must always read back from the
// album file: the arguments object and the album object both hold it one
// level down, under the same budget.
TEST(RoundTrip, CullAcceptedAsAnArgumentReadsBackFromTheAlbumFile) {
  // 126 arrays inside one object make 127 levels, which is accepted; 127 arrays inside it make
  // 128, which is refused.
  const std::string deepest = nested_arrays(126);
  auto args = json::parse("{\"id\":\"x\",\"cull\":" + deepest + "}");
  ASSERT_TRUE(args.ok()) << args.failure().message;
  EXPECT_FALSE(json::parse("{\"cull\":" + nested_arrays(127) + "}").ok());

  Album album;
  album.cull = *args->find("cull");
  std::string text = album.to_json_text();
  auto back = Album::from_json_text(text);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_EQ(back->to_json_text(), text);
  EXPECT_TRUE(AlbumSummary::from_json_text(text).ok());

  Album too_deep;
  // On their own the 127 arrays still parse, so such a value can exist in memory. Writing it into
  // the album adds the level that makes the reading fail.
  too_deep.cull = *json::parse(nested_arrays(127));
  auto refused = Album::from_json_text(too_deep.to_json_text());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.failure().message.find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
