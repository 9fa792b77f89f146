/*
 * Checks, repairs, decodes and encodes UTF-8, and trims and classifies text, keeping no state
 * between calls. Validation and lossy conversion share one scan for ill-formed bytes, while
 * trimming walks the text through the decoder. Scan and decoder both rely on utf8_sequence, so
 * they agree on where a character or an ill-formed subpart ends.
 */
#include "base/text_util.hpp"

#include <cstdint>
#include <cstring>

namespace quorvel::text {

namespace {

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The position of the first ill-formed subpart at or after `from`, with
// `bad` its length; npos when there is none.
std::size_t next_ill_formed(std::string_view s, std::size_t from, std::size_t& bad) {
  const unsigned char* p = bytes_of(s);
  std::size_t i = from;
  while (i < s.size()) {
    // ASCII, most of a text, eight bytes at a time.
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      // Copied rather than read through a cast pointer, since p + i may not be aligned for a
      // 64-bit load.
      std::memcpy(&word, p + i, 8);
      // A set top bit marks a non-ASCII byte somewhere in the eight, in either byte order; the
      // single steps below then reach it.
      if (word & 0x8080808080808080u) break;
    }
    if (i == s.size()) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence(p + i, s.size() - i, bad);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t bad = 0;
  return next_ill_formed(s, 0, bad) == std::string_view::npos;
}

std::string utf8_lossy(std::string_view s) {
  std::size_t bad = 0;
  std::size_t at = next_ill_formed(s, 0, bad);
  if (at == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t run = 0;  // start of the pending run of well-formed bytes
  while (at != std::string_view::npos) {
    // For "a\xFFb", at and bad are 1: "a" and U+FFFD are appended, run becomes 2, and the final
    // append adds "b".
    out.append(s.data() + run, at - run);
    out.append(kReplacement);
    run = at + bad;
    at = next_ill_formed(s, run, bad);
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  const unsigned char* p = bytes_of(s) + i;
  if (p[0] < 0x80) {
    len = 1;
    return p[0];
  }
  std::size_t bad = 0;
  len = utf8_sequence(p, s.size() - i, bad);
  if (len == 0) {
    // Never 0, so a caller stepping by len always moves on.
    len = bad;
    return kInvalidCodePoint;
  }
  // Drops the length marker of the lead byte. E2 82 AC has len 3 and mask 0x0F, giving 2, then
  // 0x82, then 0x20AC.
  char32_t cp = p[0] & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return cp;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result points into `s` and must not outlive its bytes. Inner white space stays: " a b "
// gives begin 1, end 4.
std::string_view trim_white_space(std::string_view s) {
  // Forward over the characters, remembering where the first and the last
  // character that is not white space lie.
  std::size_t begin = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    if (!is_white_space(decode_utf8(s, i, len))) {
      if (begin == std::string_view::npos) begin = i;
      end = i + len;
    }
    i += len;
  }
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

void ascii_lower_in_place(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool has_control_bytes(std::string_view s) {
  // Unsigned matters: as negative chars, the bytes of non-ASCII letters would compare below 0x20
  // and count as controls.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace quorvel::text
