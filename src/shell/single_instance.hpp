// One window per data folder, as desktop apps are. The folder's lock
// (platform/lock_file.hpp, taken by main) decides which start runs; the
// session bus only lets a later start bring the running window forward.
// Neither side ever waits on the bus without a time limit.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/failure.hpp"

namespace quorvel::shell {

// The running window's side: offers on the session bus, under the name of
// `data_dir` (instance_id.hpp), to bring the window forward when a later
// start asks. Works in the background from the main loop: without a
// reachable bus nothing is offered, and while another process holds the
// name this one waits in the bus's queue for it.
class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  void serve(const std::filesystem::path& data_dir, GtkWindow* window);

 private:
  struct Service;
  Service* service_ = nullptr;  // for the life of the process
};

// How long a later start tries to reach the running window.
inline constexpr std::chrono::milliseconds kPresentLimit{5000};

// A later start's side: asks the window that runs on `data_dir` to come
// forward, waiting at most `limit` in all (the bus connection included).
// Answers once the window has taken the request, or fails with why it could
// not be reached, in words for the user.
Status present_running_window(const std::filesystem::path& data_dir,
                              std::chrono::milliseconds limit = kPresentLimit);

// The one line a start refused by the lock prints: the app is already open
// on this data folder, and why its window could not be brought forward.
std::string already_open_text(const std::filesystem::path& data_dir, const std::string& reason);

}  // namespace quorvel::shell
