// The script injected at document start into our own pages.
#pragma once

namespace quorvel::shell {

// NUL-terminated source of page_api.js.
const char* page_script();

}  // namespace quorvel::shell
