#include "shell/single_instance.hpp"

#include <string>

#include "shell/instance_id.hpp"

namespace quorvel::shell {

bool SingleInstance::claim(const std::filesystem::path& data_dir) {
  const std::string id = instance_application_id(data_dir);
  app_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GApplication* app = G_APPLICATION(app_);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    g_error_free(error);
    return true;
  }
  if (!g_application_get_is_remote(app)) {
    // The startup notice of the later start travels with the call; GTK
    // applies it before this runs, so the window manager lets the window
    // come forward.
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       auto* s = static_cast<SingleInstance*>(self);
                       if (s->window_) gtk_window_present(s->window_);
                     }),
                     this);
    return true;
  }
  g_application_activate(app);
  // The call is sent without waiting for an answer: out before the process
  // ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return false;
}

}  // namespace quorvel::shell
