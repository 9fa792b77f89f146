// File drops on the window: GTK's drag signals of one widget, turned into
// the page's drag-and-drop events by a DropTracker.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/drops.hpp"

namespace quorvel::shell {

class DropGlue {
 public:
  using Send = std::function<void(const PageEvent&)>;
  explicit DropGlue(Send send) : send_(std::move(send)) {}
  DropGlue(const DropGlue&) = delete;
  DropGlue& operator=(const DropGlue&) = delete;

  // Makes `target` the drop target of the window in place of the view's
  // own drop handling (switched off). The glue must outlive both widgets.
  void connect(GtkWidget* target, GtkWidget* view);

 private:
  void send(const std::optional<PageEvent>& e) {
    if (e) send_(*e);
  }

  DropTracker tracker_;
  Send send_;
};

}  // namespace quorvel::shell
