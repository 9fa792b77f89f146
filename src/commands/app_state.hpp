// The one state the commands share for the life of the application: the
// album store and the album lock. The lock guards no data of its own; it
// orders each load, change and save of album files across all commands.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "store/store.hpp"

namespace quorvel::commands {

struct AppState {
  explicit AppState(Store s) : store(std::move(s)) {}
  Store store;
  // A plain mutex, always held through a guard: a command that fails or
  // throws releases it, and it stays usable.
  std::mutex lock;
  // Whether this run's first album list has asked for its newest album to be
  // read ahead.
  std::atomic<bool> read_ahead_asked{false};
};

using AlbumLock = std::unique_lock<std::mutex>;

}  // namespace quorvel::commands
