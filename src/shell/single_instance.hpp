// One window per data folder, as desktop apps are: a second start on the
// same folder brings the running window forward and ends.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

namespace quorvel::shell {

class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Registers this process on the session bus as the window of `data_dir`
  // (instance_id.hpp). When another process already is, asks it to bring
  // its window forward and answers false: this start should end. Without a
  // session bus, or when registering fails, every start runs on its own.
  bool claim(const std::filesystem::path& data_dir);

  // The window brought forward when a later start asks.
  void forward_to(GtkWindow* window) { window_ = window; }

 private:
  GtkApplication* app_ = nullptr;  // for the life of the process
  GtkWindow* window_ = nullptr;
};

}  // namespace quorvel::shell
