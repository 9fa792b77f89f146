// Work handed to the GTK main thread from any thread.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace quorvel::shell {

// Runs `fn` on the GTK main thread (at once when already there, else from
// the main loop).
inline void on_main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quorvel::shell
