/*
 * Builds the rejection texts for unknown commands and unusable arguments by joining names into
 * fixed wording.
 */
#include "commands/texts.hpp"

namespace quorvel::commands {

std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// Takes the command first, while invalid_args_text takes the key first; both are strings, so
// swapped arguments still compile.
std::string missing_key_reason(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

std::string bytes_payload_reason(const std::string& command, const std::string& key) {
  return "command " + command + " expected a value for key " + key +
         " but the IPC call used a bytes payload";
}

std::string unknown_command_text(const std::string& name) {
  return "Command " + name + " not found";
}

}  // namespace quorvel::commands
