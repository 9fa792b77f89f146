// One call of the page and its answer, as the hosts (the window and the
// headless driver) hand them to the dispatcher and take them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::commands {

// The command name and either its arguments (a JSON object text) or raw
// bytes.
struct Call {
  std::string name;
  std::string args_json = "{}";
  std::optional<std::vector<std::uint8_t>> bytes;
};

struct Reply {
  enum class Kind { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  std::string text;                 // the answer's JSON text, or the rejection text
  std::vector<std::uint8_t> bytes;  // Kind::Bytes
};

Reply json_reply(std::string text);
Reply rejection(std::string text);
Reply bytes_reply(std::vector<std::uint8_t> bytes);

}  // namespace quorvel::commands
