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

std::string page_script(std::string_view key) {
  static constexpr std::string_view kPlace = "@QUORVEL_BRIDGE_KEY@";
  std::string source = quorvel_page_script;
  const std::size_t at = source.find(kPlace);
  if (at != std::string::npos) source.replace(at, kPlace.size(), key);
  return source;
}

}  // namespace quorvel::shell
