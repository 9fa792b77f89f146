// UTF-8 checks and the lossy conversion of file names and paths to text.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quorvel::platform
