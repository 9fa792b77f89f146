// The script injected at document start into our own pages.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The source of page_api.js with the window's key for the bridge's
// messages and the names of the commands that answer raw bytes (from the
// command table) written in.
std::string page_script(std::string_view key);

}  // namespace quorvel::shell
