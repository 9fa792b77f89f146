// The command dispatcher shared by the window and the headless driver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "commands/call.hpp"
#include "commands/ports.hpp"

namespace quorvel::commands {

class Dispatcher {
 public:
  // The setup step: creates the store on the handle's folders and the one
  // application state. `command_line` is the host program's own command
  // line, its name first; the start-up folder comes from it. A failure
  // aborts start-up.
  static Result<std::unique_ptr<Dispatcher>> create(AppHandle app, Services services,
                                                    std::vector<std::string> command_line);
  virtual ~Dispatcher() = default;

  // Takes calls in arrival order: synchronous commands run one after another
  // on the command thread, asynchronous ones as tasks. `done` is called
  // exactly once, from any thread.
  virtual void invoke(Call call, std::function<void(Reply)> done) = 0;

  // Waits until every call taken so far has been answered.
  virtual void drain() = 0;
};

// True for the commands that run as tasks (their answers may come after
// those of later calls); false for the synchronous ones and unknown names.
bool is_async_command(std::string_view name);

// The commands whose answer is raw bytes, in the table's order.
std::vector<std::string_view> raw_bytes_commands();

}  // namespace quorvel::commands
