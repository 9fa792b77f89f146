// The application window: one GTK window holding the web view, the URL
// schemes of the page (embedded assets, bridge, local files), the bridge to
// the command dispatcher, event delivery, file drops and the plugins.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/scope.hpp"

namespace quorvel::shell {

struct WindowConfig {
  const char* title = "Quorvel";
  int width = 1480, height = 940;
  int min_width = 1080, min_height = 680;
  GdkRGBA background{11 / 255.0, 12 / 255.0, 15 / 255.0, 1.0};
  std::string version = "1.0.0";
  bool automation = false;  // WebDriver may drive the view (test runs only)
};

class Window {
 public:
  Window(WindowConfig config, AssetTable assets);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates and shows the window; the page is not loaded yet.
  void create();
  // Hands the window the dispatcher and the file scope, then loads the page.
  void start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope);

  // Sends an event to the page; safe from any thread.
  void emit(std::string_view event, std::string payload_json);

  GtkWindow* gtk_window() const { return window_; }

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  GtkWindow* window_ = nullptr;
};

}  // namespace quorvel::shell
