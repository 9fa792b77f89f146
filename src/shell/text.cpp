/*
 * Converts text between raw bytes and the escaped forms used in URLs, JSON and form bodies.
 */
#include "shell/text.hpp"

#include "json/writer.hpp"

#include <cstdint>

namespace quorvel::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // "%41" gives 4 * 16 + 1 = 65, "A". When the digits are wrong only the "%" is copied and
    // scanning resumes right after it, so "%%41" gives "%A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

std::string percent_encode_path(std::string_view in) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up index kHex within 0 to 15: 0xE9 gives "%E9".
  for (unsigned char c : in) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string json_quote(std::string_view in) {
  std::string out;
  json::write_string(in, out);
  return out;
}

// The first matching key wins. A key without "=" yields an empty string, an absent key nullopt.
std::optional<std::string> form_value(std::string_view body, std::string_view key) {
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    std::size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto decode = [](std::string_view s) {
      // "+" becomes a space before the escapes are decoded, so a "+" sent as "%2B" survives.
      std::string plus(s);
      for (auto& c : plus)
        if (c == '+') c = ' ';
      return percent_decode(plus);
    };
    if (decode(k) == key) return decode(v);
  }
  return std::nullopt;
}

}  // namespace quorvel::shell
