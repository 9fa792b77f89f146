// The page API script (page_api.js), pulled into the executable as it is.
#include "shell/page_script.hpp"

__asm__(
    ".section .rodata\n"
    "quorvel_page_script:\n"
    ".incbin \"" QUORVEL_PAGE_SCRIPT
    "\"\n"
    ".byte 0\n"
    ".previous\n");
extern "C" const char quorvel_page_script[];

namespace quorvel::shell {

const char* page_script() {
  return quorvel_page_script;
}

}  // namespace quorvel::shell
