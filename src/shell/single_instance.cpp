/*
 * Brings the window already open on a data folder forward over the session bus, from both ends.
 * The running process registers an object whose Present method raises its window, and then asks
 * for the bus name. A later start connects, calls Present on that name and tries again while
 * nobody owns it, all on a private main context under one deadline. Both ends derive the name and
 * the object path from the data folder, so they meet without sharing anything else.
 */
#include "shell/single_instance.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macro of the same name would stand for our Status below.
#undef Status
#endif

#include <cstdlib>
#include <optional>

#include "shell/instance_id.hpp"

namespace quorvel::shell {

namespace {

// The caller addresses this interface and the XML below declares it to the bus: the two names must
// stay equal.
constexpr const char* kInterface = "app.quorvel.desktop.Window";
constexpr const char* kIntrospection =
    "<node><interface name='app.quorvel.desktop.Window'>"
    "<method name='Present'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// The object of the window on the bus: the name with its dots as slashes.
std::string object_path(const std::string& bus_name) {
  // A name "a.b.c" gives "/a/b/c". Both ends build the path here, so a change of the rule reaches
  // caller and object together.
  std::string path = "/" + bus_name;
  for (char& c : path)
    if (c == '.') c = '/';
  return path;
}

// The startup notice of this start, so the window manager lets the running
// window come forward for it.
std::optional<std::string> startup_id() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    // On an X11 display GDK's answer is final: without an id there, the environment variables are
    // not tried.
    const char* id = gdk_x11_display_get_startup_notification_id(display);
    if (id != nullptr && *id != '\0') return std::string(id);
    return std::nullopt;
  }
#endif
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* id = std::getenv(name); id != nullptr && *id != '\0') return std::string(id);
  return std::nullopt;
}

}  // namespace

// ---- the running window ----------------------------------------------------

struct SingleInstance::Service {
  std::string name;
  std::string path;
  // Borrowed: no reference is taken, so the window must live as long as this service can receive
  // calls.
  GtkWindow* window = nullptr;
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint object = 0;
  guint owner = 0;

  // Cancelling comes first: a g_bus_get still under way then ends in an error, and its callback
  // returns without touching the deleted service. The name is given up before the object behind
  // it, the reverse of connected(), and the connection goes after both because they are registered
  // on it.
  ~Service() {
    g_cancellable_cancel(cancel);
    if (owner != 0) g_bus_unown_name(owner);
    if (object != 0) g_dbus_connection_unregister_object(bus, object);
    if (info != nullptr) g_dbus_node_info_unref(info);
    if (bus != nullptr) g_object_unref(bus);
    g_object_unref(cancel);
  }

  // Takes over the caller's reference to the connection, which the destructor releases.
  void connected(GDBusConnection* connection) {
    bus = connection;
    info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          if (g_strcmp0(method, "Present") != 0) return;
          static_cast<Service*>(self)->present(parameters);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object first, so that a call that comes right after the name is
    // taken finds it.
    object = g_dbus_connection_register_object(bus, path.c_str(), info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    // Without an object the name is not requested, so a later start finds no owner instead of a
    // name that cannot answer.
    if (object == 0) return;
    // Queued behind another owner of the name rather than refused: the name
    // comes to this window once that process lets it go.
    owner = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                         nullptr, nullptr, nullptr);
  }

  void present(GVariant* parameters) {
    GVariant* platform = nullptr;
    g_variant_get(parameters, "(@a{sv})", &platform);
    const char* id = nullptr;
    // "&s" lends a pointer into `platform` instead of copying, which is why `platform` is released
    // only at the end.
    if (!g_variant_lookup(platform, "desktop-startup-id", "&s", &id))
      g_variant_lookup(platform, "activation-token", "&s", &id);
    // The id has to be on the window before it is presented. A missing or empty one is skipped and
    // the window is still presented.
    if (id != nullptr && *id != '\0' && g_utf8_validate(id, -1, nullptr))
      gtk_window_set_startup_id(window, id);
    gtk_window_present(window);
    g_variant_unref(platform);
  }
};

SingleInstance::~SingleInstance() {
  delete service_;
}

// Only the first call counts: a second one returns at once, keeping the first folder and window.
// The name is requested later, when the main loop delivers the connection.
void SingleInstance::serve(const std::filesystem::path& data_dir, GtkWindow* window) {
  if (service_ != nullptr) return;
  service_ = new Service;
  service_->name = instance_application_id(data_dir);
  service_->path = object_path(service_->name);
  service_->window = window;
  g_bus_get(
      G_BUS_TYPE_SESSION, service_->cancel,
      +[](GObject*, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (bus == nullptr) {
          // No bus (or shutting down): the window runs without the offer.
          g_error_free(error);
          return;
        }
        static_cast<Service*>(self)->connected(bus);
      },
      service_);
}

// ---- a later start -------------------------------------------------------

