#include "shell/window.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "shell/bridge.hpp"
#include "shell/close_ask.hpp"
#include "shell/drop_glue.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_script.hpp"
#include "shell/page_services.hpp"
#include "shell/schemes.hpp"
#include "shell/software_gl.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// The colour as CSS writes it ("#rrggbb").
std::string css_colour(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

GdkRGBA gdk_colour(Rgb c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
}

// The look of the window and of its floating buttons.
void install_window_style() {
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string style = "#quorvel-window { background-color: " + css_colour(kWindowBackground) +
                            "; }"
                            "#quorvel-titlebar { min-height: 0; padding: 0; border: none;"
                            " background: transparent; box-shadow: none; }"
                            "#quorvel-window-buttons { background: transparent;"
                            " border: none; box-shadow: none; min-height: 0;"
                            " padding: 8px 8px; }"
                            "#quorvel-window-buttons button.titlebutton { min-width: 18px;"
                            " min-height: 18px; padding: 2px; margin: 0 1px; }";
  gtk_css_provider_load_from_data(css, style.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The window icon: the page's own mark.
void set_window_icon(GtkWindow* window, const AssetTable& assets) {
  const AssetEntry* icon = assets.find("/favicon.png");
  if (!icon) return;
  auto bytes = AssetTable::decode(*icon);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

// The view stays on our own pages: every other address is refused (links
// for the system's handler go through the opener).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

// A new secret of 128 random bits, as 32 hexadecimal digits.
std::string random_key() {
  unsigned char bytes[16] = {};
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(g_random_int());
    }
  }
  std::string out;
  for (unsigned char b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

// The page loaded again after its process ended; the query tells the page
// to say so.
constexpr const char* kReloadedPage = "/?reload=crash";

}  // namespace

struct Window::Impl {
  WindowConfig config;
  AssetTable assets;
  PageServiceHost services;
  std::shared_ptr<PageSchemes> schemes;
  DropGlue drops;

  GtkWindow* window = nullptr;
  GtkWidget* overlay = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;

  CloseAsk close_ask;  // the page is asked whether the window may go
  bool closed = false;

  Impl(WindowConfig c, AssetTable a)
      : config(std::move(c)),
        assets(a),
        services{nullptr, config.version, config.automation},
        schemes(std::make_shared<PageSchemes>(
            a,
            [this](PluginOp op, const std::string& body, PageAnswer answer) {
              run_page_service(services, op, body, std::move(answer));
            })),
        drops([this](const PageEvent& e) { deliver(e.event, e.payload_json); }) {}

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

  // ---- closing -------------------------------------------------------------

  // The user closes the window (its close button or the window manager):
  // marks and edits the page still holds would be lost with it, so the page
  // is asked first. It answers once everything is stored (true: the window
  // goes) or when the user chose to stay (false); meanwhile it says what it
  // waits for. There is no time limit, since a page can be busy for long
  // and still store its marks. A further close within a moment of the ask
  // (a double click) is the same ask; a later one, while the answer is
  // pending, closes the window at once, also over a page that never
  // answers (see close_ask.hpp).
  gboolean on_delete() {
    if (closed) return FALSE;
    if (!view || !showing_own_page()) return FALSE;
    const CloseAsk::Step step = close_ask.close(std::chrono::steady_clock::now());
    if (step == CloseAsk::Step::close_now) close_now();
    if (step != CloseAsk::Step::ask) return TRUE;
    static const char kBody[] =
        "const settle = window.__QUORVEL_CLOSE__;"
        "return typeof settle === 'function' ? await settle() : true;";
    webkit_web_view_call_async_javascript_function(
        view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          // Only a plain false keeps the window: a page that fails to
          // answer (or is gone) lets it close.
          const bool stay = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          auto* s = static_cast<Impl*>(self);
          if (stay)
            s->close_ask.stay();
          else
            s->close_now();
        },
        this);
    return TRUE;
  }

  void close_now() {
    if (closed || !window) return;
    closed = true;
    gtk_widget_destroy(GTK_WIDGET(window));
  }

  // ---- the page's process -------------------------------------------------

  // The page's process ended under the window (killed, crashed, out of
  // memory), which would stay frozen on its last frame. What the page had
  // stored is safe on disk; only what it still held is gone with it. The
  // page is loaded again, and says why.
  void page_process_ended(WebKitWebProcessTerminationReason reason) {
    if (closed || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    std::fprintf(stderr,
                 "Quorvel: o processo da página terminou (%s); a página é carregada de novo\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memória esgotada" : "falha");
    std::fflush(stderr);
    g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* s = static_cast<Impl*>(self);
          if (!s->closed)
            webkit_web_view_load_uri(s->view, (std::string(kPageOrigin) + kReloadedPage).c_str());
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // ---- construction --------------------------------------------------------

  void build_context() {
    context = webkit_web_context_new();
    schemes->register_on(context);
    if (!config.automation) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, "Quorvel");
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) -> WebKitWebView* {
                             return static_cast<Impl*>(me)->view;
                           }),
                           self);
        }),
        this);
  }

  void build_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string own_pages = std::string(kPageOrigin) + "/*";
    const gchar* allow[] = {own_pages.c_str(), nullptr};
    const std::string key = random_key();
    WebKitUserScript* script =
        webkit_user_script_new(page_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (paints_on_cpu(std::getenv(kCpuPaintingVariable))) {
      WebKitUserStyleSheet* style =
          webkit_user_style_sheet_new(kCpuPaintingStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_AUTHOR, allow, nullptr);
      webkit_user_content_manager_add_style_sheet(content, style);
      webkit_user_style_sheet_unref(style);
    }
    schemes->register_messages(content, key);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", config.automation, nullptr));
    g_object_unref(content);
    schemes->answer_view(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    const GdkRGBA background = gdk_colour(kWindowBackground);
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     this);
    // The view asks to close (the page's window.close(), or the end of an
    // automation session): the window goes, and with it the application.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<Impl*>(self)->close_now();
                     }),
                     this);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
          static_cast<Impl*>(self)->page_process_ended(reason);
        }),
        this);
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
  }

  void build_window() {
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    services.window = window;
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

    install_window_style();

    set_window_icon(window, assets);
    // The web view's own drop handling is switched off; the overlay takes
    // drops and hands the paths to the page.
    drops.connect(overlay, GTK_WIDGET(view));
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->on_delete();
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Impl*>(self)->closed = true;
                       gtk_main_quit();
                     }),
                     this);
  }
};

Window::Window(WindowConfig config, AssetTable assets)
    : impl_(std::make_shared<Impl>(std::move(config), assets)) {}

Window::~Window() {
  if (impl_->context) g_object_unref(impl_->context);
}

void Window::create() {
  impl_->build_context();
  impl_->build_view();
  impl_->build_window();
  window_ = impl_->window;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Window::start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope) {
  impl_->schemes->start(std::move(dispatcher), std::move(scope));
  webkit_web_view_load_uri(impl_->view, (std::string(kPageOrigin) + "/").c_str());
}

void Window::emit(std::string_view event, std::string payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  on_main_thread([weak, event = std::string(event), payload = std::move(payload_json)] {
    if (auto self = weak.lock()) self->deliver(event, payload);
  });
}

}  // namespace quorvel::shell
