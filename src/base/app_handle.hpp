// What a host (the window or the headless driver) hands the commands: the
// per-application folders, the event sink and the application version.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

// Sends one event to every window. `payload_json` is the payload's JSON text
// exactly as the page receives it. Safe to call from any thread; a failure to
// deliver is ignored by the callers.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

struct AppHandle {
  std::filesystem::path data_dir;   // $XDG_DATA_HOME/app.quorvel.desktop
  std::filesystem::path cache_dir;  // $XDG_CACHE_HOME/app.quorvel.desktop
  EventSink emit;
  std::string version = QUORVEL_VERSION;  // the project version

  void send(std::string_view event, std::string payload_json) const {
    if (emit) emit(event, std::move(payload_json));
  }
};

inline constexpr std::string_view kAppIdentifier = "app.quorvel.desktop";

}  // namespace quorvel
