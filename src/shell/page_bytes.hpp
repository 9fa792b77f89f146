// Raw-bytes answers handed to the page's web process in one message: an
// open file for the window's module there (web_extension.cpp), which reads
// it once into the page's buffer when the page script takes the answer.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "commands/call.hpp"

namespace quorvel::shell {

// The folder beside the executable that holds the module.
std::string web_extension_folder();

// Sends a raw-bytes reply to the view's page under `route`: the file it
// holds (another descriptor of it), or else a sealed memory file of its
// bytes, with the size to read. `done(true)` once the module holds them,
// `done(false)` when the page has no module to take them (or the memory
// file could not be made), on the main thread. The reply keeps its file.
void send_page_bytes(WebKitWebView* view, const std::string& route, const commands::Reply& bytes,
                     std::function<void(bool)> done);

}  // namespace quorvel::shell