namespace {

constexpr guint kRetryMs = 200;

// The state of one request, kept on the stack of present_running_window. Each callback gets its
// address, so it must outlive them all.
struct Ask {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  std::string name;
  std::string path;
  std::optional<std::string> token;
  gint64 deadline = 0;  // monotonic, microseconds
  std::chrono::milliseconds limit{};
  bool answered = false;
  bool no_owner = false;  // the last try found nobody holding the name
  std::string failure;

  ~Ask() {
    if (bus != nullptr) g_object_unref(bus);
    g_object_unref(cancel);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Ends the wait; an empty `why` goes with success. Cancelling makes a call still pending
  // complete with CANCELLED, which replied_with ignores, so this outcome is not replaced by that
  // error.
  void finish(std::string why = {}) {
    failure = std::move(why);
    g_cancellable_cancel(cancel);
    g_main_loop_quit(loop);
  }

  // Runs `fn` on the private context, which keeps its own reference to the source. The callbacks
  // passed here return G_SOURCE_REMOVE and so fire once.
  void later(guint ms, GSourceFunc fn) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, fn, this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }

  void call() {
    // Each try gets only what is left of the whole limit: 1200 ms into a limit of 5000, the call
    // may take 3800 ms. Stopping at zero also keeps -1, which GDBus reads as its default timeout,
    // from being passed.
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return timed_out();
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    if (token) {
      g_variant_builder_add(&platform, "{sv}", "desktop-startup-id",
                            g_variant_new_string(token->c_str()));
      g_variant_builder_add(&platform, "{sv}", "activation-token",
                            g_variant_new_string(token->c_str()));
    }
    // NO_AUTO_START keeps the bus from launching a program for the name; a missing owner comes
    // back as an error that replied_with turns into another try.
    g_dbus_connection_call(
        bus, name.c_str(), path.c_str(), kInterface, "Present", g_variant_new("(a{sv})", &platform),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(left_ms), cancel,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          auto* ask = static_cast<Ask*>(self);
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            g_variant_unref(reply);
            ask->answered = true;
            ask->finish();
            return;
          }
          ask->replied_with(error);
          g_error_free(error);
        },
        this);
  }

  // Sorts a failed call into three outcomes: no owner yet, so retry after kRetryMs; no reply in
  // time, so give up; anything else, so fail with the bus's own message.
  void replied_with(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // finished already
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      // The window may be starting and not hold its name yet: try again.
      no_owner = true;
      later(
          kRetryMs, +[](gpointer self) -> gboolean {
            static_cast<Ask*>(self)->call();
            return G_SOURCE_REMOVE;
          });
      return;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
      no_owner = false;
      return timed_out();
    }
    // The error belongs to the caller and is const, so the remote prefix is stripped from a copy.
    // finish() takes a string of its own before the copy is freed.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    finish(copy->message);
    g_error_free(copy);
  }

  void timed_out() {
    // Tells a name nobody held from a window that held it but stayed silent. The seconds are
    // whole: 5000 ms reads "5 s".
    if (no_owner) return finish("ela não atende no barramento de sessão");
    finish("ela não respondeu em " + std::to_string(limit.count() / 1000) + " s");
  }
};

}  // namespace

Status present_running_window(const std::filesystem::path& data_dir,
                              std::chrono::milliseconds limit) {
  Ask ask;
  ask.name = instance_application_id(data_dir);
  ask.path = object_path(ask.name);
  ask.token = startup_id();
  ask.limit = limit;
  ask.deadline = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
  // GDBus delivers its callbacks to the context that is the thread's default when a call starts,
  // so this must precede g_bus_get. Running the private loop leaves the sources of the main
  // context undisturbed.
  g_main_context_push_thread_default(ask.context);
  // One limit for everything, connecting to the bus included: a bus or a
  // window that never answers must not hold this start up.
  ask.later(
      static_cast<guint>(limit.count()), +[](gpointer self) -> gboolean {
        auto* a = static_cast<Ask*>(self);
        if (!a->answered) a->timed_out();
        return G_SOURCE_REMOVE;
      });
  g_bus_get(
      G_BUS_TYPE_SESSION, ask.cancel,
      +[](GObject*, GAsyncResult* result, gpointer self) {
        auto* a = static_cast<Ask*>(self);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (bus == nullptr) {
          // A cancelled connection means finish() has already run and stored the reason, so it is
          // left as it is.
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            a->finish(std::string("sem conexão com o barramento de sessão (") + error->message +
                      ")");
          g_error_free(error);
          return;
        }
        a->bus = bus;
        a->call();
      },
      &ask);
  g_main_loop_run(ask.loop);
  // Callbacks still pending see the cancellation; let them run while `ask`
  // lives.
  while (g_main_context_iteration(ask.context, FALSE)) {
  }
  g_main_context_pop_thread_default(ask.context);
  if (ask.answered) return ok_status();
  return Failure(ask.failure);
}

std::string already_open_text(const std::filesystem::path& data_dir, const std::string& reason) {
  return "O Quorvel já está aberto nesta pasta de dados (" + data_dir.string() +
         "), e a janela aberta não pôde ser trazida para a frente: " + reason + ".";
}

}  // namespace quorvel::shell
