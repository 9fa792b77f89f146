// Album and photo ids.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::store {

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits,
// leading zeros included. The empty input gives "cbf29ce484222325".
std::string fnv1a64_hex(std::string_view bytes);

// True for exactly 16 characters, each 0-9 or a-f. Only a text of this form
// is ever used to build a path from an album id.
bool is_album_id(std::string_view text);

}  // namespace quorvel::store

namespace quorvel {
using store::fnv1a64_hex;
using store::is_album_id;
}  // namespace quorvel
