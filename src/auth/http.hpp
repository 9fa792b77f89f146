// The HTTP side of the backend calls: a request, its outcome, the transport
// that sends it, and the rules every URL must pass before anything is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.hpp"

namespace quorvel::auth {

struct HttpRequest {
  std::string method;                    // "GET" or "POST"
  std::string url;                       // absolute http(s) URL
  std::optional<std::string> bearer;     // sent as "Authorization: Bearer <token>"
  std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
};

struct HttpResponse {
  std::uint16_t status = 0;
  // Raw bytes; empty when the body could not be read whole or was longer
  // than the transport's limit.
  std::string body;
};

// A failure's message is the text the caller rejects with.
using HttpOutcome = Result<HttpResponse>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request; `done` is called exactly once, from the network thread.
  virtual void send(HttpRequest request, std::function<void(HttpOutcome)> done) = 0;
  // Runs `fn` on the network thread.
  virtual void post(std::function<void()> fn) = 0;
};

struct TransportOptions {
  // Covers the whole exchange, redirects included.
  std::chrono::milliseconds total_timeout{20000};
  std::string user_agent = "Quorvel/1.0.0";
  // A response body longer than this is not read on: it counts as a body
  // that could not be read (empty).
  std::size_t max_body_bytes = std::size_t{16} << 20;
};

// libcurl's multi interface on one network thread, started on first use: a
// request that waits holds no thread. Each request gets a connection of its
// own; TLS peer and host verification are always on; at most 10 redirects
// are followed.
std::shared_ptr<HttpTransport> make_curl_transport(TransportOptions options = {});

// ---- URL rules (shared by the transport and its tests) ----

struct UrlInfo {
  std::string url;     // normalised form that is sent
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case
  std::string port;    // explicit or the scheme's default
  std::string shown;   // for error texts: no user name, password or query
};

// Parses an absolute URL and accepts only https, or http to a loopback host
// (127.0.0.0/8, ::1, localhost), so a token never crosses the network in
// clear. Failure texts: "builder error" (not a URL), "builder error for url
// (...)" (another scheme), the insecure-connection text.
Result<UrlInfo> check_url(const std::string& url);

// The next hop of a redirect from `from` to `location` (absolute or
// relative): http(s) only, never from https to http, plain http to loopback
// only. Fails with "error following redirect for url (...)".
Result<UrlInfo> check_redirect(const UrlInfo& from, const std::string& location);

// True when scheme, host and port are equal.
bool same_origin(const UrlInfo& a, const UrlInfo& b);

inline constexpr const char* kInsecureUrl =
    "conexão insegura recusada (o servidor precisa de https)";
inline constexpr const char* kNoConnection = "sem conexão com o servidor";

}  // namespace quorvel::auth
