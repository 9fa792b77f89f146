// The two account providers and their backend base URLs.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"

namespace quorvel::auth {

// The base URL of the provider's backend: the value of QUORVEL_API_OLVO or
// QUORVEL_API_DRAVO when it is set to valid UTF-8 (read on every call, used
// as it stands), else the built-in default. Fails with "provedor
// desconhecido" for any key but "olvo" and "dravo".
Result<std::string> base_url(std::string_view provider);

// The provider's built-in base URL, whatever the environment says. Fails as
// base_url does.
Result<std::string> default_base_url(std::string_view provider);

// The backend a base URL names, as a sign-in records it: scheme, host and
// port ("https://api.dravo.test", "http://127.0.0.1:8602"; the scheme's own
// port left out). A base URL that is no usable URL gives itself, which
// names no backend.
std::string backend_origin(const std::string& base_url);

// Whether `base_url` reaches the backend `origin` names: both usable URLs
// of one scheme, host and port.
bool is_backend_at(const std::string& origin, const std::string& base_url);

}  // namespace quorvel::auth
