#include "shell/page_services.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"
#include "shell/scheme_answer.hpp"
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

// A service that ended: null, or its error's message as the rejection.
void answer_outcome(WebKitURISchemeRequest* request, GError* error) {
  if (!error) {
    answer_json(request, "null");
    return;
  }
  answer_rejection(request, error->message);
  g_error_free(error);
}

void open_dialog(const PageServiceHost& host, WebKitURISchemeRequest* request,
                 const std::string& body) {
  bool directory = form_value(body, "directory").value_or("") == "1";
  bool multiple = form_value(body, "multiple").value_or("") == "1";
  if (auto picked = automation_dialog_answer(host.automation, directory, multiple,
                                             g_getenv(kTestPickFolderVariable))) {
    answer_json(request, std::move(*picked));
    return;
  }
  // One dialog at a time: a second one (a double click on a button that
  // opens it) would stack over the first.
  if (host.dialog->chooser) {
    answer_rejection(request, kDialogOpenText);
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
    WebKitURISchemeRequest* request;
    bool multiple;
    std::shared_ptr<OpenDialog> open;
  };
  auto* pending =
      new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), multiple, host.dialog};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::string json = response == GTK_RESPONSE_ACCEPT
                               ? chooser_answer(GTK_FILE_CHOOSER(d), p->multiple)
                               : std::string("null");
        if (p->open->chooser == GTK_FILE_CHOOSER_NATIVE(d)) p->open->chooser = nullptr;
        answer_json(p->request, std::move(json));
        g_object_unref(d);
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* p = static_cast<Pending*>(data);
        g_object_unref(p->request);
        delete p;
      },
      GConnectFlags(0));
  // The window going takes the dialog with it.
  g_signal_connect_object(window, "destroy", G_CALLBACK(gtk_native_dialog_hide), dialog,
                          G_CONNECT_SWAPPED);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(WebKitURISchemeRequest* request, const std::string& url) {
  if (!opener_url_allowed(url)) {
    answer_rejection(request, "url not allowed on the configured scope: " + url);
    return;
  }
  g_object_ref(request);
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* req = static_cast<WebKitURISchemeRequest*>(data);
        GError* error = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &error);
        answer_outcome(req, error);
        g_object_unref(req);
      },
      request);
}

// Shows the item in the file manager through the desktop's FileManager1
// interface.
void reveal_item(WebKitURISchemeRequest* request, const std::string& path) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || text::has_nul(path)) {
    answer_rejection(request, "caminho inválido");
    return;
  }
  if (::stat(path.c_str(), &st) != 0) {
    answer_rejection(request, platform::os_error_text(errno));
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    answer_rejection(request, error->message);
    g_error_free(error);
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_free(uri);
    answer_rejection(request, error->message);
    g_error_free(error);
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  g_object_ref(request);
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* req = static_cast<WebKitURISchemeRequest*>(data);
        GError* error = nullptr;
        if (GVariant* ret =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
          g_variant_unref(ret);
        answer_outcome(req, error);
        g_object_unref(req);
      },
      request);
  g_object_unref(bus);
  g_free(uri);
}

void toggle_maximize(GtkWindow* window, WebKitURISchemeRequest* request) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  answer_json(request, "null");
}

void start_dragging(GtkWindow* window, WebKitURISchemeRequest* request) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) {
    answer_rejection(request, "no pointer");
    return;
  }
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  answer_json(request, "null");
}

}  // namespace

void run_page_service(const PageServiceHost& host, WebKitURISchemeRequest* request, PluginOp op,
                      const std::string& body) {
  switch (op) {
    case PluginOp::AppVersion:
      answer_json(request, json_quote(host.version));
      return;
    case PluginOp::WindowToggleMaximize:
      toggle_maximize(host.window, request);
      return;
    case PluginOp::WindowStartDragging:
      start_dragging(host.window, request);
      return;
    case PluginOp::DialogOpen:
      open_dialog(host, request, body);
      return;
    case PluginOp::OpenerOpenUrl:
      open_url(request, form_value(body, "url").value_or(""));
      return;
    case PluginOp::OpenerRevealItem:
      reveal_item(request, form_value(body, "path").value_or(""));
      return;
  }
}

}  // namespace quorvel::shell
