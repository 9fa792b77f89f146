#include "shell/window.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "shell/bridge.hpp"
#include "shell/drops.hpp"
#include "shell/page_script.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// Runs `fn` on the GTK main thread (at once when already there, else from
// the main loop).
void on_main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Answers a scheme request with a status, a content type and a body.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, bool cors) {
  // The bytes stay in the string (a decoded asset can be megabytes).
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const gsize size = owned->size();
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The page reads the type from the headers; the response's own type alone
  // does not show there.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (cors) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kPageOrigin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string out;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return out;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return out;
}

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

}  // namespace

struct Window::Impl : std::enable_shared_from_this<Window::Impl> {
  WindowConfig config;
  AssetTable assets;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<FileScope> scope;

  GtkWindow* window = nullptr;
  GtkWidget* overlay = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::atomic<bool> alive{true};

  DropTracker drops;

  Impl(WindowConfig c, AssetTable a) : config(std::move(c)), assets(a) {}

  bool showing_own_page() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_own_page(uri);
  }

  // ---- events ----------------------------------------------------------

  void deliver(const std::string& event, const std::string& payload_json) {
    if (!view || !showing_own_page()) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(utf8_lossy(event).c_str()));
    g_variant_builder_add(&args, "{sv}", "payload",
                          g_variant_new_string(utf8_lossy(payload_json).c_str()));
    static const char kBody[] =
        "const deliver = window.__QUORVEL_EVENT__;"
        "if (typeof deliver === 'function') deliver(event, payload);";
    webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_builder_end(&args),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // ---- the page's own assets ---------------------------------------------

  void serve_asset(WebKitURISchemeRequest* request) {
    SchemeAnswer a =
        answer_asset_request(assets, url_path(webkit_uri_scheme_request_get_uri(request)));
    finish(request, a.status, a.content_type, std::move(a.body), false);
  }

  // ---- local files ---------------------------------------------------------

  void serve_file(WebKitURISchemeRequest* request) {
    GError* error = nullptr;
    std::string path = percent_decode(url_path(webkit_uri_scheme_request_get_uri(request)));
    auto fd = scope ? scope->open(path) : Result<int>(Failure("caminho fora do escopo"));
    struct stat st {};
    if (fd.ok() && ::fstat(*fd, &st) != 0) {
      int err = errno;
      ::close(*fd);
      fd = Failure(platform::os_error_text(err));
    }
    if (!fd.ok()) {
      error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                  utf8_lossy(fd.failure().message).c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GInputStream* stream = g_unix_input_stream_new(*fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, st.st_size);
    const std::string type = content_type_for(path);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kPageOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // ---- the bridge ----------------------------------------------------------

  void serve_bridge(WebKitURISchemeRequest* request) {
    auto route = parse_bridge_uri(webkit_uri_scheme_request_get_uri(request));
    WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
    const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    bool allowed = from == view && page &&
                   bridge_request_allowed(
                       page, origin ? std::optional<std::string_view>(origin) : std::nullopt) &&
                   method && std::string_view(method) == "POST";
    if (!allowed) {
      finish(request, 403, "text/plain; charset=utf-8", "forbidden", true);
      return;
    }
    if (!route) {
      finish(request, 404, "text/plain; charset=utf-8", "not found", true);
      return;
    }
    std::string body = read_body(request);
    switch (route->kind) {
      case BridgeRoute::Kind::Invoke:
      case BridgeRoute::Kind::InvokeBytes: {
        commands::Call call;
        call.name = route->name;
        if (route->kind == BridgeRoute::Kind::Invoke) {
          if (!body.empty()) call.args_json = std::move(body);
        } else {
          call.bytes.emplace(body.begin(), body.end());
        }
        if (!dispatcher) {
          finish(request, 400, "text/plain; charset=utf-8", "aplicação ainda não iniciada", true);
          return;
        }
        g_object_ref(request);
        std::weak_ptr<Impl> weak = weak_from_this();
        dispatcher->invoke(std::move(call), [weak, request](commands::Reply reply) {
          on_main_thread([weak, request, reply = std::move(reply)] {
            if (auto self = weak.lock()) {
              BridgeAnswer a = encode_reply(reply);
              finish(request, a.status, a.content_type, std::move(a.body), true);
            }
            g_object_unref(request);
          });
        });
        return;
      }
      case BridgeRoute::Kind::Plugin:
        run_plugin(request, route->name, body);
        return;
    }
  }

  void reject(WebKitURISchemeRequest* request, const std::string& text) {
    finish(request, 400, "text/plain; charset=utf-8", utf8_lossy(text), true);
  }
  void answer(WebKitURISchemeRequest* request, std::string json) {
    finish(request, 200, "application/json", std::move(json), true);
  }

  void run_plugin(WebKitURISchemeRequest* request, const std::string& name,
                  const std::string& body) {
    auto op = lookup_plugin(name);
    if (!op) {
      reject(request, plugin_refused_text(name));
      return;
    }
    switch (*op) {
      case PluginOp::AppVersion:
        answer(request, json_quote(config.version));
        return;
      case PluginOp::WindowToggleMaximize:
        if (gtk_window_is_maximized(window)) {
          gtk_window_unmaximize(window);
        } else {
          gtk_window_maximize(window);
        }
        answer(request, "null");
        return;
      case PluginOp::WindowStartDragging: {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) {
          reject(request, "no pointer");
          return;
        }
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
        answer(request, "null");
        return;
      }
      case PluginOp::DialogOpen:
        open_dialog(request, body);
        return;
      case PluginOp::OpenerOpenUrl:
        open_url(request, form_value(body, "url").value_or(""));
        return;
      case PluginOp::OpenerRevealItem:
        reveal_item(request, form_value(body, "path").value_or(""));
        return;
    }
  }

  void open_dialog(WebKitURISchemeRequest* request, const std::string& body) {
    bool directory = form_value(body, "directory").value_or("") == "1";
    bool multiple = form_value(body, "multiple").value_or("") == "1";
    auto title = form_value(body, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title ? utf8_lossy(*title).c_str() : nullptr, window,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    struct Pending {
      WebKitURISchemeRequest* request;
      bool multiple;
    };
    auto* pending = new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), multiple};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          std::string json = response == GTK_RESPONSE_ACCEPT
                                 ? chooser_answer(GTK_FILE_CHOOSER(d), p->multiple)
                                 : std::string("null");
          finish(p->request, 200, "application/json", std::move(json), true);
          g_object_unref(d);
        }),
        pending,
        [](gpointer data, GClosure*) {
          auto* p = static_cast<Pending*>(data);
          g_object_unref(p->request);
          delete p;
        },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void open_url(WebKitURISchemeRequest* request, const std::string& url) {
    if (!opener_url_allowed(url)) {
      reject(request, "url not allowed on the configured scope: " + url);
      return;
    }
    g_object_ref(request);
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* req = static_cast<WebKitURISchemeRequest*>(data);
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            finish(req, 200, "application/json", "null", true);
          } else {
            finish(req, 400, "text/plain; charset=utf-8", utf8_lossy(error->message), true);
            g_error_free(error);
          }
          g_object_unref(req);
        },
        request);
  }

  // Shows the item in the file manager through the desktop's FileManager1
  // interface.
  void reveal_item(WebKitURISchemeRequest* request, const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
      reject(request, "caminho inválido");
      return;
    }
    if (::stat(path.c_str(), &st) != 0) {
      reject(request, platform::os_error_text(errno));
      return;
    }
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
      reject(request, error->message);
      g_error_free(error);
      return;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      g_free(uri);
      reject(request, error->message);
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
          GError* err = nullptr;
          GVariant* ret = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
          if (ret) {
            g_variant_unref(ret);
            finish(req, 200, "application/json", "null", true);
          } else {
            finish(req, 400, "text/plain; charset=utf-8", utf8_lossy(err->message), true);
            g_error_free(err);
          }
          g_object_unref(req);
        },
        request);
    g_object_unref(bus);
    g_free(uri);
  }

  // ---- navigation ----------------------------------------------------------

  // The view stays on our own pages: every other address is refused (links
  // for the system's handler go through the opener).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string_view u = uri ? uri : "";
    if (is_own_page(u) || u == "about:blank") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // ---- file drops ----------------------------------------------------------

  void send(const std::optional<PageEvent>& e) {
    if (e) deliver(e->event, e->payload_json);
  }

  static void request_uris(GtkWidget* w, GdkDragContext* ctx, guint time) {
    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  void connect_drops() {
    // The web view's own drop handling is switched off; the overlay takes
    // drops and hands the paths to the page.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(overlay, GtkDestDefaults(0), kTargets, 1, GDK_ACTION_COPY);
    g_signal_connect(overlay, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time,
                                    gpointer self) -> gboolean {
                       auto* s = static_cast<Impl*>(self);
                       std::optional<PageEvent> over;
                       if (s->drops.motion(x, y, over)) request_uris(w, ctx, time);
                       s->send(over);
                       gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(overlay, "drag-leave",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                       auto* s = static_cast<Impl*>(self);
                       s->drops.leave();
                       g_idle_add(
                           +[](gpointer data) -> gboolean {
                             auto* me = static_cast<Impl*>(data);
                             me->send(me->drops.settle_leave());
                             return G_SOURCE_REMOVE;
                           },
                           s);
                     }),
                     this);
    g_signal_connect(overlay, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time,
                                    gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->drops.drop(x, y);
                       request_uris(w, ctx, time);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(overlay, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer self) {
                       auto* s = static_cast<Impl*>(self);
                       std::vector<std::string> paths;
                       if (gchar** uris = gtk_selection_data_get_uris(data)) {
                         std::string list;
                         for (gchar** u = uris; *u; ++u) {
                           list += *u;
                           list += "\n";
                         }
                         g_strfreev(uris);
                         paths = paths_from_uri_list(list);
                       }
                       auto e = s->drops.data(paths);
                       s->send(e);
                       if (e && e->event == "drag-drop") gtk_drag_finish(ctx, TRUE, FALSE, time);
                     }),
                     this);
  }

  // ---- construction --------------------------------------------------------

  void build() {
    context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    const std::string schemes[] = {std::string(kAssetScheme), std::string(kBridgeScheme),
                                   std::string(kFileScheme)};
    for (const auto& s : schemes) {
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    webkit_web_context_register_uri_scheme(
        context, schemes[0].c_str(),
        +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_asset(r); },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context, schemes[1].c_str(),
        +[](WebKitURISchemeRequest* r, gpointer self) {
          static_cast<Impl*>(self)->serve_bridge(r);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context, schemes[2].c_str(),
        +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_file(r); },
        this, nullptr);

    if (config.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(
          context, "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, "Quorvel");
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(
                session, "create-web-view",
                G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) -> WebKitWebView* {
                  return static_cast<Impl*>(me)->view;
                }),
                self);
          }),
          this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const gchar* allow[] = {"quorvel://localhost/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(page_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", config.automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_web_view_set_background_color(view, &config.background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     this);
    // The view asks to close (the page's window.close(), or the end of an
    // automation session): the window goes, and with it the application.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       auto* s = static_cast<Impl*>(self);
                       if (s->window) gtk_widget_destroy(GTK_WIDGET(s->window));
                     }),
                     this);
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);

    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title);
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, TRUE);
    gtk_widget_set_name(GTK_WIDGET(window), "quorvel-window");

    // Overlay title bar: an empty title bar (so the title is not drawn and
    // the page fills the window) and the window buttons floating over the
    // page's top-left corner.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(titlebar, "quorvel-titlebar");
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(window, titlebar);

    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    GtkWidget* buttons = gtk_header_bar_new();
    gtk_widget_set_name(buttons, "quorvel-window-buttons");
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(buttons), TRUE);
    // Room for the three buttons within the page's reserved corner.
    g_object_set(buttons, "spacing", 0, nullptr);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(buttons), "close,minimize,maximize:");
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(buttons),
                                    gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_widget_set_halign(buttons, GTK_ALIGN_START);
    gtk_widget_set_valign(buttons, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
    gtk_container_add(GTK_CONTAINER(window), overlay);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "#quorvel-window { background-color: #0b0c0f; }"
                                    "#quorvel-titlebar { min-height: 0; padding: 0; border: none;"
                                    " background: transparent; box-shadow: none; }"
                                    "#quorvel-window-buttons { background: transparent;"
                                    " border: none; box-shadow: none; min-height: 0;"
                                    " padding: 8px 8px; }"
                                    "#quorvel-window-buttons button.titlebutton { min-width: 18px;"
                                    " min-height: 18px; padding: 2px; margin: 0 1px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    // The window icon: the page's own mark.
    if (const AssetEntry* icon = assets.find("/favicon.png")) {
      if (auto bytes = AssetTable::decode(*icon)) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()),
                                    bytes->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
          gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
        }
        g_object_unref(loader);
      }
    }

    connect_drops();
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);
  }
};

Window::Window(WindowConfig config, AssetTable assets)
    : impl_(std::make_shared<Impl>(std::move(config), assets)) {}

Window::~Window() {
  impl_->alive = false;
  if (impl_->context) g_object_unref(impl_->context);
}

void Window::create() {
  impl_->build();
  window_ = impl_->window;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Window::start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope) {
  impl_->dispatcher = std::move(dispatcher);
  impl_->scope = std::make_unique<FileScope>(std::move(scope));
  webkit_web_view_load_uri(impl_->view, (std::string(kPageOrigin) + "/").c_str());
}

void Window::emit(std::string_view event, std::string payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  on_main_thread([weak, event = std::string(event), payload = std::move(payload_json)] {
    if (auto self = weak.lock()) self->deliver(event, payload);
  });
}

}  // namespace quorvel::shell
