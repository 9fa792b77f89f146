// The framework services that the page calls through the bridge's plugin
// route: the version, the folder and file dialog, the opener (links and the
// file manager's reveal) and the window moves of the drag regions.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/bridge.hpp"

namespace quorvel::shell {

// What the services act on.
struct PageServiceHost {
  GtkWindow* window = nullptr;
  std::string version;
  bool automation = false;
};

// Runs one allowed service with its form-encoded arguments and answers the
// request (at once or when the service ends).
void run_page_service(const PageServiceHost& host, WebKitURISchemeRequest* request, PluginOp op,
                      const std::string& body);

}  // namespace quorvel::shell
