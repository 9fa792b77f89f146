// How the window reads and answers a call that came as a message of the
// view (window.webkit.messageHandlers.quorvel.postMessage in the page),
// whose reply carries the whole answer to the page at once.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace quorvel::shell {

// The texts of a message that is a list of texts; nothing for any other
// value.
std::vector<std::string> message_texts(JSCValue* message);

// The answer of a message, as the page API reads it: the JSON text for a
// JSON answer; ["rejection", text] for a rejection (its text as the page's
// text decoding makes it of the bytes, see page_text). A reply carries no
// ArrayBuffer (it arrives as an empty object): a raw-bytes answer is
// rejected with kBytesByMessageText. Holds the reply until it is answered.
PageAnswer message_answer(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace quorvel::shell
