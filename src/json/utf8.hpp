// UTF-8 well-formedness (Unicode table 3-7), shared by reader and writer.
#pragma once

#include <cstddef>

namespace quorvel::json::detail {

// At p (n > 0 bytes available, p[0] >= 0x80): the length of the well-formed
// sequence starting there, or 0 with `bad` set to the length of the maximal
// ill-formed subpart (at least 1).
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  unsigned char c = p[0];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) {
      bad = i;
      return 0;
    }
    unsigned char b = p[i];
    unsigned char l = i == 1 ? lo : 0x80;
    unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = i;
      return 0;
    }
  }
  return len;
}

}  // namespace quorvel::json::detail
