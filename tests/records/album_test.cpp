/*
 * Pins the JSON reading and writing of albums, their summaries and single photos to exact output
 * bytes and exact error messages. Two shared text fragments are joined into documents, and small
 * helpers run a document through one reader and return either "ok" or the failure message. The
 * album cases give the same document to the album reader and the summary reader, because the two
 * differ in what they skip and in when they report a fault. The photo tests then cover the object
 * form, the array form and the value tree. Expected columns follow from the byte lengths of the
 * fragments, so changing a fragment shifts them.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/writer.hpp"
#include "records/records.hpp"

namespace quorvel {
namespace {

// A complete photo object of 129 bytes. Tests that need one more key cut off the closing brace and
// append `,"key":value}`. Inside `"photos":[...]` it makes a member of 140 bytes, a length that
// many expected columns below are built on.
const std::string kPhoto =
    R"({"id":"p1","name":"a.jpg","relPath":"a.jpg","path":"/s/a.jpg","ext":"jpg","isRaw":false,)"
    R"("size":10,"mtime":5,"width":0,"height":0})";
// Members only, without braces, so the block can stand before or after `photos`. It is 89 bytes
// long: wrapped in braces it gives 91, the column where the missing `photos` is reported.
const std::string kSummary =
    R"("id":"0123456789abcdef","name":"s","path":"/s","photoCount":1,"createdAt":1,"updatedAt":2)";

// Success becomes "ok", so a document that is wrongly accepted shows up as an ordinary mismatch
// and the table keeps running.
std::string album_error(const std::string& text) {
  auto r = Album::from_json_text(text);
  return r ? "ok" : r.failure().message;
}
std::string summary_error(const std::string& text) {
  auto r = AlbumSummary::from_json_text(text);
  return r ? "ok" : r.failure().message;
}

TEST(AlbumText, ReadsSummaryKeysAnywhereAmongPhotosAndCull) {
  // The same album in three layouts: summary keys first, summary keys last, and summary keys split
  // around `photos` with `cull` in front. The last one also carries an unknown key.
  const std::string texts[] = {
      "{" + kSummary + ",\"photos\":[" + kPhoto + "],\"cull\":null}",
      "{\"photos\":[" + kPhoto + "]," + kSummary + "}",
      "{\"cull\":null,\"id\":\"0123456789abcdef\",\"photos\":[" + kPhoto +
          "],\"name\":\"s\",\"path\":\"/"
          "s\",\"photoCount\":1,\"createdAt\":1,\"updatedAt\":2,\"extra\":[1,{}]}",
  };
  std::string first;
  for (const std::string& t : texts) {
    auto a = Album::from_json_text(t);
    ASSERT_TRUE(a.ok()) << a.failure().message;
    std::string out = a->to_json_text();
    // The first layout's output becomes the reference; the other two must produce the same bytes,
    // which shows that input key order is not carried into the file.
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
  }
  // 150 bytes reach just past `"photos":[`: 90 for the brace and the given keys, 18 each for the
  // two analysis keys, 13 for `cover` and 11 for the opening of `photos`. Absent optional values
  // are written as null, not left out.
  EXPECT_EQ(first.substr(0, 150),
            "{\"id\":\"0123456789abcdef\",\"name\":\"s\",\"path\":\"/"
            "s\",\"photoCount\":1,\"createdAt\":1,"
            "\"updatedAt\":2,\"analyzedAt\":null,\"analysisMs\":null,\"cover\":null,\"photos\":[");
  EXPECT_EQ(first.substr(first.size() - 14), "],\"cull\":null}");
  // The unknown key is gone after the next save.
  EXPECT_EQ(first.find("extra"), std::string::npos);
}

TEST(AlbumText, Refusals) {
  struct Case {
    std::string text;
    // Message expected from the album reader, position included.
    const char* album;
    // Message expected from the summary reader for the same text; "ok" where the fault lies in a
    // part it skips.
    const char* summary;
  };
  const std::string p = "\"photos\":[" + kPhoto + "]";
  // A repeated `photos` or `cull` is refused at the second key, so the repeated `photos` ends at
  // 1+89+1+140+1+8 = 240. The album reader reports a summary fault at the closing brace instead:
  // the second `id` gives column 241 there but 95 in the summary reader. The summary reader
  // ignores the type of `photos`, so `[5]` passes, yet it still checks syntax inside skipped
  // values, so `01` fails in both.
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct Album at line 1 column 1",
       "invalid length 0, expected struct AlbumSummary with 9 elements at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct Album at line 1 column 1",
       "invalid type: integer `5`, expected struct AlbumSummary at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0",
       "EOF while parsing a value at line 1 column 0"},
      {"{" + kSummary + "}", "missing field `photos` at line 1 column 91", "ok"},
      {"{" + kSummary + "," + p + "," + p + "}", "duplicate field `photos` at line 1 column 240",
       "ok"},
      {"{" + kSummary + "," + p + ",\"cull\":null,\"cull\":1}",
       "duplicate field `cull` at line 1 column 250", "ok"},
      {"{" + kSummary + ",\"id\":\"x\"," + p + "}", "duplicate field `id` at line 1 column 241",
       "duplicate field `id` at line 1 column 95"},
      {"{" + kSummary + ",\"photos\":null}",
       "invalid type: null, expected a sequence at line 1 column 104", "ok"},
      {"{" + kSummary + ",\"photos\":[5]}",
       "invalid type: integer `5`, expected struct Photo at line 1 column 102", "ok"},
      {"{" + kSummary + ",\"Photos\":[]}", "missing field `photos` at line 1 column 103", "ok"},
      {"{\"id\":\"x\",\"name\":\"n\",\"path\":\"p\",\"photoCount\":2.5,\"createdAt\":1,"
       "\"updatedAt\":2," +
           p + "}",
       "invalid type: floating point `2.5`, expected usize at line 1 column 218",
       "invalid type: floating point `2.5`, expected usize at line 1 column 48"},
      {"{\"id\":\"x\",\"name\":\"n\",\"path\":\"p\",\"photoCount\":-1,\"createdAt\":1,"
       "\"updatedAt\":2," +
           p + "}",
       "invalid value: integer `-1`, expected usize at line 1 column 217",
       "invalid value: integer `-1`, expected usize at line 1 column 47"},
      {"{\"name\":\"n\",\"path\":\"p\",\"photoCount\":1,\"createdAt\":1,\"updatedAt\":null," + p +
           "}",
       "invalid type: null, expected i64 at line 1 column 210",
       "invalid type: null, expected i64 at line 1 column 68"},
      {"{\"path\":\"p\"," + p + "}", "missing field `id` at line 1 column 153",
       "missing field `id` at line 1 column 153"},
      {"{" + kSummary + "," + p + "} x", "trailing characters at line 1 column 234",
       "trailing characters at line 1 column 234"},
      {"{" + kSummary + ",\"photos\":[" + kPhoto + "],\"cull\":{\"a\":01}}",
       "invalid number at line 1 column 246", "invalid number at line 1 column 246"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(album_error(c.text), c.album) << c.text;
    EXPECT_EQ(summary_error(c.text), c.summary) << c.text;
  }
}

// The -1 would be refused as a `photoCount`, but the missing comma in `[1 2]` comes later in the
// text and is still the fault reported, at column 37 where the `2` stands.
TEST(AlbumText, MalformedJsonAnywhereComesBeforeSummaryFaults) {
  // The summary's fault is only looked at once the whole object has been read.
  EXPECT_EQ(album_error("{\"photoCount\":-1,\"photos\":[],\"x\":[1 2]}"),
            "expected `,` or `]` at line 1 column 37");
}

TEST(AlbumText, CullIsKeptAsAValueWithKeysInByteOrder) {
  // The repeated `a` is accepted here and the last value, false, wins, unlike a repeated key of
  // the album itself. The integer text `-0` comes back as `-0.0`, which keeps its sign.
  auto a = Album::from_json_text(
      "{" + kSummary +
      ",\"photos\":[],\"cull\":{\"b\":[1,{\"z\":0,\"a\":-0}],\"a\":true,\"a\":false}}");
  ASSERT_TRUE(a.ok()) << a.failure().message;
  ASSERT_TRUE(a->cull.has_value());
  std::string out = a->to_json_text();
  EXPECT_EQ(out.substr(out.find("\"photos\"")),
            "\"photos\":[],\"cull\":{\"a\":false,\"b\":[1,{\"a\":-0.0,\"z\":0}]}}");
  // An absent `cull` leaves the optional empty.
  auto none = Album::from_json_text("{" + kSummary + ",\"photos\":[]}");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->cull.has_value());
}

TEST(AlbumText, SummaryListIsAnArrayInListOrder) {
  std::string out;
  AlbumSummary::list_to_json_text({}, out);
  EXPECT_EQ(out, "[]");
  AlbumSummary s;
  s.id = "a";
  s.name = "N\"ome";
  s.path = "/p";
  s.photoCount = 3;
  s.createdAt = -1;
  s.analysisMs = 7;
  // Cleared so that the comparison sees only the second call's output, whether the writer appends
  // or replaces.
  out.clear();
  AlbumSummary::list_to_json_text({s, s}, out);
  // `updatedAt` was not set and is written as its default 0, while unset optionals become null.
  // The negative `createdAt` shows that times are signed.
  const std::string one =
      R"({"id":"a","name":"N\"ome","path":"/p","photoCount":3,"createdAt":-1,"updatedAt":0,"analyzedAt":null,"analysisMs":7,"cover":null})";
  EXPECT_EQ(out, "[" + one + "," + one + "]");
}

TEST(AlbumText, SummaryReadsANineElementArray) {
  auto s = AlbumSummary::from_json_text(R"(["a","n","p",1,2,3,null,null,"c"])");
  ASSERT_TRUE(s.ok()) << s.failure().message;
  EXPECT_EQ(*s->cover, "c");
  // Trailing optional elements may not be dropped in array form: eight elements are refused at the
  // closing bracket, although the ninth, `cover`, may be null.
  EXPECT_EQ(summary_error(R"(["a","n","p",1,2,3,null,null])"),
            "invalid length 8, expected struct AlbumSummary with 9 elements at line 1 column 29");
}

std::string photo_error(const std::string& text) {
  auto r = Photo::from_json_text(text);
  return r ? "ok" : r.failure().message;
}

TEST(PhotoText, Refusals) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The photo without its closing brace, 128 bytes, so an appended key starts at column 130, after
  // the comma.
  const std::string base = kPhoto.substr(0, kPhoto.size() - 1);
  // A repeated key is refused before its value is read: `"id":null` fails as a duplicate at column
  // 133, not as a wrong type. A null counts as a first occurrence, so `error` given twice fails
  // even though the first was null. `user` may be left out but not be null. 4294967296 is one more
  // than a u32 holds.
  const Case cases[] = {
      {"{\"id\":\"p\",\"name\":\"n\",\"relPath\":\"r\",\"path\":\"p\",\"ext\":\"e\",\"isRaw\":true,"
       "\"mtime\":1}",
       "missing field `size` at line 1 column 79"},
      {base + ",\"user\":null}",
       "invalid type: null, expected struct UserMark at line 1 column 140"},
      {base + ",\"id\":null}", "duplicate field `id` at line 1 column 133"},
      {base + ",\"error\":null,\"error\":\"x\"}", "duplicate field `error` at line 1 column 149"},
      {base + ",\"size\":1}", "duplicate field `size` at line 1 column 135"},
      {R"({"size":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 11"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 10"},
      {R"({"width":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"isRaw":1})", "invalid type: integer `1`, expected a boolean at line 1 column 10"},
      {base + ",\"metrics\":{\"sharpness\":1,\"sharpnessGlobal\":1,\"brightness\":null}}",
       "invalid type: null, expected f32 at line 1 column 191"},
      {base + ",\"faces\":[[1,2,3,4,5,6,7,8,null]]}",
       "invalid type: null, expected a sequence at line 1 column 159"},
      {"\"photo\"", "invalid type: string \"photo\", expected struct Photo at line 1 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(photo_error(c.text), c.message) << c.text;
}

TEST(PhotoText, ArrayFormAndItsLengths) {
  // The first 16 of a photo's 22 elements, in the order the object form is written, 82 bytes long.
  const std::string head =
      R"("p1","a.jpg","a.jpg","/s/a.jpg","jpg",false,null,10,5,0,0,null,null,null,null,null)";
  auto full = Photo::from_json_text("[" + head + R"(,null,{"rating":5},null,null,null,null])");
  ASSERT_TRUE(full.ok()) << full.failure().message;
  auto obj = Photo::from_json_text(kPhoto);
  ASSERT_TRUE(obj.ok());
  // The array must read to the same photo as the object form, apart from the rating it adds.
  Photo expected = *obj;
  expected.user.rating = 5;
  EXPECT_EQ(*full, expected);

  EXPECT_EQ(photo_error("[" + head + "]"),
            "invalid length 16, expected struct Photo with 22 elements at line 1 column 84");
  // Here 17 elements are given but the message says 21. The positions from 17 to 20, counted from
  // zero, can be filled with defaults, so the first one that cannot be left out is 21. The number
  // is that position, not the count of elements supplied.
  EXPECT_EQ(photo_error("[" + head + ",null]"),
            "invalid length 21, expected struct Photo with 22 elements at line 1 column 89");
  EXPECT_EQ(photo_error("[" + head + ",null,{},null,null,null]"),
            "invalid length 21, expected struct Photo with 22 elements at line 1 column 107");
  // The fault is placed on the comma after the last accepted element, column 112. When a bracket
  // follows that comma, as in the next case, the message differs and points at the bracket, column
  // 113.
  EXPECT_EQ(photo_error("[" + head + ",null,{},null,null,null,null,1]"),
            "trailing characters at line 1 column 112");
  EXPECT_EQ(photo_error("[" + head + ",null,{},null,null,null,null,]"),
            "trailing comma at line 1 column 113");
}

TEST(PhotoValue, KeysInByteOrderAndFloatsWidened) {
  auto p = Photo::from_json_text(
      kPhoto.substr(0, kPhoto.size() - 1) +
      R"(,"metrics":{"sharpness":0.1,"sharpnessGlobal":2,"brightness":0.3,"contrast":0.5,)"
      R"("highlights":0,"shadows":1e-7,"hash":"00ff"},"user":{"color":"red"}})");
  ASSERT_TRUE(p.ok()) << p.failure().message;
  // The value tree stores floats as doubles, so the f32 nearest to 0.1 prints as
  // 0.10000000149011612. Keys come out in byte order at both levels, unlike the text writer.
  EXPECT_EQ(
      json::to_text(p->to_json_value()),
      R"({"capturedAt":null,"edit":null,"editedThumb":null,"error":null,"exif":null,"ext":"jpg","faces":null,)"
      R"("height":0,"id":"p1","isRaw":false,"mask":null,"metrics":{"brightness":0.30000001192092896,)"
      R"("contrast":0.5,"hash":"00ff","highlights":0.0,"shadows":1.0000000116860974e-7,)"
      R"("sharpness":0.10000000149011612,"sharpnessGlobal":2.0},"mtime":5,"name":"a.jpg","pairPath":null,)"
      R"("path":"/s/a.jpg","preview":null,"relPath":"a.jpg","size":10,"thumb":null,)"
      R"("user":{"color":"red","pick":null,"rating":null},"width":0})");
  std::string text;
  p->to_json_text(text);
  // Text written directly from the record prints the shortest form of the f32, so 0.1 stays 0.1,
  // and it keeps the record's own key order.
  EXPECT_NE(text.find(R"("metrics":{"sharpness":0.1,"sharpnessGlobal":2.0,"brightness":0.3,)"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvel
