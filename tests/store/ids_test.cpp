/*
 * Pins the 16-digit text form of the hash used for ids, and the check that tells whether a text
 * has that form.
 */
#include "store/ids.hpp"

#include <gtest/gtest.h>

namespace quorvel::store {
namespace {

TEST(Fnv1a64Hex, KnownHashesWithLeadingZeros) {
  const struct {
    std::string_view bytes;
    const char* hex;
  } cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
      {"IMG_0001.jpg", "c76ec3b57ae15207"},
      {"x0", "08f10807b58d7275"},  // leading zero kept
      {std::string_view("\0\xff", 2), nullptr},
  };
  // The last row has no expected hash, so only its length is checked. Its explicit size of 2 keeps
  // the byte after the NUL in the view.
  for (const auto& c : cases) {
    const std::string got = fnv1a64_hex(c.bytes);
    EXPECT_EQ(got.size(), 16u);
    if (c.hex) {
      EXPECT_EQ(got, c.hex) << c.bytes;
    }
  }
}

// "../../etc/passwd" is exactly 16 characters long, so a length check alone would let it through;
// the check of each character turns it down.
TEST(IsAlbumId, OnlySixteenLowerCaseHexDigits) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"cbf29ce484222325", true},  {"0123456789abcdef", true},   {"CBF29CE484222325", false},
      {"cbf29ce48422232", false},  {"cbf29ce4842223250", false}, {"../../etc/passwd", false},
      {"cbf29ce4/4222325", false}, {"cbf29ce48422232g", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_album_id(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace quorvel::store
