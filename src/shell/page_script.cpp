// The page API script (page_api.js), pulled into the executable as it is.
#include "shell/page_script.hpp"

#include "commands/dispatcher.hpp"

// The closing zero byte ends the text, because .incbin adds none and the script is read as a C
// string below.
__asm__(
    ".section .rodata\n"
    "quorvel_page_script:\n"
    ".incbin \"" QUORVEL_PAGE_SCRIPT
    "\"\n"
    ".byte 0\n"
    ".previous\n");
extern "C" const char quorvel_page_script[];

namespace quorvel::shell {

namespace {

// Replaces just the first occurrence; a source without the placeholder stays as it is.
void write_in(std::string& source, std::string_view place, std::string_view value) {
  const std::size_t at = source.find(place);
  if (at != std::string::npos) source.replace(at, place.size(), value);
}

}  // namespace

std::string page_script(std::string_view key) {
  std::string bytes;
  // Joins the names with commas and no spaces, as in "a,b"; no names give an empty text.
  for (std::string_view name : commands::raw_bytes_commands()) {
    if (!bytes.empty()) bytes += ',';
    bytes += name;
  }
  std::string source = quorvel_page_script;
  write_in(source, "@QUORVEL_BRIDGE_KEY@", key);
  write_in(source, "@QUORVEL_RAW_BYTES_COMMANDS@", bytes);
  return source;
}

}  // namespace quorvel::shell
