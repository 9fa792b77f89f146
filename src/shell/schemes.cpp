/*
 * Serves the page's assets, local files and bridge calls, the last both as scheme requests and as
 * script messages. Text calls of either kind meet in take, which hands plugin operations to the
 * services and the rest to invoke; raw-bytes bodies go straight to invoke. Until start supplies
 * the dispatcher and the scope, commands and files are refused. The object must be owned by a
 * shared_ptr: pending work holds weak pointers to it and drops its answer once they expire.
 */
#include "shell/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "shell/body_reader.hpp"
#include "shell/main_thread.hpp"
#include "shell/message_answer.hpp"
#include "shell/scheme_answer.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// The body length the request announces, when it does.
std::optional<std::uint64_t> announced_length(SoupMessageHeaders* headers) {
  // The length header counts only under content-length encoding; a chunked body, for one, has no
  // length known ahead.
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
    return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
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
  // Both marks are set before any handler is registered. The CORS mark lets the page's
  // cross-origin fetches reach a scheme, and the secure mark keeps such loads from counting as
  // mixed content.
  for (const auto& s : kSchemes) {
    const std::string name(s.scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  // One callback per scheme; the member to call travels with `this`.
  struct Target {
    // A plain pointer that keeps nothing alive: the context must not call these handlers after the
    // object is gone.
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

// Takes no reference. Bridge requests are compared with this pointer, so one from another view is
// refused.
void PageSchemes::answer_view(WebKitWebView* view) { view_ = view; }

void PageSchemes::start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope) {
  dispatcher_ = std::move(dispatcher);
  scope_ = std::make_unique<FileScope>(std::move(scope));
}

// ---- the page's own assets -------------------------------------------------

void PageSchemes::serve_asset(WebKitURISchemeRequest* request) {
  SchemeAnswer a =
      answer_asset_request(assets_, url_path(webkit_uri_scheme_request_get_uri(request)));
  // Assets go out without the CORS headers that bridge answers carry.
  finish(request, a.status, a.content_type, std::move(a.body), false);
}

// ---- local files -------------------------------------------------------------

void PageSchemes::serve_file(WebKitURISchemeRequest* request) {
  // Decoded before the scope sees it, so the check applies to the name that is opened: "/a%20b" is
  // checked as "/a b".
  std::string path = percent_decode(url_path(webkit_uri_scheme_request_get_uri(request)));
  // The scope gives back an open descriptor, not a yes or no, so the size and the content below
  // come from the same file even if the path is renamed meanwhile.
  auto fd = scope_ ? scope_->open(path) : Result<int>(Failure("caminho fora do escopo"));
  struct stat st {};
  if (fd.ok() && ::fstat(*fd, &st) != 0) {
    // Saved before the close, which may overwrite errno.
    int err = errno;
    ::close(*fd);
    fd = Failure(platform::os_error_text(err));
  }
  if (!fd.ok()) {
    // Scope, open and fstat failures share this one error code; only the message tells them apart.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                        utf8_lossy(fd.failure().message).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // TRUE hands the descriptor to the stream, which closes it; nothing below may close it again.
  GInputStream* stream = g_unix_input_stream_new(*fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, st.st_size);
  const std::string type = content_type_for(path);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kPageOrigin).c_str());
  // The response takes the headers over, so they are not freed here.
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
  // The null test on the page comes before its use as text. A missing Origin header is passed on
  // as absent, not as an empty origin, and the bridge check decides on it.
  bool allowed = from == view_ && page &&
                 bridge_request_allowed(
                     page, origin ? std::optional<std::string_view>(origin) : std::nullopt) &&
                 method && std::string_view(method) == "POST";
  // Permission is settled before the route, so a caller that is not allowed gets 403 even for a
  // route that does not exist.
  if (!allowed) {
    finish(request, 403, kPlainText, std::string(kForbiddenText), true);
    return;
  }
  if (!route) {
    finish(request, 404, kPlainText, std::string(kNotFoundText), true);
    return;
  }
  // An unknown plugin is refused before its body is read. take looks the name up again because
  // messages reach it without passing here.
  if (route->kind == BridgeRoute::Kind::Plugin && !lookup_plugin(route->name)) {
    answer_rejection(request, plugin_refused_text(route->name));
    return;
  }
  // The body is read from the main loop in pieces, so a large one does not
  // hold up the window.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // The body type chosen here also picks the path after reading: bytes go to invoke, text goes to
  // take.
  if (route->kind == BridgeRoute::Kind::InvokeBytes) {
    read_then_take<std::vector<std::uint8_t>>(request, body, announced_length(headers), *route);
  } else {
    read_then_take<std::string>(request, body, announced_length(headers), *route);
  }
}

void PageSchemes::register_messages(WebKitUserContentManager* content, std::string key) {
  // Set before the handler exists, so that no message is compared with an unset key.
  key_ = std::move(key);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  // Connected before the handler is registered, so that no message can arrive unheard.
  g_signal_connect(content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<PageSchemes*>(self)->serve_message(message, reply);
                     // TRUE tells WebKit that the reply is dealt with here, even if its value
                     // comes later; message_answer holds a reference to it until then.
                     return TRUE;
                   }),
                   this);
  // In the page's own world, where the page API runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         nullptr);
}

