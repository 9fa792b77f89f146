#include "shell/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/os_error.hpp"
#include "shell/main_thread.hpp"
#include "shell/scheme_answer.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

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

}  // namespace

PageSchemes::PageSchemes(AssetTable assets, ServiceRunner services)
    : assets_(assets), services_(std::move(services)) {}

void PageSchemes::register_on(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  using Serve = void (PageSchemes::*)(WebKitURISchemeRequest*);
  static const struct {
    std::string_view scheme;
    Serve serve;
  } kSchemes[] = {{kAssetScheme, &PageSchemes::serve_asset},
                  {kBridgeScheme, &PageSchemes::serve_bridge},
                  {kFileScheme, &PageSchemes::serve_file}};
  for (const auto& s : kSchemes) {
    const std::string name(s.scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  // One callback per scheme; the member to call travels with `this`.
  struct Target {
    PageSchemes* self;
    Serve serve;
  };
  for (const auto& s : kSchemes) {
    webkit_web_context_register_uri_scheme(
        context, std::string(s.scheme).c_str(),
        +[](WebKitURISchemeRequest* r, gpointer data) {
          auto* t = static_cast<Target*>(data);
          (t->self->*(t->serve))(r);
        },
        new Target{this, s.serve}, [](gpointer data) { delete static_cast<Target*>(data); });
  }
}

void PageSchemes::start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope) {
  dispatcher_ = std::move(dispatcher);
  scope_ = std::make_unique<FileScope>(std::move(scope));
}

// ---- the page's own assets -------------------------------------------------

void PageSchemes::serve_asset(WebKitURISchemeRequest* request) {
  SchemeAnswer a =
      answer_asset_request(assets_, url_path(webkit_uri_scheme_request_get_uri(request)));
  finish(request, a.status, a.content_type, std::move(a.body), false);
}

// ---- local files -------------------------------------------------------------

void PageSchemes::serve_file(WebKitURISchemeRequest* request) {
  std::string path = percent_decode(url_path(webkit_uri_scheme_request_get_uri(request)));
  auto fd = scope_ ? scope_->open(path) : Result<int>(Failure("caminho fora do escopo"));
  struct stat st {};
  if (fd.ok() && ::fstat(*fd, &st) != 0) {
    int err = errno;
    ::close(*fd);
    fd = Failure(platform::os_error_text(err));
  }
  if (!fd.ok()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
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

// ---- the bridge ----------------------------------------------------------------

void PageSchemes::serve_bridge(WebKitURISchemeRequest* request) {
  auto route = parse_bridge_uri(webkit_uri_scheme_request_get_uri(request));
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool allowed = from == view_ && page &&
                 bridge_request_allowed(
                     page, origin ? std::optional<std::string_view>(origin) : std::nullopt) &&
                 method && std::string_view(method) == "POST";
  if (!allowed) {
    finish(request, 403, kPlainText, "forbidden", true);
    return;
  }
  if (!route) {
    finish(request, 404, kPlainText, "not found", true);
    return;
  }
  std::string body = read_body(request);
  if (route->kind == BridgeRoute::Kind::Plugin) {
    auto op = lookup_plugin(route->name);
    if (!op) {
      answer_rejection(request, plugin_refused_text(route->name));
      return;
    }
    services_(request, *op, body);
    return;
  }
  invoke(request, *route, std::move(body));
}

void PageSchemes::invoke(WebKitURISchemeRequest* request, const BridgeRoute& route,
                         std::string body) {
  commands::Call call;
  call.name = route.name;
  if (route.kind == BridgeRoute::Kind::Invoke) {
    if (!body.empty()) call.args_json = std::move(body);
  } else {
    call.bytes.emplace(body.begin(), body.end());
  }
  if (!dispatcher_) {
    finish(request, 400, kPlainText, "aplicação ainda não iniciada", true);
    return;
  }
  g_object_ref(request);
  std::weak_ptr<PageSchemes> weak = weak_from_this();
  dispatcher_->invoke(std::move(call), [weak, request](commands::Reply reply) {
    on_main_thread([weak, request, reply = std::move(reply)] {
      if (auto self = weak.lock()) {
        BridgeAnswer a = encode_reply(reply);
        finish(request, a.status, a.content_type, std::move(a.body), true);
      }
      g_object_unref(request);
    });
  });
}

}  // namespace quorvel::shell
