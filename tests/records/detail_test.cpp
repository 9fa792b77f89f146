/*
 * Checks the smaller records: the marks, camera data, metrics, faces and edits inside a photo, and
 * presets in lists. Photo parts are tested by placing a fragment inside a minimal photo text and
 * reading the whole photo, since that is how they are reached from text. Edits and presets are
 * also read from parsed values, where the same fault can have a different message from the text
 * path. The writing tests fix key order, number format and indentation, and read a preset list
 * back to show that nothing changes on the way.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "records/records.hpp"

namespace quorvel {
namespace {

// Meant for texts that parse; a failure is recorded but execution goes on with a default value.
json::Value v(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? *r : json::Value();
}

template <typename T>
std::string err(const Result<T>& r) {
  return r ? std::string("ok") : r.failure().message;
}

// The records inside a photo, read through the photo's text path.
std::string photo_with(const std::string& extra) {
  return R"({"id":"p","name":"n","relPath":"r","path":"p","ext":"e","isRaw":false,"size":1,"mtime":1,)"
         R"("width":1,"height":1,)" +
         extra + "}";
}
std::string photo_error(const std::string& extra) {
  auto r = Photo::from_json_text(photo_with(extra));
  if (!r) {
    // Leave out the position: these cases are about the messages.
    const std::string& m = r.failure().message;
    // If a message has no position, `find` returns npos and `substr` gives back the whole message,
    // so the cut works for both kinds.
    return m.substr(0, m.find(" at line "));
  }
  return "ok";
}

TEST(DetailRecords, TextMessages) {
  struct Case {
    const char* extra;
    const char* message;
  };
  // Object form and array form have different rules for gaps. An empty `user` object is fine, but
  // its array needs all three elements. A face array may stop after nine, because `landmarks` has
  // a default, and an edit array may stop anywhere. A surplus element is "trailing characters" on
  // this path. Null is accepted for `aspect` and `preset`, but not for a plain number or flag such
  // as `exposure`. `Rating` is an unknown key, so its wrong type goes unnoticed.
  const Case cases[] = {
      {R"("user":{})", "ok"},
      {R"("user":[5,null,null])", "ok"},
      {R"("user":[5])", "invalid length 1, expected struct UserMark with 3 elements"},
      {R"("user":[null,null])", "invalid length 2, expected struct UserMark with 3 elements"},
      {R"("user":{"rating":256})", "invalid value: integer `256`, expected u8"},
      {R"("user":{"rating":255,"pick":-128})", "ok"},
      {R"("user":{"pick":-129})", "invalid value: integer `-129`, expected i8"},
      {R"("user":{"rating":"5"})", "invalid type: string \"5\", expected u8"},
      {R"("user":{"rating":5.0})", "invalid type: floating point `5.0`, expected u8"},
      {R"("user":{"Rating":"x"})", "ok"},
      {R"("exif":{"camera":"X"})", "ok"},
      {R"("exif":[null,null,null,null,null])",
       "invalid length 5, expected struct ExifInfo with 6 elements"},
      {R"("exif":{"iso":-1})", "invalid value: integer `-1`, expected u32"},
      {R"("metrics":{})", "missing field `sharpness`"},
      {R"("metrics":{"sharpness":1,"sharpnessGlobal":1,"brightness":1,"contrast":1,"highlights":1,"shadows":1})",
       "missing field `hash`"},
      {R"("metrics":{"sharpness":1,"sharpnessGlobal":1,"brightness":1,"contrast":1,"highlights":1,"shadows":1,"hash":5})",
       "invalid type: integer `5`, expected a string"},
      {R"("metrics":[1,1,1,1,1,1,"abc"])", "ok"},
      {R"("metrics":[1,1,1,1,1,1])", "invalid length 6, expected struct Metrics with 7 elements"},
      {R"("faces":[{}])", "missing field `x`"},
      {R"("faces":[{"x":1,"y":1,"w":1,"h":1,"score":1,"leftEar":1,"rightEar":1,"sharpness":1}])",
       "missing field `descriptor`"},
      {R"("faces":[{"x":1,"y":1,"w":1,"h":1,"score":1,"leftEar":1,"rightEar":1,"sharpness":1,"descriptor":[1,2,3],"landmarks":null}])",
       "invalid type: null, expected a sequence"},
      {R"("faces":[[1,2,3,4,5,6,7,8,[]]])", "ok"},
      {R"("faces":[[1,2,3,4,5,6,7,8]])", "invalid length 8, expected struct Face with 10 elements"},
      {R"("faces":[[1,2,3,4,5,6,7,8,[],[],1]])", "trailing characters"},
      {R"("faces":[5])", "invalid type: integer `5`, expected struct Face"},
      {R"("faces":{})", "invalid type: map, expected a sequence"},
      {R"("faces":[])", "ok"},
      {R"("edit":{"exposure":null})", "invalid type: null, expected f32"},
      {R"("edit":{"grayscale":null})", "invalid type: null, expected a boolean"},
      {R"("edit":{"aspect":null,"preset":null})", "ok"},
      {R"("edit":{"exposure":1,"exposure":2})", "duplicate field `exposure`"},
      {R"("edit":[])", "ok"},
      {R"("edit":[0,0,0,0,0,0,0,0,0,0,0,0,false,0,0,0,0,0,null,false,null,1])",
       "trailing characters"},
      {R"("edit":nul)", "expected ident"},
      {R"("edit":5)", "invalid type: integer `5`, expected struct Edit"},
  };
  for (const Case& c : cases) EXPECT_EQ(photo_error(c.extra), c.message) << c.extra;
}

TEST(DetailRecords, FaceWithoutLandmarksIsWrittenWithAnEmptyList) {
  // `landmarks` is left out here, while null for it is refused in the table above. Writing it as
  // `[]` means that the next read finds the key present.
  auto p = Photo::from_json_text(photo_with(
      R"("faces":[{"x":0.5,"y":0.25,"w":0.1,"h":0.2,"score":0.9,"leftEar":0.3,"rightEar":0.3,"sharpness":12,"descriptor":[]}])"));
  ASSERT_TRUE(p.ok()) << p.failure().message;
  std::string out;
  p->to_json_text(out);
  // The whole number 12 is written as `12.0`, because the field is a float.
  EXPECT_NE(
      out.find(
          R"("faces":[{"x":0.5,"y":0.25,"w":0.1,"h":0.2,"score":0.9,"leftEar":0.3,"rightEar":0.3,)"
          R"("sharpness":12.0,"descriptor":[],"landmarks":[]}])"),
      std::string::npos)
      << out;
}

TEST(DetailRecords, ExifWithOneFieldWritesFiveNulls) {
  // The unknown `extra` key is skipped on reading, so it does not appear in the text below.
  auto p = Photo::from_json_text(photo_with(R"("exif":{"camera":"Cam","extra":[1]})"));
  ASSERT_TRUE(p.ok());
  std::string out;
  p->to_json_text(out);
  EXPECT_NE(
      out.find(
          R"("exif":{"camera":"Cam","lens":null,"iso":null,"aperture":null,"shutter":null,"focal":null})"),
      std::string::npos);
  // The value form sorts its keys, which puts `aperture` before `camera`; the text form above
  // keeps the record's order.
  EXPECT_EQ(
      json::to_text(p->exif->to_json_value()),
      R"({"aperture":null,"camera":"Cam","focal":null,"iso":null,"lens":null,"shutter":null})");
}

TEST(EditText, DefaultIs290BytesAndStable) {
  Edit e;
  std::string t = e.to_json_text();
  // The fixed size makes an added, removed or renamed field fail here at once, even before the
  // full text is compared.
  EXPECT_EQ(t.size(), 290u);
  EXPECT_EQ(
      t,
      R"({"exposure":0.0,"contrast":0.0,"highlights":0.0,"shadows":0.0,"whites":0.0,"blacks":0.0,"temp":0.0,)"
      R"("tint":0.0,"vibrance":0.0,"saturation":0.0,"clarity":0.0,"vignette":0.0,"grayscale":false,"skin":0.0,)"
      R"("eyeBags":0.0,"teeth":0.0,"eyes":0.0,"angle":0.0,"aspect":null,"auto":false,"preset":null})");
  // Writing again without a change must give identical bytes, so output does not depend on an
  // earlier call.
  EXPECT_EQ(e.to_json_text(), t);
  e.exposure = 0.5f;
  e.aspect = 1.5f;
  e.preset = "p\"1";
  // A small float takes exponent form, `1e-7`, with no digits from a conversion to double.
  e.skin = 1e-7f;
  t = e.to_json_text();
  EXPECT_NE(t.find(R"("exposure":0.5,)"), std::string::npos);
  EXPECT_NE(t.find(R"("skin":1e-7,)"), std::string::npos);
  EXPECT_NE(t.find(R"("aspect":1.5,"auto":false,"preset":"p\"1"})"), std::string::npos);
}

TEST(EditValue, ObjectAndArrayForms) {
  // `Exposure` with a capital is a different, unknown key, so the value stays 1 and is not
  // overwritten by 5.
  auto e =
      Edit::from_json_value(v(R"({"exposure":1,"Exposure":5,"aspect":null,"other":{"x":[]}})"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->exposure, 1.0f);
  EXPECT_FALSE(e->aspect.has_value());
  // A short array fills fields from the front, here the first three, and the rest keep their
  // defaults. An empty array is therefore a default edit.
  auto three = Edit::from_json_value(v("[1,2,3]"));
  ASSERT_TRUE(three.ok());
  Edit expected;
  expected.exposure = 1;
  expected.contrast = 2;
  expected.highlights = 3;
  EXPECT_EQ(*three, expected);
  EXPECT_EQ(*Edit::from_json_value(v("[]")), Edit{});
  // An edit has 21 elements; the 22nd is refused. The value path knows the array's full length and
  // names it, where the text path says "trailing characters".
  EXPECT_EQ(
      err(Edit::from_json_value(v("[0,0,0,0,0,0,0,0,0,0,0,0,false,0,0,0,0,0,null,false,null,1]"))),
      "invalid length 22, expected fewer elements in array");
  EXPECT_EQ(err(Edit::from_json_value(v("null"))), "invalid type: null, expected struct Edit");
  EXPECT_EQ(json::to_text(v(R"({"a":1})")), R"({"a":1})");
  Edit tenth;
  tenth.temp = 0.1f;
  std::string text = json::to_text(tenth.to_json_value());
  // The first 45 bytes are enough to show byte order: `angle`, `aspect`, `auto`, then `blacks`,
  // instead of `exposure` first.
  EXPECT_EQ(text.substr(0, 45), R"({"angle":0.0,"aspect":null,"auto":false,"blac)");
  EXPECT_NE(text.find(R"("temp":0.10000000149011612,)"), std::string::npos);
}

TEST(PresetText, IndentedListReadsBackToTheSameBytes) {
  // The two presets differ on purpose: one has a changed number and a null `aspect`, the other an
  // empty name and a set `aspect`.
  std::vector<Preset> list(2);
  list[0].id = "a";
  list[0].name = "Quente";
  list[0].edit.temp = 25;
  list[1].id = "b";
  list[1].name = "";
  list[1].edit.aspect = 1.5f;
  std::string pretty;
  Preset::list_to_json_text_pretty(list, pretty);
  // Indentation is two spaces per level, so the keys of `edit`, three levels down, start after
  // six.
  EXPECT_EQ(pretty.substr(0, 64),
            "[\n  {\n    \"id\": \"a\",\n    \"name\": \"Quente\",\n    \"edit\": {\n      \"");
  EXPECT_NE(pretty.find("      \"temp\": 25.0,\n"), std::string::npos);
  EXPECT_NE(pretty.find("      \"preset\": null\n    }\n  },\n  {\n    \"id\": \"b\","),
            std::string::npos);
  // The text ends at the closing bracket, with no newline after it.
  EXPECT_EQ(pretty.substr(pretty.size() - 32), "      \"preset\": null\n    }\n  }\n]");
  // Neither spaces before a line break nor carriage returns may appear, so lines end in a bare
  // newline.
  EXPECT_EQ(pretty.find(" \n"), std::string::npos);
  EXPECT_EQ(pretty.find('\r'), std::string::npos);
  auto back = Preset::list_from_json_text(pretty);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_EQ(*back, list);
  std::string again;
  // Equal records alone would not show that the text is stable; writing the list again and
  // comparing bytes does.
  Preset::list_to_json_text_pretty(*back, again);
  EXPECT_EQ(again, pretty);

  std::string compact;
  Preset::list_to_json_text(list, compact);
  EXPECT_EQ(compact.substr(0, 38), R"([{"id":"a","name":"Quente","edit":{"ex)");

  std::string empty;
  // An empty list is `[]` in the indented form too, with no line break between the brackets.
  Preset::list_to_json_text_pretty({}, empty);
  EXPECT_EQ(empty, "[]");
  empty.clear();
  Preset::list_to_json_text({}, empty);
  EXPECT_EQ(empty, "[]");
}

TEST(PresetText, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing key is reported at the object's closing brace, column 22 in the first case, since
  // only there is it known to be absent. A surplus element is reported at the comma before it,
  // column 13. `edit` must be present and may not be null, though it may be an empty object. Text
  // after the list is refused, even if it is valid JSON, as in `[] []`.
  const Case cases[] = {
      {R"([{"id":"a","name":"n"}])", "missing field `edit` at line 1 column 22"},
      {R"([{"edit":{}}])", "missing field `id` at line 1 column 12"},
      {R"([{"id":"a","name":"n","edit":null}])",
       "invalid type: null, expected struct Edit at line 1 column 33"},
      {R"([["a","n"]])",
       "invalid length 2, expected struct Preset with 3 elements at line 1 column 10"},
      {R"([["a","n",{},1]])", "trailing characters at line 1 column 13"},
      {R"([{"id":"a","name":"n","edit":{}},5])",
       "invalid type: integer `5`, expected struct Preset at line 1 column 34"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([] [])", "trailing characters at line 1 column 4"},
      {R"([{"id":"a","id":"b"}])", "duplicate field `id` at line 1 column 15"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err(Preset::list_from_json_text(c.text)), c.message) << c.text;
}

TEST(PresetValue, Refusals) {
  EXPECT_EQ(err(Preset::list_from_json_value(v("5"))),
            "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(err(Preset::list_from_json_value(v("[[\"a\",\"n\"]]"))),
            "invalid length 2, expected struct Preset with 3 elements");
  EXPECT_EQ(err(Preset::list_from_json_value(v("[[\"a\",\"n\",{},1]]"))),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(err(Preset::list_from_json_value(v("[true]"))),
            "invalid type: boolean `true`, expected struct Preset");
  // `edit` is missing as well and sorts before `id`, but `id` is the one reported: missing keys
  // are named in record order, not byte order.
  EXPECT_EQ(err(Preset::list_from_json_value(v(R"([{"name":"n"}])"))), "missing field `id`");
  // The nested edit may use its short array form inside a preset object, so `[1]` sets only
  // `exposure`.
  auto ok = Preset::list_from_json_value(v(R"([{"id":"a","name":"n","edit":[1]}])"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[0].edit.exposure, 1.0f);
}

}  // namespace
}  // namespace quorvel