// A message comes from any frame of the view, and from any script of the
// page's world: the view must show one of our own pages, and the message
// must hold the key, which only our page script has (injected into the top
// frame of our own pages only).
void PageSchemes::serve_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made first, so that each refusal below can reach the page as a rejection.
  PageAnswer answer = message_answer(reply, jsc_value_get_context(message));
  const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  std::vector<std::string> parts = message_texts(message);
  auto call = read_bridge_message(key_, page ? page : "", parts);
  if (!call) {
    answer(commands::rejection(call.failure().message));
    return;
  }
  // A message arrives whole, so its size is checked afterwards, while a scheme body is limited as
  // it is read. A body of exactly the maximum passes.
  if (call->body.size() > kMaxRequestBody) {
    answer(commands::rejection(body_too_large_text(kMaxRequestBody)));
    return;
  }
  take(call->route, std::move(call->body), std::move(answer));
}

template <class Bytes>
void PageSchemes::read_then_take(WebKitURISchemeRequest* request, GInputStream* body,
                                 std::optional<std::uint64_t> announced, BridgeRoute route) {
  // This reference keeps the request alive through the reading and is dropped at the end of the
  // callback, even when the object has gone and nothing is answered.
  g_object_ref(request);
  std::weak_ptr<PageSchemes> weak = weak_from_this();
  read_body_async<Bytes>(body, announced, kMaxRequestBody,
                         [weak, request, route = std::move(route)](BodyRead<Bytes> read) {
                           if (auto self = weak.lock()) {
                             if (read.outcome == BodyOutcome::TooLarge) {
                               finish(request, 413, kPlainText, read.error, true);
                             } else if (read.outcome == BodyOutcome::Failed) {
                               // A failed read is answered as a rejection with status 400, while a
                               // body over the limit gets 413.
                               answer_rejection(request, read.error);
                             } else if constexpr (std::is_same_v<Bytes, std::string>) {
                               self->take(route, std::move(read.bytes), scheme_answer(request));
                             } else {
                               self->invoke(route, std::move(read.bytes), scheme_answer(request));
                             }
                           }
                           g_object_unref(request);
                         });
}

void PageSchemes::take(const BridgeRoute& route, std::string body, PageAnswer answer) {
  if (route.kind != BridgeRoute::Kind::Plugin) {
    invoke(route, std::move(body), std::move(answer));
    return;
  }
  auto op = lookup_plugin(route.name);
  if (!op) {
    answer(commands::rejection(plugin_refused_text(route.name)));
    return;
  }
  services_(*op, body, std::move(answer));
}

template <class Bytes>
void PageSchemes::invoke(const BridgeRoute& route, Bytes body, PageAnswer answer) {
  commands::Call call;
  call.name = route.name;
  if constexpr (std::is_same_v<Bytes, std::string>) {
    // An empty text leaves the arguments as a new Call has them, so that no empty string is passed
    // off as JSON.
    if (!body.empty()) call.args_json = std::move(body);
  } else {
    // Set even for an empty body, so a raw-bytes call without content still differs from a text
    // call.
    call.bytes.emplace(std::move(body));
  }
  if (!dispatcher_) {
    answer(commands::rejection("aplicação ainda não iniciada"));
    return;
  }
  std::weak_ptr<PageSchemes> weak = weak_from_this();
  // The callback moves the answer out of itself, so it can deliver just one reply.
  dispatcher_->invoke(
      std::move(call), [weak, answer = std::move(answer)](commands::Reply reply) mutable {
        // The reply may come on another thread, while the WebKit objects behind the answer belong
        // to the main one. The weak pointer is tested there, just before use, so a reply that
        // comes after the object has gone is dropped.
        on_main_thread([weak, answer = std::move(answer), reply = std::move(reply)]() mutable {
          if (weak.lock()) answer(std::move(reply));
        });
      });
}

}  // namespace quorvel::shell
