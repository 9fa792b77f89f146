// Standard base64 (RFC 4648, with padding) for the byte payloads of the
// headless driver's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::dispatch {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Nothing when the text is not padded base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvel::dispatch
