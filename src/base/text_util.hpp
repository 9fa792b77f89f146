// Text helpers shared by every module: UTF-8 well-formedness (Unicode table
// 3-7), lossy conversion and decoding, the White_Space trim of user texts,
// ASCII lower-casing and the NUL check of paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::text {

// The cause given for a path holding a NUL byte, which a C call would cut.
inline constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

// The replacement character U+FFFD as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// At p (n > 0 bytes available, p[0] >= 0x80): the length of the well-formed
// sequence starting there, or 0 with `bad` set to the length of the maximal
// ill-formed subpart (at least 1), which counts as one U+FFFD.
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  const unsigned char c = p[0];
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
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = i;
      return 0;
    }
  }
  return len;
}

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every maximal ill-formed subpart becomes U+FFFD.
// Valid UTF-8 comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// What decode_utf8 gives for an ill-formed subpart.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// The code point starting at s[i] (i < s.size()), with `len` set to its byte
// length; an ill-formed subpart gives kInvalidCodePoint with `len` its length.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(char32_t cp, std::string& out);

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The text without the White_Space characters at both ends. An ill-formed
// byte is never white space.
std::string_view trim_white_space(std::string_view s);

// 'A'-'Z' to 'a'-'z'; every other byte stays as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view s);
void ascii_lower_in_place(std::string& s);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view s);

// Whether the text holds a C0 control byte (below 0x20) or DEL (0x7F).
bool has_control_bytes(std::string_view s);

// Whether the text holds a NUL byte.
inline bool has_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

}  // namespace quorvel::text
