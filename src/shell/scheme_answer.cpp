#include "shell/scheme_answer.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <utility>

#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// The bytes of a container, without a copy: they stay in it (a decoded
// asset or a raw-bytes answer can be megabytes).
template <class Container>
GBytes* bytes_of(Container body) {
  auto* owned = new Container(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Container*>(p); }, owned);
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type,
             GBytes* bytes, bool cors) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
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

}  // namespace

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, bool cors) {
  respond(request, status, content_type, bytes_of(std::move(body)), cors);
}

void answer_rejection(WebKitURISchemeRequest* request, std::string_view text) {
  finish(request, 400, kPlainText, utf8_lossy(text), true);
}

PageAnswer scheme_answer(WebKitURISchemeRequest* request) {
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               g_object_unref);
  return [held](commands::Reply reply) {
    // Raw bytes go to the page as the reply holds them, not copied into an
    // answer's text first.
    if (reply.kind == commands::Reply::Kind::Bytes) {
      respond(held.get(), 200, kRawBytesType, bytes_of(std::move(reply.bytes)), true);
      return;
    }
    BridgeAnswer a = encode_reply(reply);
    finish(held.get(), a.status, a.content_type, std::move(a.body), true);
  };
}

}  // namespace quorvel::shell
