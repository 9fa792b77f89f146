// Small text helpers of the window's URL schemes and bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text_util.hpp"

namespace quorvel::shell {

// Decodes "%XX" escapes byte for byte; a "%" not followed by two hex digits
// stays as it is. "+" is kept (this is a URL path, not a form).
std::string percent_decode(std::string_view in);

using text::utf8_lossy;

// Escapes every byte outside the unreserved set and "/" as "%XX".
std::string percent_encode_path(std::string_view in);

// The text as a JSON string literal (quotes included); invalid UTF-8 becomes
// U+FFFD first.
std::string json_quote(std::string_view in);

// The value of `key` in an application/x-www-form-urlencoded body.
std::optional<std::string> form_value(std::string_view body, std::string_view key);

}  // namespace quorvel::shell
