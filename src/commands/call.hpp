// One call of the page and its answer, as the hosts (the window and the
// headless driver) hand them to the dispatcher and take them back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"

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
  std::vector<std::uint8_t> bytes;  // Kind::Bytes, unless `file` holds them
  // Kind::Bytes: an open file whose content, up to its size when it was
  // opened, is the answer, not read yet: the host reads it with
  // read_reply_file when it sends the answer.
  std::shared_ptr<const platform::RegularFile> file;
};

Reply json_reply(std::string text);
Reply rejection(std::string text);
Reply bytes_reply(std::vector<std::uint8_t> bytes);
Reply file_reply(platform::RegularFile file);

// Reads the file of a reply that holds one into its bytes and lets the file
// go; a failed read makes the reply a rejection with the system's text.
// Other replies stay as they are.
void read_reply_file(Reply& reply);

}  // namespace quorvel::commands
