/*
 * Checks records that are read from an already parsed JSON value, and the answers that are written
 * back as text. Each input text is first parsed into a value and then handed to a record's reader,
 * so the expected messages carry no line or column. Because a parsed object holds its keys in byte
 * order, that order decides which of several faults is reported. The export tests start from one
 * full set of options and change a single key for most cases. The last test compares the written
 * answers byte for byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "records/records.hpp"

namespace quorvel {
namespace {

// A text that does not parse marks the test as failed but does not stop it: the reader under test
// then gets a default value, so its own message may be a consequence of the bad text.
json::Value v(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.failure().message);
  return r ? *r : json::Value();
}

// Works for any result type, since only the success flag and the failure message are used.
template <typename T>
std::string err(const Result<T>& r) {
  return r ? std::string("ok") : r.failure().message;
}

TEST(PhotoPatchValue, Forms) {
  // A null `edit`, `user` or `faces` means the same as an absent key: the patch equals one with
  // just the `id` set.
  auto only_id =
      PhotoPatch::list_from_json_value(v(R"([{"id":"a","edit":null,"user":null,"faces":null}])"));
  ASSERT_TRUE(only_id.ok());
  PhotoPatch expected;
  expected.id = "a";
  EXPECT_EQ((*only_id)[0], expected);
  // An empty `edit` object and an empty `faces` list count as present, which keeps "replace with
  // nothing" apart from "leave alone". `clearEdit` and `edit` may be given together; the reader
  // does not choose between them.
  auto both =
      PhotoPatch::list_from_json_value(v(R"([{"id":"a","clearEdit":true,"edit":{},"faces":[]}])"));
  ASSERT_TRUE(both.ok());
  EXPECT_TRUE((*both)[0].clearEdit);
  EXPECT_TRUE((*both)[0].edit.has_value());
  EXPECT_TRUE((*both)[0].faces.has_value() && (*both)[0].faces->empty());
  // Four of the five elements are enough, since the last, `clearEdit`, falls back to false.
  auto array = PhotoPatch::list_from_json_value(v(R"([["a",[1,null,null],null,null]])"));
  ASSERT_TRUE(array.ok());
  EXPECT_EQ((*array)[0].user->rating, 1);
  EXPECT_FALSE((*array)[0].clearEdit);
}

TEST(PhotoPatchValue, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // One bad element refuses the whole list, and the message does not say which one: the third
  // patch lacks an `id` and the two before it are lost. Three elements are too few in array form,
  // and a sixth is too many. 1e39 and -4e38 are valid doubles but lie beyond the f32 range of
  // about 3.4e38, so they are refused instead of becoming infinite.
  const Case cases[] = {
      {R"([{"id":"a","clearEdit":null}])", "invalid type: null, expected a boolean"},
      {R"([{"id":"a"},{"id":"b"},{"user":{}}])", "missing field `id`"},
      {R"([["a",null,null]])", "invalid length 3, expected struct PhotoPatch with 5 elements"},
      {R"([["a",null,null,null,false,1]])", "invalid length 6, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected struct PhotoPatch"},
      {R"({"id":"a"})", "invalid type: map, expected a sequence"},
      {R"([{"id":"a","user":5}])", "invalid type: integer `5`, expected struct UserMark"},
      {R"([{"id":"a","faces":{}}])", "invalid type: map, expected a sequence"},
      {R"([{"id":"a","faces":[[1,2,3,4,5,6,7,8,[],[],1]]}])",
       "invalid length 11, expected fewer elements in array"},
      {R"([{"id":"a","faces":[[1,2,3,4,5,6,7,8]]}])",
       "invalid length 8, expected struct Face with 10 elements"},
      {R"([{"id":"a","faces":[true]}])", "invalid type: boolean `true`, expected struct Face"},
      {R"([{"id":"a","edit":"x"}])", "invalid type: string \"x\", expected struct Edit"},
      // An infinity must never reach a stored file.
      {R"([{"id":"a","edit":{"exposure":1e39}}])",
       "invalid value: floating point `1e+39`, expected f32"},
      {R"([{"id":"a","faces":[[1,2,3,4,5,6,7,8,[0.5,-4e38]]]}])",
       "invalid value: floating point `-4e+38`, expected f32"},
      // In key order, a bad value is found before a missing key.
      {R"([{"user":[1]}])", "invalid length 1, expected struct UserMark with 3 elements"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err(PhotoPatch::list_from_json_value(v(c.text))), c.message) << c.text;
}

// A full set of options with only `longEdge` left out. The mark's rating of 6 is deliberate input
// for the forms test, which expects it to pass through unchanged.
const char* kOptions =
    R"({"dest":"/out","photoIds":["a","b"],"target":"jpeg","copyFiles":false,"writeXmp":true,)"
    R"("includeDevelop":true,"includeCrop":false,"includePairs":false,"xmpBesideOriginals":false,)"
    R"("renderFormat":"jpeg","quality":90,"naming":"sequence","prefix":"x","marks":[{"id":"a","rating":6,"pick":-1}]})";

// Parses the base options afresh on each call, so one case cannot affect the next. An empty
// `value` removes `key`; anything else is parsed as JSON and replaces or adds it. A string value
// therefore needs its own quotes, as in `"\"a\""`.
std::string options_with(const std::string& key, const std::string& value) {
  json::Value o = v(kOptions);
  if (value.empty()) {
    o.as_object().erase(key);
  } else {
    o.as_object()[key] = v(value);
  }
  return err(ExportOptions::from_json_value(o));
}

TEST(ExportOptionsValue, Forms) {
  auto o = ExportOptions::from_json_value(v(kOptions));
  ASSERT_TRUE(o.ok()) << o.failure().message;
  EXPECT_FALSE(o->longEdge.has_value());
  EXPECT_EQ(o->photoIds, (std::vector<std::string>{"a", "b"}));
  // The reader checks that a rating fits its integer type, not that it lies on a star scale: 6 is
  // kept as it is.
  EXPECT_EQ(o->marks[0].rating, 6);
  EXPECT_EQ(o->marks[0].pick, -1);
  EXPECT_FALSE(o->marks[0].color.has_value());
  EXPECT_EQ(options_with("longEdge", "null"), "ok");
  // 4294967295 is the largest u32; the refusals below use the next number up.
  EXPECT_EQ(options_with("longEdge", "4294967295"), "ok");
  // All 15 elements in record order. The twelfth, `longEdge`, is null but must still hold its
  // place, and the mark inside is an array too, with its four elements.
  auto arr = ExportOptions::from_json_value(v(
      R"(["/o",[],"lightroom",true,true,false,false,true,false,"raw",80,null,"original","",[["a",0,0,null]]])"));
  ASSERT_TRUE(arr.ok()) << arr.failure().message;
  EXPECT_EQ(arr->target, "lightroom");
  EXPECT_EQ(arr->marks.size(), 1u);
}

TEST(ExportOptionsValue, Refusals) {
  struct Case {
    const char* key;
    const char* value;  // empty: key removed
    const char* message;
  };
  // Each number misses its type by one: 256 for a u8 and 128 for an i8. `90.0` is refused because
  // a floating point number is not taken as an integer, even when it is whole. `Dest` is added
  // next to `dest` and ignored as an unknown key, since names are case-sensitive.
  const Case cases[] = {
      {"longEdge", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"quality", "256", "invalid value: integer `256`, expected u8"},
      {"quality", "-1", "invalid value: integer `-1`, expected u8"},
      {"quality", "90.0", "invalid type: floating point `90.0`, expected u8"},
      {"dest", "", "missing field `dest`"},
      {"marks", "", "missing field `marks`"},
      {"photoIds", "\"a\"", "invalid type: string \"a\", expected a sequence"},
      {"photoIds", "[1]", "invalid type: integer `1`, expected a string"},
      {"marks", R"([{"id":"a","rating":0,"pick":128}])",
       "invalid value: integer `128`, expected i8"},
      {"marks", R"([["a",0,0]])", "invalid length 3, expected struct ExportMark with 4 elements"},
      {"marks", R"([{"id":"a","rating":0}])", "missing field `pick`"},
      {"Dest", "\"x\"", "ok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(options_with(c.key, c.value), c.message) << c.key << "=" << c.value;

  // The wrongly typed value whose key sorts first is reported; a wrong value
  // comes before a missing key.
  json::Value o = v(kOptions);
  // `target` comes before `copyFiles` in the text above, but `copyFiles` sorts first, so its fault
  // is the one reported.
  o.as_object()["copyFiles"] = v("\"yes\"");
  o.as_object()["target"] = v("5");
  EXPECT_EQ(err(ExportOptions::from_json_value(o)),
            "invalid type: string \"yes\", expected a boolean");
  // `dest` has a wrong type while `photoIds` is missing; the type fault is reported because
  // missing keys are looked for after the present ones have been read.
  o = v(kOptions);
  o.as_object()["dest"] = v("5");
  o.as_object().erase("photoIds");
  EXPECT_EQ(err(ExportOptions::from_json_value(o)), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(err(ExportOptions::from_json_value(v("{}"))), "missing field `dest`");
  EXPECT_EQ(err(ExportOptions::from_json_value(v("\"x\""))),
            "invalid type: string \"x\", expected struct ExportOptions");
  EXPECT_EQ(err(ExportOptions::from_json_value(v("[\"/o\"]"))),
            "invalid length 1, expected struct ExportOptions with 15 elements");
}

TEST(ApiCallValue, Forms) {
  auto plain =
      ApiCall::from_json_value(v(R"({"provider":"olvo","method":"GET","path":"/api/me"})"));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->body.has_value());
  EXPECT_FALSE(plain->auth);
  // An explicit null body cannot be told apart from no body: both leave the optional empty.
  auto null_body = ApiCall::from_json_value(
      v(R"({"provider":"olvo","method":"GET","path":"/api/me","body":null})"));
  ASSERT_TRUE(null_body.ok());
  EXPECT_FALSE(null_body->body.has_value());
  auto with = ApiCall::from_json_value(v(R"(["dravo","POST","/api/x",{"b":[1]},true])"));
  ASSERT_TRUE(with.ok());
  // The body is held as a JSON value and comes back with the same content, without being read into
  // a record.
  EXPECT_EQ(json::to_text(*with->body), R"({"b":[1]})");
  EXPECT_TRUE(with->auth);

  struct Case {
    const char* text;
    const char* message;
  };
  // `auth` may be left out and is then false, but null is not accepted for it. The array form with
  // three elements is refused, although in object form both `body` and `auth` may be absent.
  const Case cases[] = {
      {R"({"provider":"olvo","method":"GET","path":"/","auth":null})",
       "invalid type: null, expected a boolean"},
      {R"({"provider":"olvo","path":"/"})", "missing field `method`"},
      {R"(["olvo","GET","/"])", "invalid length 3, expected struct ApiCall with 5 elements"},
      {R"(["olvo","GET","/",null,false,1])", "invalid length 6, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct ApiCall"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err(ApiCall::from_json_value(v(c.text))), c.message) << c.text;
}

TEST(Answers, EditorAppsAndExportSummary) {
  std::string out;
  EditorApp::list_to_json_text({}, out);
  EXPECT_EQ(out, "[]");
  out.clear();
  EditorApp::list_to_json_text({{"bridge", "Bridge", "/Applications/Bridge.app"}, {"k", "N", "p"}},
                               out);
  EXPECT_EQ(
      out,
      R"([{"key":"bridge","name":"Bridge","path":"/Applications/Bridge.app"},{"key":"k","name":"N","path":"p"}])");
  // `rendered`, `xmpWritten` and `skipped` are left unset to show that counters start at 0 and are
  // still written.
  ExportSummary s;
  s.copied = 1;
  s.files = {"/o/a.jpg"};
  s.errors = {"x"};
  s.dest = "/o";
  out.clear();
  s.to_json_text(out);
  EXPECT_EQ(
      out,
      R"({"copied":1,"rendered":0,"files":["/o/a.jpg"],"xmpWritten":0,"skipped":0,"errors":["x"],"dest":"/o"})");
}

}  // namespace
}  // namespace quorvel
