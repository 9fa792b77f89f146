// Failure values turned into the texts that commands reject with.
#pragma once

#include <string>

#include "base/failure.hpp"

namespace quorvel::commands {

// The outermost message alone (album store and folder scan failures).
inline std::string store_error_text(const Failure& f) {
  return f.message;
}

// The message, then ": " and each cause from the nearest to the deepest.
inline std::string error_chain_text(const Failure& f) {
  return f.chain_text();
}

// An I/O failure's text: the operating system's description with its error
// number, or the failure's own message ("programa não encontrado").
inline std::string io_error_text(const Failure& f) {
  return f.message;
}

// The text of a failure of the dispatcher itself (a fault in a blocking
// body, an answer that cannot be encoded).
inline std::string framework_error_text(const std::string& description) {
  return description;
}

// "invalid args `key` for command `command`: reason".
std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& reason);
std::string missing_key_reason(const std::string& command, const std::string& key);
std::string bytes_payload_reason(const std::string& command, const std::string& key);

// "Command <name> not found".
std::string unknown_command_text(const std::string& name);

}  // namespace quorvel::commands
