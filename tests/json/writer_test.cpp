/*
 * Checks the text the JSON writer produces for floats, strings and whole values, and that the
 * reader takes it back. Fixed tables pin the exact form, since the same value must give the same
 * text each time. A random run then covers floats of any size, and the last tests write nested
 * values and repeat the parse and write steps until the text settles.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/reader.hpp"

namespace quorvel::json {
namespace {

std::string f32(float f) {
  std::string s;
  write_f32(f, s);
  return s;
}
std::string f64(double d) {
  std::string s;
  write_f64(d, s);
  return s;
}

TEST(WriteF32, ShortestFormWithPointZeroAndExponentOutsideMinus6To12) {
  struct Case {
    float value;
    const char* text;
  };
  // The shortest digits that still identify the float are used, so 4/3 needs eight while the
  // smallest subnormal needs one. The decimal exponent picks the form: 1e12 is written out with
  // `.0`, 1e13 becomes `1e+13`. Positive exponents carry a plus sign, and the exponent form gets
  // no `.0`.
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {-25.0f, "-25.0"},
      {0.25f, "0.25"},
      {0.1f, "0.1"},
      {4.0f / 3.0f, "1.3333334"},
      {0.35f, "0.35"},
      {0.000001f, "0.000001"},
      {0.00000015f, "1.5e-7"},
      {1e-7f, "1e-7"},
      {123456.5f, "123456.5"},
      {1000000000000.0f, "1000000000000.0"},
      {10000000000000.0f, "1e+13"},
      {12345678e10f, "1.2345678e+17"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const Case& c : cases) EXPECT_EQ(f32(c.value), c.text) << c.text;
}

TEST(WriteF64, ShortestFormWithExponentOutsideMinus5To15) {
  struct Case {
    double value;
    const char* text;
  };
  // The plain form ends at other exponents than for floats: 0.000001 is already `1e-6` here. A
  // float widened to double shows its rounding error, so 0.1f gives `0.10000000149011612`; values
  // held as floats need the float writer to keep their short form.
  const Case cases[] = {
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1000000000000000.0, "1000000000000000.0"},
      {10000000000000000.0, "1e+16"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.3f), "0.30000001192092896"},
      {0.5, "0.5"},
      {-2.5e-300, "-2.5e-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(f64(c.value), c.text) << c.text;
}

TEST(WriteFloats, EveryWrittenFloatReadsBackAsTheSameValue) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t b = bits(gen);
    float f;
    std::memcpy(&f, &b, sizeof f);
    if (!std::isfinite(f)) continue;
    const std::string text = f32(f);
    Reader r(text);
    float back = 0;
    // `finish` makes sure that the number is the whole text, with nothing left behind it.
    ASSERT_TRUE(r.read_f32(back) && r.finish()) << text;
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
  }
}

TEST(WriteString, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"a\"b\\c\td\x1b", "\"a\\\"b\\\\c\\td\\u001b\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9/\x7f", "\"caf\xc3\xa9/\x7f\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8 become U+FFFD, so the text reads back.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    std::string s;
    write_string(c.in, s);
    EXPECT_EQ(s, c.out);
    EXPECT_TRUE(parse(s).ok()) << s;
  }
}

TEST(Write, ValuesAreCompactWithKeysInByteOrder) {
  Object o;
  o["b"] = Value::u64(1);
  o["a"] = Value(Array{Value(), Value(true), Value::i64(-3), Value::f64(0.5), Value("x")});
  o["A"] = Value(Object{});
  EXPECT_EQ(to_text(Value(o)), "{\"A\":{},\"a\":[null,true,-3,0.5,\"x\"],\"b\":1}");
  // JSON has no literal for NaN, so null is written and the number does not survive a round trip.
  EXPECT_EQ(to_text(Value::f64(std::nan(""))), "null");
}

TEST(Write, ParseThenWriteIsStable) {
  const char* text = "{\"z\":[1,-2,3.25,1e-7,\"\\u001b\"],\"a\":{\"k\":null}}";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  std::string once = to_text(*v);
  auto again = parse(once);
  ASSERT_TRUE(again.ok());
  // The input itself is no yardstick, since its keys are out of order; the text is stable from the
  // first write onwards.
  EXPECT_EQ(to_text(*again), once);
  EXPECT_EQ(once, "{\"a\":{\"k\":null},\"z\":[1,-2,3.25,1e-7,\"\\u001b\"]}");
}

}  // namespace
}  // namespace quorvel::json
