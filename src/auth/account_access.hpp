// The account access the commands call: the sign-in commands and the
// forwarding of backend calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "auth/http.hpp"
#include "auth/secret_store.hpp"
#include "commands/ports.hpp"
#include "json/value.hpp"

namespace quorvel::auth {

// The desktop's Secret Service and libcurl on one network thread.
std::shared_ptr<AccountAccess> make_account_access();
// The same over other parts (tests swap either).
std::shared_ptr<AccountAccess> make_account_access(std::shared_ptr<SecretStore> store,
                                                   std::shared_ptr<HttpTransport> transport);

// A backend path: "/api/" first; no "..", no percent-encoded dot ("%2e" in
// any case), no backslash and no control byte anywhere. Fails with
// "caminho inválido".
Status check_api_path(std::string_view path);

// The response body as the page gets it: the bytes as UTF-8 (ill-formed
// sequences replaced), parsed as one JSON value, else that text as a string.
json::Value response_body_value(std::string_view bytes);

// {"status":<n>,"body":<value>}
std::string encode_api_response(std::uint16_t status, const json::Value& body);

}  // namespace quorvel::auth
