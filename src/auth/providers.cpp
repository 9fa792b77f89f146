#include "auth/providers.hpp"

#include <cstdlib>

#include "base/text_util.hpp"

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
    if (const char* value = std::getenv(p.env); value != nullptr && text::is_valid_utf8(value))
      return std::string(value);
    return std::string(p.fallback);
  }
  return Failure("provedor desconhecido");
}

}  // namespace quorvel::auth
