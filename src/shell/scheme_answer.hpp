// How the window answers a request of one of its URL schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/bridge.hpp"

namespace quorvel::shell {

inline constexpr const char* kPlainText = "text/plain; charset=utf-8";

// Answers `request` with a status, a content type and a body. `cors` adds
// the headers a cross-origin fetch of the page needs (bridge answers).
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, bool cors);

// A bridge rejection: status 400 with the text alone (made valid UTF-8).
void answer_rejection(WebKitURISchemeRequest* request, std::string_view text);

// The answer of a bridge request: the reply as encode_reply writes it.
// Holds the request until it is answered.
PageAnswer scheme_answer(WebKitURISchemeRequest* request);

}  // namespace quorvel::shell
