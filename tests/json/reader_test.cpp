/*
 * Checks the JSON parser at two levels: `parse`, which builds a whole value, and `Reader`, which
 * walks the text and reads typed values straight from it. Tables pair a text with its compact
 * rewritten form or its exact error, position included. The later tests compare number reading
 * with reference conversions on random input and check that a byte list the reader declines can
 * still be read as an ordinary value. The writer is used to print results, so a fault there can
 * show up here as well.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/writer.hpp"

namespace quorvel::json {
namespace {

// Puts both outcomes into one string, so a single table can expect either. The "ok: " prefix keeps
// a parsed value from passing for an error text.
std::string error_of(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("ok: ") + to_text(*r) : r.failure().message;
}

struct Case {
  const char* text;
  const char* expected;  // "ok: <compact text>" or the error text
};

TEST(Parse, SyntaxMessagesCarryLineAndColumn) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trve", "expected ident at line 1 column 3"},
      {"}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[\n1,\n2,\n]", "trailing comma at line 4 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

TEST(Parse, NumbersKeepTheirKind) {
  // Integers that fit neither 64-bit type become doubles: 18446744073709551615 stays exact, one
  // more turns into `1.8446744073709552e+19`. `-0` becomes a double as well, since an integer
  // would lose the sign. Too small a magnitude gives 0.0, even when written out with hundreds of
  // zeros, whereas too large a one is an error.
  const Case cases[] = {
      {"0", "ok: 0"},
      {"18446744073709551615", "ok: 18446744073709551615"},
      {"18446744073709551616", "ok: 1.8446744073709552e+19"},
      {"-9223372036854775808", "ok: -9223372036854775808"},
      {"-9223372036854775809", "ok: -9.223372036854776e+18"},
      {"-0", "ok: -0.0"},
      {"5.0", "ok: 5.0"},
      {"1e2", "ok: 100.0"},
      {"1E-2", "ok: 0.01"},
      {"1e-400", "ok: 0.0"},
      {"0."
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000001",
       "ok: 0.0"},
      {"1.7976931348623157e308", "ok: 1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;

  // Written text cannot tell an unsigned number from a signed one, so the kinds are read from the
  // values themselves.
  auto v = parse("[1,-1,1.0]");
  ASSERT_TRUE(v.ok());
  const Array& a = v->as_array();
  EXPECT_EQ(a[0].as_number().kind, Number::Kind::U64);
  EXPECT_EQ(a[1].as_number().kind, Number::Kind::I64);
  EXPECT_EQ(a[2].as_number().kind, Number::Kind::F64);
}

TEST(Parse, ObjectsKeepKeysInByteOrderAndTheLastRepeatedValue) {
  // Upper case sorts first (`B` is 0x42, `a` is 0x61) and a prefix precedes the longer key. The
  // second `a` replaces the value 2 with 5 and adds no key.
  EXPECT_EQ(error_of("{\"b\":1,\"a\":2,\"ab\":3,\"B\":4,\"a\":5}"),
            "ok: {\"B\":4,\"a\":5,\"ab\":3,\"b\":1}");
  // The two-byte letter starts with 0xC3 and so follows `z`, 0x7A.
  EXPECT_EQ(error_of("{\"\xc3\xa9\":1,\"z\":2}"), "ok: {\"z\":2,\"\xc3\xa9\":1}");
}

TEST(Parse, StringsResolveEscapes) {
  auto v = parse("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\ud83d\\ude00\"");
  ASSERT_TRUE(v.ok()) << v.failure().message;
  EXPECT_EQ(v->as_string(), std::string("a\"\\/\b\f\n\r\t\0\xc3\xa9\xf0\x9f\x98\x80", 16));
}

TEST(Parse, OnlySpaceTabLineFeedAndCarriageReturnAreWhitespace) {
  EXPECT_TRUE(parse(" \t\r\n[ 1 ,\t2 ]\n").ok());
  EXPECT_EQ(error_of("\f1"), "expected value at line 1 column 1");
  // A no-break space in UTF-8. The literal is split because a hex escape would otherwise take the
  // `1` as a further digit.
  EXPECT_EQ(error_of("\xc2\xa0"
                     "1"),
            "expected value at line 1 column 1");
}

// Writes all the opening pieces, then all the closing ones, with nothing in the innermost level.
// For arrays that is valid JSON, while an object opened with a key still needs a value put in.
std::string nested(int levels, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(Parse, NestingLimitIs127Levels) {
  EXPECT_TRUE(parse(nested(127, "[", "]")).ok());
  // The error comes at the opening bracket that goes one level too deep, hence column 128.
  EXPECT_EQ(error_of(nested(128, "[", "]")), "recursion limit exceeded at line 1 column 128");
  // Each `{"a":` is 5 bytes long, so offset 127 * 5 is just behind the last colon, where the
  // innermost object needs its value. Objects count towards the same limit as arrays.
  EXPECT_TRUE(parse(nested(127, "{\"a\":", "}").replace(127 * 5, 0, "1")).ok());
  // A deep text far beyond the limit fails cleanly, without exhausting the stack.
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(Reader, SkippedValuesAreCheckedForSyntaxOnly) {
  // `1e400` is well formed but too large for a double. `parse` refuses it, while skipping passes
  // over it because no number is produced.
  Reader ok("{\"a\":[1e400,{\"b\":\"\\u00e9\"}]}");
  EXPECT_TRUE(ok.skip_value() && ok.finish());
  Reader bad("[1,{\"b\":01}]");
  EXPECT_FALSE(bad.skip_value());
  EXPECT_EQ(bad.error_text(), "invalid number at line 1 column 10");
  // Skipping obeys the same nesting limit as parsing, with the same message and position.
  const std::string deep_text = nested(128, "[", "]");
  Reader deep(deep_text);
  EXPECT_FALSE(deep.skip_value());
  EXPECT_EQ(deep.error_text(), "recursion limit exceeded at line 1 column 128");
}

TEST(Reader, TypedReadsDescribeWhatTheyFound) {
  struct TypedCase {
    const char* text;
    const char* expected;
  };
  const TypedCase cases[] = {
      {"\"5\"", "invalid type: string \"5\", expected u8 at line 1 column 3"},
      {"\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u8 at line 1 column 8"},
      {"\"\\u0001\\t\\\\\"",
       "invalid type: string \"\\u{1}\\t\\\\\", expected u8 at line 1 column 12"},
      {"5.0", "invalid type: floating point `5.0`, expected u8 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u8 at line 1 column 2"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
      {"null", "invalid type: null, expected u8 at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected u8 at line 1 column 1"},
      {"{}", "invalid type: map, expected u8 at line 1 column 1"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u8 at line 1 column 20"},
      {"01", "invalid number at line 1 column 2"},
  };
  for (const TypedCase& c : cases) {
    Reader r(c.text);
    std::uint64_t v = 0;
    // The upper limit and the type name in the message are both arguments, so this one method can
    // serve unsigned types of different widths. The result variable is 64 bits wide whatever the
    // limit.
    EXPECT_FALSE(r.read_unsigned(v, 255, "u8")) << c.text;
    EXPECT_EQ(r.error_text(), c.expected);
  }
  Reader s("-129");
  std::int64_t i = 0;
  EXPECT_FALSE(s.read_signed(i, -128, 127, "i8"));
  EXPECT_EQ(s.error_text(), "invalid value: integer `-129`, expected i8 at line 1 column 4");
}

TEST(Reader, F32TakesAnyNumberRoundedToNearest) {
  struct F32Case {
    const char* text;
    float value;
  };
  // 16777217 is 2^24 + 1 and lies halfway between the floats 16777216 and 16777218. The tie goes
  // to the even significand, which gives 16777216.
  const F32Case cases[] = {
      {"5", 5.0f},
      {"-3", -3.0f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},
      {"3.4028235e38", 3.4028235e38f},
      {"1e-50", 0.0f},
  };
  for (const F32Case& c : cases) {
    Reader r(c.text);
    // No row expects -1, so a read that reports success without storing a value is noticed.
    float f = -1;
    ASSERT_TRUE(r.read_f32(f)) << c.text;
    EXPECT_EQ(f, c.value) << c.text;
  }
  // Beyond the 32-bit range the text path gives an infinity of the sign.
  Reader big("-1e39");
  float f = 0;
  // The read succeeds here, whereas `f32_from_value` refuses a number of this size. A caller that
  // needs finite values has to check for itself.
  ASSERT_TRUE(big.read_f32(f));
  EXPECT_TRUE(std::isinf(f) && f < 0);
  Reader null("null");
  EXPECT_FALSE(null.read_f32(f));
  EXPECT_EQ(null.error_text(), "invalid type: null, expected f32 at line 1 column 4");
}

TEST(ToF32, RoundsAtTheEdgeOfTheRange) {
  // The two literals are neighbouring doubles around the rounding limit. The second is the exact
  // midpoint between the largest float and 2^128, and the tie goes away from the largest float, to
  // infinity. The first is just below it and still rounds down.
  EXPECT_EQ(to_f32(3.4028235677973362e38), std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isinf(to_f32(3.4028235677973366e38)));
  EXPECT_TRUE(std::isinf(to_f32(-1e300)));
  EXPECT_TRUE(std::isnan(to_f32(std::nan(""))));
}

}  // namespace
}  // namespace quorvel::json

namespace quorvel::json {
namespace {

// Short literals take an exact shortcut, long ones the general conversion;
// both must give the correctly rounded double.
TEST(Parse, FloatLiteralsReadAsTheNearestDouble) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 gen(3);
  for (int i = 0; i < 20000; ++i) {
    // Random bits used as a double spread over the full range of exponents, subnormals included,
    // which random decimal values would hardly reach. Infinities and NaNs are skipped because JSON
    // has no literal for them.
    std::uint64_t b = gen();
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text;
    write_f64(d, text);
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text;
    double back = v->as_number().f;
    // Comparing the bytes also tells -0.0 from 0.0, which `==` treats as equal.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
  for (int i = 0; i < 20000; ++i) {
    // Decimal literals of up to 20 digits with a point somewhere.
    std::string digits = std::to_string(gen() % 100000000000000000ull);
    std::size_t point = gen() % (digits.size() + 1);
    // With digits `12345`, point 2 gives `12.345`, point 0 gives `0.12345` and point 5 gives
    // `12345.0`. A zero fills the empty side because JSON requires a digit both before and after
    // the point. The exponent runs from -25 to 24.
    std::string text = (point == 0 ? "0" : digits.substr(0, point)) + "." +
                       (point == digits.size() ? "0" : digits.substr(point)) + "e" +
                       std::to_string(static_cast<int>(gen() % 50) - 25);
    double expected = 0;
    // The standard library's conversion serves as the reference, as it yields the nearest double.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v->as_number().f, expected) << text;
  }
}

// A list of bytes is read straight into bytes; any other array is left
// untouched for the value reader, which then reads it (or fails) as before.
TEST(ReaderByteList, OnlyPlainIntegersUpTo255AreTakenAsBytes) {
  const struct {
    const char* text;
    std::vector<std::uint8_t> bytes;
  } taken[] = {{"[]", {}}, {"[ ]", {}}, {"[0,255, 7 ,\n10]", {0, 255, 7, 10}}};
  for (const auto& c : taken) {
    Reader r(c.text);
    ASSERT_EQ(r.peek(), '[');
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(r.read_byte_list(out)) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
    EXPECT_TRUE(r.finish()) << c.text;
  }
  // Some of these are valid JSON that is no byte list, such as `[1.0]` or `[null]`, others are
  // malformed, such as `[01]` or `[1,2`. Both sorts are declined in the same way.
  for (const char* text : {"[256]", "[1000]", "[-1]", "[1.0]", "[1e2]", "[01]", "[1,]", "[1 2]",
                           "[\"a\"]", "[[1]]", "[1", "[1,2", "[null]"}) {
    Reader r(text);
    ASSERT_EQ(r.peek(), '[');
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(r.read_byte_list(out)) << text;
    // Declining is not an error: no failure is recorded, the position is back at the bracket and
    // no partial bytes remain. In `[1,2` two numbers were readable before the end was reached, yet
    // `out` must be empty.
    EXPECT_FALSE(r.failed()) << text;
    EXPECT_EQ(r.offset(), 0u) << text;
    EXPECT_TRUE(out.empty()) << text;
    Value v;
    // The same reader goes on with the general method and must agree with a fresh parse: `[1.0]`
    // is read, `[01]` fails.
    const bool read = r.read_value(v) && r.finish();
    EXPECT_EQ(read, parse(text).ok()) << text;
  }
}

}  // namespace
}  // namespace quorvel::json
