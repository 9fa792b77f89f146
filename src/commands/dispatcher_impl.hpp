// What tests may change in a dispatcher beyond its services: the blocking
// pool (to see a pool that cannot start threads) and the call that opens
// folders for listing during a folder scan (to hold a scan on cue).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "runtime/blocking_pool.hpp"
#include "store/walk.hpp"

namespace quorvel::commands {

struct DispatcherOptions {
  std::unique_ptr<runtime::BlockingPool> pool;
  store::OpenDirFn open_dir;
};

Result<std::unique_ptr<Dispatcher>> create_dispatcher(AppHandle app, Services services,
                                                      std::vector<std::string> command_line,
                                                      DispatcherOptions options);

// The text a call gets when no thread can be started for its work.
inline constexpr const char kCannotStartWork[] = "não foi possível iniciar a tarefa";

}  // namespace quorvel::commands
