#include "shell/page_services.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// The JSON text of a file chooser's answer.
std::string chooser_answer(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name) return "null";
    std::string out = json_quote(name);
    g_free(name);
    return out;
  }
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    paths.emplace_back(static_cast<char*>(n->data));
    g_free(n->data);
  }
  g_slist_free(names);
  return paths.empty() ? "null" : json_string_list(paths);
}

using commands::json_reply;
using commands::rejection;

// A service that ended: null, or its error's message as the rejection.
void answer_outcome(const PageAnswer& answer, GError* error) {
  if (!error) {
    answer(json_reply("null"));
    return;
  }
  answer(rejection(error->message));
  g_error_free(error);
}

// The answer of a service that ends later, kept for the callback that ends
// it (which takes it back with `taken`).
gpointer keep(PageAnswer answer) {
  return new PageAnswer(std::move(answer));
}
std::unique_ptr<PageAnswer> taken(gpointer kept) {
  return std::unique_ptr<PageAnswer>(static_cast<PageAnswer*>(kept));
}

void open_dialog(const PageServiceHost& host, const std::string& body, PageAnswer answer) {
  bool directory = form_value(body, "directory").value_or("") == "1";
  bool multiple = form_value(body, "multiple").value_or("") == "1";
  if (auto picked = automation_dialog_answer(host.automation, directory, multiple,
                                             g_getenv(kTestPickFolderVariable))) {
    answer(json_reply(std::move(*picked)));
    return;
  }
  // One dialog at a time: a second one (a double click on a button that
  // opens it) would stack over the first.
  if (host.dialog->chooser) {
    answer(rejection(kDialogOpenText));
    return;
  }
  GtkWindow* window = host.window;
  auto title = form_value(body, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title ? utf8_lossy(*title).c_str() : nullptr, window,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  // The folder the dialog starts in (the export starts in the album's own
  // folder); a path that is not an existing folder leaves GTK's choice.
  if (auto start = form_value(body, "defaultPath"); start && !text::has_nul(*start)) {
    struct stat st {};
    if (::stat(start->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  }
  // Kept above the window, but not modal: a modal dialog holds GTK's grab,
  // under which the window's close button and the window manager's close
  // request are dropped, so the window could not be closed while it is open.
  // The rule above keeps it the only one.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  host.dialog->chooser = dialog;
  struct Pending {
    PageAnswer answer;
    bool multiple;
    std::shared_ptr<OpenDialog> open;
  };
  auto* pending = new Pending{std::move(answer), multiple, host.dialog};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::string json = response == GTK_RESPONSE_ACCEPT
                               ? chooser_answer(GTK_FILE_CHOOSER(d), p->multiple)
                               : std::string("null");
        if (p->open->chooser == GTK_FILE_CHOOSER_NATIVE(d)) p->open->chooser = nullptr;
        p->answer(json_reply(std::move(json)));
        g_object_unref(d);
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  // The window going takes the dialog with it.
  g_signal_connect_object(window, "destroy", G_CALLBACK(gtk_native_dialog_hide), dialog,
                          G_CONNECT_SWAPPED);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(const std::string& url, PageAnswer answer) {
  if (!opener_url_allowed(url)) {
    answer(rejection("url not allowed on the configured scope: " + url));
    return;
  }
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &error);
        answer_outcome(*taken(data), error);
      },
      keep(std::move(answer)));
}

// Shows the item in the file manager through the desktop's FileManager1
// interface.
void reveal_item(const std::string& path, PageAnswer answer) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || text::has_nul(path)) {
    answer(rejection("caminho inválido"));
    return;
  }
  if (::stat(path.c_str(), &st) != 0) {
    answer(rejection(platform::os_error_text(errno)));
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    answer(rejection(error->message));
    g_error_free(error);
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_free(uri);
    answer(rejection(error->message));
    g_error_free(error);
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (GVariant* ret =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
          g_variant_unref(ret);
        answer_outcome(*taken(data), error);
      },
      keep(std::move(answer)));
  g_object_unref(bus);
  g_free(uri);
}

void toggle_maximize(GtkWindow* window, const PageAnswer& answer) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  answer(json_reply("null"));
}

void start_dragging(GtkWindow* window, const PageAnswer& answer) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) {
    answer(rejection("no pointer"));
    return;
  }
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  answer(json_reply("null"));
}

}  // namespace

void run_page_service(const PageServiceHost& host, PluginOp op, const std::string& body,
                      PageAnswer answer) {
  switch (op) {
    case PluginOp::AppVersion:
      answer(json_reply(json_quote(host.version)));
      return;
    case PluginOp::WindowToggleMaximize:
      toggle_maximize(host.window, answer);
      return;
    case PluginOp::WindowStartDragging:
      start_dragging(host.window, answer);
      return;
    case PluginOp::DialogOpen:
      open_dialog(host, body, std::move(answer));
      return;
    case PluginOp::OpenerOpenUrl:
      open_url(form_value(body, "url").value_or(""), std::move(answer));
      return;
    case PluginOp::OpenerRevealItem:
      reveal_item(form_value(body, "path").value_or(""), std::move(answer));
      return;
  }
}

}  // namespace quorvel::shell
