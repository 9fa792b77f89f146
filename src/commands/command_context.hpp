// What every command body works with, and the rejection of the first
// argument that a body could not take.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "commands/app_state.hpp"
#include "commands/call.hpp"
#include "commands/ports.hpp"

namespace quorvel::commands {

struct CommandContext {
  AppHandle app;
  Services services;
  std::shared_ptr<AppState> state;
  // The host program's command line, its name first.
  std::vector<std::string> command_line;
};

// The rejection of the first argument result that failed, taken in the
// order given (a command's order of arguments), or nothing when every one
// was taken. The getters' failure messages are already the rejection texts.
template <typename... Results>
std::optional<Reply> argument_failure(const Results&... results) {
  std::optional<Reply> first;
  auto check = [&first](const auto& r) {
    if (!first && !r.ok()) first = rejection(r.failure().message);
  };
  (check(results), ...);
  return first;
}

}  // namespace quorvel::commands
