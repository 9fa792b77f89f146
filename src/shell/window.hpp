// The application window: one GTK window holding the web view, with the
// page's URL schemes (schemes.hpp), the framework services of the page
// (page_services.hpp), file drops (drop_glue.hpp) and event delivery.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/scope.hpp"

namespace quorvel::shell {

struct Rgb {
  std::uint8_t r, g, b;
};

// The dark theme's background, seen before the page paints.
inline constexpr Rgb kWindowBackground{11, 12, 15};

struct WindowConfig {
  const char* title = "Quorvel";
  int width = 1480, height = 940;
  int min_width = 1080, min_height = 680;
  std::string version = QUORVEL_VERSION;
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
