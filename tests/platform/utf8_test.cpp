/*
 * Checks lossy_utf8 and is_valid_utf8 on the same inputs, so repair and validity must agree.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(Utf8, LossyReplacesEachMaximalInvalidSequence) {
  // E2 82 begins a valid sequence and gets one mark together. After ED only 80 to 9F may follow,
  // so ED A0 80 breaks at once and each byte gets its own.
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"plain", "plain", true},
      {"Fotografia \xC3\xA7\xC3\xA3o", "Fotografia \xC3\xA7\xC3\xA3o", true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"\xE2\x82", "\xEF\xBF\xBD", false},  // truncated 3-byte sequence: one mark
      {"\xE2\x82x", "\xEF\xBF\xBDx", false},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
  }
}

}  // namespace
}  // namespace quorvel::platform
