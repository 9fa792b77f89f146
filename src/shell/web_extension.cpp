// The window's module in the page's web process: raw-bytes answers reach
// the page in one message, as an open file the window hands over (see
// page_bytes.hpp), instead of in the small pieces of a scheme response. The
// page script takes each answer once with window.__QUORVEL_TAKE__(route),
// which only the top frame of our own pages has; the file is read then,
// once, straight into the page's buffer. Built without the sanitizers: it
// runs inside WebKit's own process.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/piece_read.hpp"

namespace {

constexpr std::string_view kPageOrigin = "quorvel://localhost";
constexpr const char* kBytesMessage = "quorvel-bytes";
constexpr const char* kTakeName = "__QUORVEL_TAKE__";

bool is_own_page(std::string_view uri) {
  return uri == kPageOrigin ||
         (uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() &&
          uri[kPageOrigin.size()] == '/');
}

// An answer's file and how many bytes of it to read from its start.
struct Held {
  int fd;
  std::uint64_t size;
};

// The answers a page holds until its script takes them, by route; dropped
// with the document.
std::map<guint64, std::map<std::string, Held>>& held() {
  static std::map<guint64, std::map<std::string, Held>> pages;
  return pages;
}

void drop_page(guint64 page) {
  auto it = held().find(page);
  if (it == held().end()) return;
  for (auto& [route, file] : it->second) ::close(file.fd);
  held().erase(it);
}

// job(0) here and the others on threads of their own.
void on_threads(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < n; ++i) others.emplace_back([&job, i] { job(i); });
  job(0);
  for (auto& t : others) t.join();
}

// At most `size` bytes from the start of the file (fewer when it shrank) in
// a new ArrayBuffer of the context, read straight into it; the system's
// text when the read fails. The buffer is the engine's own (memory from
// elsewhere is not allowed in a page's ArrayBuffer). Its memory was
// written through the C API, so the engine never lets go of it: it cannot
// be transferred (to a worker), a copy of it can.
JSCValue* buffer_of(JSCContext* context, const Held& file) {
  const auto size = static_cast<std::size_t>(file.size);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  auto* data = jsc_value_is_typed_array(array)
                   ? static_cast<char*>(jsc_value_typed_array_get_data(array, nullptr))
                   : nullptr;
  if (!data && size > 0) {
    g_object_unref(array);
    return jsc_value_new_string(context, quorvel::platform::os_error_text(ENOMEM).c_str());
  }
  const quorvel::platform::PieceRead read =
      quorvel::platform::read_in_pieces(file.fd, data, size, on_threads);
  if (read.error) {
    g_object_unref(array);
    return jsc_value_new_string(context, quorvel::platform::os_error_text(read.error).c_str());
  }
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  if (read.count == size) return buffer;
  JSCValue* part = jsc_value_object_invoke_method(buffer, "slice", G_TYPE_INT, 0, G_TYPE_DOUBLE,
                                                  static_cast<double>(read.count), G_TYPE_NONE);
  g_object_unref(buffer);
  return part;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kBytesMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  bool taken = false;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(st)")) && fds &&
      g_unix_fd_list_get_length(fds) == 1) {
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      const char* route = nullptr;
      guint64 size = 0;
      g_variant_get(params, "(&st)", &route, &size);
      auto& routes = held()[webkit_web_page_get_id(page)];
      taken = routes.emplace(route, Held{fd, size}).second;
      if (!taken) ::close(fd);
    }
  }
  // The window waits for this reply before it tells the page where the
  // bytes are: another name means they are not here.
  webkit_user_message_send_reply(
      message, webkit_user_message_new(taken ? kBytesMessage : "quorvel-bytes-refused", nullptr));
  return TRUE;
}

// window.__QUORVEL_TAKE__(route): the held answer as an ArrayBuffer, once
// (the system's text when its file cannot be read); null for a route that
// holds nothing.
JSCValue* take(const char* route, gpointer page) {
  JSCContext* context = jsc_context_get_current();
  auto pages = held().find(GPOINTER_TO_SIZE(page));
  if (!route || pages == held().end()) return jsc_value_new_null(context);
  auto it = pages->second.find(route);
  if (it == pages->second.end()) return jsc_value_new_null(context);
  const Held file = it->second;
  pages->second.erase(it);
  JSCValue* buffer = buffer_of(context, file);
  ::close(file.fd);
  return buffer;
}

void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                       gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 id = webkit_web_page_get_id(page);
  drop_page(id);
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !is_own_page(uri)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* fn = jsc_value_new_function(context, kTakeName, G_CALLBACK(take),
                                        GSIZE_TO_POINTER(static_cast<gsize>(id)), nullptr,
                                        JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  jsc_value_object_define_property_data(global, kTakeName, JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
  g_object_unref(fn);
  g_object_unref(global);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_cleared), nullptr);
}
