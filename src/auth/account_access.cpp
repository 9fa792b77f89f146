/*
 * Turns page commands into stored sessions and backend calls, and their outcomes into JSON text or
 * a failure. A backend call is first built step by step from path, base URL, method, token and
 * body; the first step that fails ends it before a request exists. A built request goes to the
 * transport, and its response moves on to a decoding queue, which parses the body and calls
 * `done`. A refused request is answered through the transport's thread instead, so callers must
 * accept `done` on either thread.
 */
#include "auth/account_access.hpp"

#include <utility>

#include "auth/providers.hpp"
#include "auth/session.hpp"
#include "base/text_util.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "runtime/serial_queue.hpp"

namespace quorvel::auth {

Status check_api_path(std::string_view path) {
  const Failure bad("caminho inválido");
  if (path.size() < 5 || path.substr(0, 5) != "/api/") return bad;
  // Two dots are refused even inside a name, so "/api/a..b" fails as well as "/api/../x".
  if (path.find("..") != std::string_view::npos) return bad;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The cast keeps UTF-8 bytes from 0x80 up positive; as negative chars they would fall under
    // the control byte test.
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f || c == '\\') return bad;
    // The bound keeps both look-ahead reads inside the path. In "/api/%2E/x" the test succeeds at
    // i = 5.
    if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' &&
        (path[i + 2] == 'e' || path[i + 2] == 'E'))
      return bad;
  }
  return ok_status();
}

json::Value response_body_value(std::string_view bytes) {
  // The text must outlive the parse: a body that is no JSON, such as an HTML error page, is
  // returned as this same string.
  std::string text = text::utf8_lossy(bytes);
  auto parsed = json::parse(text);
  if (parsed) return std::move(parsed).value();
  return json::Value(std::move(text));
}

// Status 200 with the parsed body true gives {"status":200,"body":true}.
std::string encode_api_response(std::uint16_t status, const json::Value& body) {
  std::string out = "{\"status\":";
  json::write_u64(status, out);
  out += ",\"body\":";
  json::write(body, out);
  out += '}';
  return out;
}

namespace {

std::string upper_ascii(std::string s) {
  // Touches ASCII letters only, whatever the locale, so "post" and "Post" both pass the method
  // test in prepare.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class Account final : public AccountAccess {
 public:
  Account(std::shared_ptr<SecretStore> store, std::shared_ptr<HttpTransport> transport)
      : store_(std::move(store)), transport_(std::move(transport)) {}

  Result<std::string> session_save(const AppHandle& app, const std::string& provider,
                                   const std::string& access_token,
                                   const std::optional<std::string>& refresh_token,
                                   const json::Value& profile) override {
    // The auth:: prefix is needed, because the member of the same name hides the free function.
    auto saved = auth::session_save(*store_, app, provider, access_token, refresh_token, profile);
    if (!saved) return saved.take_failure();
    // The result is JSON text, and a command without a value answers with the literal null.
    return std::string("null");
  }

  Result<std::string> session_load(const AppHandle& app) override {
    auto loaded = auth::session_load(*store_, app);
    if (!loaded) return loaded.take_failure();
    return encode_session_load_result(*loaded);
  }

  Result<std::string> session_clear(const AppHandle& app) override {
    auto cleared = auth::session_clear(*store_, app);
    if (!cleared) return cleared.take_failure();
    return std::string("null");
  }

  void auth_api(const AppHandle& app, ApiCall call,
                std::function<void(Result<std::string>)> done) override {
    auto request = prepare(app, call);
    if (!request) {
      // Posted rather than called here, so that `done` does not run inside auth_api while the
      // caller may still be setting up.
      transport_->post(
          [done = std::move(done), f = request.take_failure()]() mutable { done(std::move(f)); });
      return;
    }
    // The body is decoded on a thread of its own: on the network thread a
    // large body would hold up every other call and its time limit.
    transport_->send(std::move(request).value(),
                     [done = std::move(done), decoder = decoder_](HttpOutcome out) mutable {
                       // The job holds the queue by its own shared pointer and not through `this`,
                       // so a response may arrive after the Account is gone.
                       decoder->post([done = std::move(done), out = std::move(out)]() mutable {
                         // Only a transport failure ends here. A response such as 404 is a success
                         // at this level and reaches the page with its status.
                         if (!out) return done(out.take_failure());
                         done(encode_api_response(out->status, response_body_value(out->body)));
                       });
                     });
  }

 private:
  // Builds the request without sending it. The path is checked before it is joined to the base
  // URL, and the secret store is asked only when the call wants a token.
  Result<HttpRequest> prepare(const AppHandle& app, const ApiCall& call) {
    if (auto path = check_api_path(call.path); !path) return path.take_failure();
    auto base = base_url(call.provider);
    if (!base) return base.take_failure();
    HttpRequest rq;
    rq.url = *base + call.path;
    rq.method = upper_ascii(call.method);
    if (rq.method != "GET" && rq.method != "POST") return Failure("método não suportado");
    if (call.auth) {
      // Only a token of this data folder and of the backend the base URL
      // names is looked for; and it goes only with the stored sign-in of
      // the same provider, made at that backend.
      auto token = store_->secret_get(token_owner(*base, app), kAccessToken);
      // A store that fails passes on its own text, while a store that answers without a token
      // means an expired session.
      if (!token) return token.take_failure();
      if (!token->has_value()) return Failure("sessão expirada");
      auto record = read_session_file(app.data_dir / "session.json");
      if (!record || record->provider != call.provider || !belongs_to(*record, *base))
        return Failure("sessão expirada");
      // The token becomes part of a header line, where a line break would end the header and start
      // another one.
      if (text::has_control_bytes(**token))
        return Failure("token de acesso inválido no cofre do sistema");
      rq.bearer = std::move(**token);
    }
    // A JSON null counts as no body, so such a POST goes out empty and without the JSON content
    // type.
    if (call.body && !call.body->is_null()) rq.json_body = json::to_text(*call.body);
    return rq;
  }

  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<HttpTransport> transport_;
  std::shared_ptr<runtime::SerialQueue> decoder_ = std::make_shared<runtime::SerialQueue>();
};

}  // namespace

std::shared_ptr<AccountAccess> make_account_access(std::shared_ptr<SecretStore> store,
                                                   std::shared_ptr<HttpTransport> transport) {
  return std::make_shared<Account>(std::move(store), std::move(transport));
}

std::shared_ptr<AccountAccess> make_account_access() {
  return make_account_access(make_system_secret_store(), make_curl_transport());
}

}  // namespace quorvel::auth
