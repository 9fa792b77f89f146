// The command dispatcher shared by the window and the headless driver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "commands/services.hpp"

namespace quorvel::commands {

// One call of the page: the command name and either its arguments (a JSON
// object text) or raw bytes.
struct Call {
  std::string name;
  std::string args_json = "{}";
  std::optional<std::vector<std::uint8_t>> bytes;
};

struct Reply {
  enum class Kind { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  std::string text;                 // the answer's JSON text, or the rejection text
  std::vector<std::uint8_t> bytes;  // Kind::Bytes only
};

class Dispatcher {
 public:
  // The setup step: creates the store on the handle's folders and the one
  // application state. A failure aborts start-up.
  static Result<std::unique_ptr<Dispatcher>> create(AppHandle app, Services services);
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

}  // namespace quorvel::commands
