#include "auth/providers.hpp"

#include <cstdlib>

namespace quorvel::auth {

namespace {

struct Provider {
  std::string_view key;
  const char* env;
  std::string_view fallback;
};

constexpr Provider kProviders[] = {
    {"olvo", "QUORVEL_API_OLVO", QUORVEL_DEFAULT_API_OLVO},
    {"dravo", "QUORVEL_API_DRAVO", QUORVEL_DEFAULT_API_DRAVO},
};

}  // namespace

bool is_provider(std::string_view provider) {
  for (const auto& p : kProviders)
    if (p.key == provider) return true;
  return false;
}

Result<std::string> base_url(std::string_view provider) {
  for (const auto& p : kProviders) {
    if (p.key != provider) continue;
    if (const char* value = std::getenv(p.env); value != nullptr && is_utf8(value))
      return std::string(value);
    return std::string(p.fallback);
  }
  return Failure("provedor desconhecido");
}

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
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
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace quorvel::auth
