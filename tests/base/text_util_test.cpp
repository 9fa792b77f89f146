#include "base/text_util.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::text {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain ação", "plain ação"},
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},  // a four-byte character stays
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3\x28", r + "("},
      {"\xE2\x82", r},  // a cut three-byte sequence
      {"\xE2\x82"
       "a",
       r + "a"},
      {"\xF0\x9F\x98", r},                  // a cut four-byte sequence
      {"\xED\xA0\x80", r + r + r},          // a surrogate: no valid prefix
      {"\xC0\xAF", r + r},                  // overlong
      {"\x80", r},                          // a lone continuation byte
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"ok\xC3", "ok" + r},                 // cut at the very end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8Lossy, FindsWhatLiesAnywhereInALongRunOfAscii) {
  // Long runs of ASCII are passed over several bytes at a time: a bad byte,
  // a cut sequence or a character at any place of such a run, and at its
  // end, must be seen as it is in a short text.
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string piece, lossy;
  } pieces[] = {
      {"\xFF", r},
      {"\x80", r},
      {"\xC3", r},
      {"\xE2\x82", r},
      {"\xC3\xA7", "\xC3\xA7"},
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
  };
  for (const auto& p : pieces) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after :
           {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{16}}) {
        const std::string head(before, 'a');
        const std::string tail(after, 'b');
        const std::string in = head + p.piece + tail;
        EXPECT_EQ(utf8_lossy(in), head + p.lossy + tail) << before << " " << after;
        EXPECT_EQ(is_valid_utf8(in), p.piece == p.lossy) << before << " " << after;
      }
    }
  }
}

TEST(Utf8Decode, GivesCodePointsAndTheLengthOfIllFormedSubparts) {
  const struct {
    std::string in;
    char32_t cp;
    std::size_t len;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA7", U'ç', 2},
      {"\xE3\x80\x80", 0x3000, 3},
      {"\xF0\x9F\x93\xB7", 0x1F4F7, 4},
      {"\xE2\x82"
       "a",
       kInvalidCodePoint, 2},
      {"\xFF", kInvalidCodePoint, 1},
  };
  for (const auto& c : cases) {
    std::size_t len = 0;
    EXPECT_EQ(decode_utf8(c.in, 0, len), c.cp) << c.in;
    EXPECT_EQ(len, c.len) << c.in;
    if (c.cp != kInvalidCodePoint) {
      std::string back;
      append_utf8(c.cp, back);
      EXPECT_EQ(back, c.in);
    }
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  Casamento  ", "Casamento"},
      {"\xE3\x80\x80", ""},  // U+3000 ideographic space
      {"\xC2\xA0"
       "Ensaio\xE2\x80\xAF",
       "Ensaio"},      // U+00A0, U+202F
      {"a b", "a b"},  // inner space stays
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},               // U+200B is not White_Space
      {" \xFF ", "\xFF"},  // an ill-formed byte is kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(AsciiText, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("IMG_01.JPG"), "img_01.jpg");
  EXPECT_EQ(ascii_lower("ÇÃO"), "ÇÃo");  // the bytes of Ç and Ã stay
  EXPECT_TRUE(is_ascii("abc"));
  EXPECT_FALSE(is_ascii("ação"));
  EXPECT_FALSE(has_nul("a/b"));
  EXPECT_TRUE(has_nul(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace quorvel::text
