// Raw-bytes answers handed to the page's web process in one message: a
// sealed memory file for the window's module there (web_extension.cpp),
// which gives the page script each answer once, as an ArrayBuffer.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::shell {

// The folder beside the executable that holds the module.
std::string web_extension_folder();

// Sends the bytes to the view's page under `route`; `done(true)` once the
// module holds them, `done(false)` when the page has no module to take them
// (or the memory file could not be made), on the main thread.
void send_page_bytes(WebKitWebView* view, const std::string& route,
                     const std::vector<std::uint8_t>& bytes, std::function<void(bool)> done);

}  // namespace quorvel::shell
