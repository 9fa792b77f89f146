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

// True for "olvo" and "dravo", compared byte for byte.
bool is_provider(std::string_view provider);

}  // namespace quorvel::auth
