/*
 * Maps a provider key to its backend base URL and compares backends by origin. The base URL is
 * returned unchecked; the two origin functions put it through check_url, so the transport's URL
 * rules decide what names a backend.
 */
#include "auth/providers.hpp"

#include <cstdlib>

#include "auth/http.hpp"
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

Result<std::string> default_base_url(std::string_view provider) {
  for (const auto& p : kProviders)
    if (p.key == provider) return std::string(p.fallback);
  return Failure("provedor desconhecido");
}

std::string backend_origin(const std::string& base_url) {
  auto url = check_url(base_url);
  if (!url) return base_url;
  std::string origin = url->scheme + "://" + url->host;
  const bool own_port = (url->scheme == "https" && url->port == "443") ||
                        (url->scheme == "http" && url->port == "80");
  if (!own_port) origin += ":" + url->port;
  return origin;
}

bool is_backend_at(const std::string& origin, const std::string& base_url) {
  auto at = check_url(origin);
  auto to = check_url(base_url);
  // Two equal texts do not match when they are no usable URLs.
  return at && to && same_origin(*at, *to);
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
