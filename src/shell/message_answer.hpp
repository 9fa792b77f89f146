// How the window reads and answers a call that came as a message of the
// view (window.webkit.messageHandlers.quorvel.postMessage in the page),
// whose reply carries the whole answer to the page at once.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace quorvel::shell {

// The texts of a message that is a list of texts; nothing for any other
// value.
std::vector<std::string> message_texts(JSCValue* message);

// Keeps a raw-bytes reply (its bytes or its open file) for the page to
// take, and then tells the route it takes them at ("answer/<n>"): from the
// window's module in its web process, else as a fetch of the bridge scheme.
using HoldBytes =
    std::function<void(commands::Reply bytes, std::function<void(std::string route)> ready)>;

// The answer of a message, as the page API reads it: the JSON text for a
// JSON answer; ["rejection", text] for a rejection (its text as the page's
// text decoding makes it of the bytes, see page_text); ["bytes", route] for
// raw bytes, which `hold` keeps: a reply carries no ArrayBuffer (it arrives
// as an empty object), and one message with a memory file, or else the
// bridge scheme, carries bytes faster than a text of their base64 form.
// Holds the reply until it is answered.
PageAnswer message_answer(WebKitScriptMessageReply* reply, JSCContext* context, HoldBytes hold);

}  // namespace quorvel::shell
