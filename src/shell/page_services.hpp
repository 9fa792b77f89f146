// The framework services that the page calls through the bridge's plugin
// route: the version, the folder and file dialog, the opener (links and the
// file manager's reveal) and the window moves of the drag regions.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/bridge.hpp"

namespace quorvel::shell {

// The file or folder dialog on screen, if any: one at a time.
struct OpenDialog {
  GtkFileChooserNative* chooser = nullptr;
};

// What the services act on.
struct PageServiceHost {
  GtkWindow* window = nullptr;
  std::string version;
  bool automation = false;
  std::shared_ptr<OpenDialog> dialog = std::make_shared<OpenDialog>();
};

// The rejection of a dialog asked for while another one is on screen.
inline constexpr const char* kDialogOpenText = "Já há uma janela de escolha aberta.";

// Runs one allowed service with its form-encoded arguments and answers the
// call (at once or when the service ends).
void run_page_service(const PageServiceHost& host, PluginOp op, const std::string& body,
                      PageAnswer answer);

}  // namespace quorvel::shell
