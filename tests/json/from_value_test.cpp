/*
 * Checks how parsed JSON values turn into C++ types: which values each conversion accepts, where
 * its range ends and the exact message for the rest. A literal goes through the parser in `v`,
 * then through one conversion, and `err` flattens the result to text that a table row can compare.
 * The messages carry no line or column, unlike those of the text reader.
 */
#include "json/from_value.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace quorvel::json {
namespace {

// A literal that does not parse marks the test as failed but still gives a default value, so the
// remaining rows run.
Value v(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? *r : Value();
}

// Success becomes "ok", so a value accepted by mistake shows up as a text mismatch and `failure()`
// is not called on a success.
template <typename T>
std::string err(const Result<T>& r) {
  return r ? std::string("ok") : r.failure().message;
}

TEST(FromValue, MessagesNameWhatWasFoundAndExpected) {
  struct Case {
    std::string got;
    const char* expected;
  };
  // A wrong kind is an "invalid type", a right kind out of range an "invalid value". The kind
  // comes from the literal's form: `90.0` is whole and would fit, yet it is a floating point and
  // refused for u8. The number is printed as the writer would, so `1e3` appears as `1000.0`.
  const Case cases[] = {
      {err(string_from_value(v("5"))), "invalid type: integer `5`, expected a string"},
      {err(string_from_value(v("null"))), "invalid type: null, expected a string"},
      {err(bool_from_value(v("\"true\""))), "invalid type: string \"true\", expected a boolean"},
      {err(u8_from_value(v("256"))), "invalid value: integer `256`, expected u8"},
      {err(u8_from_value(v("-1"))), "invalid value: integer `-1`, expected u8"},
      {err(u8_from_value(v("90.0"))), "invalid type: floating point `90.0`, expected u8"},
      {err(i8_from_value(v("-129"))), "invalid value: integer `-129`, expected i8"},
      {err(i8_from_value(v("128"))), "invalid value: integer `128`, expected i8"},
      {err(u32_from_value(v("4294967296"))), "invalid value: integer `4294967296`, expected u32"},
      {err(u64_from_value(v("-5"))), "invalid value: integer `-5`, expected u64"},
      {err(u64_from_value(v("1.5"))), "invalid type: floating point `1.5`, expected u64"},
      {err(u64_from_value(v("1e3"))), "invalid type: floating point `1000.0`, expected u64"},
      {err(i64_from_value(v("9223372036854775808"))),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {err(f32_from_value(v("[]"))), "invalid type: sequence, expected f32"},
      {err(strings_from_value(v("{}"))), "invalid type: map, expected a sequence"},
      {err(strings_from_value(v("[\"a\",1]"))), "invalid type: integer `1`, expected a string"},
      {err(bytes_from_value(v("[0,255,256]"))), "invalid value: integer `256`, expected u8"},
      {err(optional_string_from_value(v("false"))),
       "invalid type: boolean `false`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FromValue, AcceptedValues) {
  EXPECT_EQ(*u8_from_value(v("255")), 255);
  EXPECT_EQ(*i8_from_value(v("-128")), -128);
  EXPECT_EQ(*u64_from_value(v("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(*i64_from_value(v("-9223372036854775808")), INT64_MIN);
  // A literal without a minus parses as unsigned, so the signed conversion has to take that kind
  // too.
  EXPECT_EQ(*i64_from_value(v("5")), 5);
  EXPECT_EQ(*f32_from_value(v("5")), 5.0f);
  EXPECT_EQ(*f32_from_value(v("0.1")), 0.1f);
  // Null is a success that holds an empty optional, while `""` is a present string of length zero.
  EXPECT_FALSE(optional_string_from_value(v("null"))->has_value());
  EXPECT_EQ(**optional_string_from_value(v("\"\"")), "");
  EXPECT_EQ(strings_from_value(v("[]"))->size(), 0u);
  EXPECT_EQ(*bytes_from_value(v("[1,2]")), (std::vector<std::uint8_t>{1, 2}));
}

// A number beyond the 32-bit range in an argument would become an infinity
// and then null in a stored file that could no longer be read.
TEST(FromValue, F32RefusesNumbersBeyondItsRange) {
  EXPECT_EQ(err(f32_from_value(v("1e39"))), "invalid value: floating point `1e+39`, expected f32");
  EXPECT_EQ(err(f32_from_value(v("-3.5e38"))),
            "invalid value: floating point `-3.5e+38`, expected f32");
  // As a double this literal lies slightly above the largest float and rounds down to it, so it is
  // in range. A number too small for a float becomes zero and is accepted.
  EXPECT_EQ(*f32_from_value(v("3.4028235e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(*f32_from_value(v("1e-60")), 0.0f);
}

}  // namespace
}  // namespace quorvel::json
