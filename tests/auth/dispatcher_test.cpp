// The sign-in commands and auth_api as the page calls them: through the
// dispatcher, with the real Secret Service (inside with-keyring.sh) and the
// scripted server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/test_server.hpp"
#include "commands/dispatcher.hpp"
#include "support/files.hpp"
#include "support/json_args.hpp"

namespace quorvel::auth {
namespace {

using commands::Call;
using commands::Reply;
using quorvel::test_support::Json;
using quorvel::test_support::TempDir;
using quorvel::testing::http_reply;
using quorvel::testing::ScopedEnv;
using quorvel::testing::ScriptedReply;
using quorvel::testing::SeenRequest;
using quorvel::testing::TestServer;
using namespace std::chrono_literals;

// Runs a whole session by command name and JSON arguments: clear, save, load, call the backend,
// clear again. Each command goes through invoke, which waits for the reply and puts "ok " or "err
// " before its text, so one string comparison covers both outcome and content. The steps share one
// keyring and one data folder, and later ones depend on earlier ones: the calls need the saved
// token, and the last checks need it gone.
class ThroughDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    AppHandle app;
    app.data_dir = dir_.path() / "data";
    app.cache_dir = dir_.path() / "cache";
    Services services;
    services.account = make_account_access(make_system_secret_store(),
                                           make_curl_transport({.total_timeout = 10s}));
    auto d = commands::Dispatcher::create(app, services, {"quorvel"});
    // Stops the setup here if creation failed, since the next line takes the value out of the
    // result.
    ASSERT_TRUE(d.ok()) << d.failure().message;
    dispatcher_ = std::move(d).value();
  }

  // "ok <json>" or "err <text>".
  std::string invoke(const std::string& name, const std::string& args) {
    // Shared with the callback, so a reply that arrives after the ten-second wait does not touch a
    // destroyed promise.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    dispatcher_->invoke(Call{name, args, std::nullopt},
                        [promise](Reply r) { promise->set_value(std::move(r)); });
    if (future.wait_for(10s) != std::future_status::ready) return "no answer";
    Reply r = future.get();
    return (r.kind == Reply::Kind::Rejection ? "err " : "ok ") + r.text;
  }

  TempDir dir_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

TEST_F(ThroughDispatcher, SignInCallTheBackendSignOut) {
  TestServer server([](const SeenRequest& rq) {
    // The status tells whether the token arrived: 200 with the name for exactly this token, 401
    // for another one or none.
    if (rq.header("authorization") == "Bearer acc-1")
      return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, R"({"name":"Ana"})")};
    return ScriptedReply{ScriptedReply::Kind::Send, http_reply(401, R"({"error":"token"})")};
  });
  ScopedEnv olvo("QUORVEL_API_OLVO", server.origin().c_str());
  ScopedEnv dravo("QUORVEL_API_DRAVO", server.origin().c_str());

  // Starts from a known state in the keyring, and shows that clearing without a saved session is
  // no error.
  EXPECT_EQ(invoke("session_clear", "{}"), "ok null");
  EXPECT_EQ(invoke("session_load", "{}"), "ok null");
  // A token that would start a header line of its own is refused.
  EXPECT_EQ(invoke("session_save", Json::object({{"provider", "olvo"},
                                                 {"accessToken", "acc\r\nX-Injected: 1"},
                                                 {"profile", nullptr}})),
            "err token de acesso inválido");
  EXPECT_EQ(invoke("session_save", Json::object({{"provider", "olvo"},
                                                 {"accessToken", "acc-1"},
                                                 {"refreshToken", "ref-1"},
                                                 {"profile", Json::object({{"name", "Ana"}})}})),
            "ok null");
  const std::string loaded = invoke("session_load", "{}");
  // savedAt differs from run to run, so only the text up to it is compared; rfind with position 0
  // finds a match at the start or not at all.
  EXPECT_EQ(loaded.rfind(R"(ok {"provider":"olvo","profile":{"name":"Ana"},"savedAt":)", 0), 0u)
      << loaded;
  // The page gets the profile but neither token: both stay out of the loaded text.
  EXPECT_EQ(loaded.find("acc-1"), std::string::npos);
  EXPECT_EQ(loaded.find("ref-1"), std::string::npos);

  // The call may be an object or an array in the order provider, method, path, body, auth. Leaving
  // auth out means no token, so the third row gets the server's 401 as an ordinary "ok" answer,
  // while a call refused before sending is an "err".
  struct Case {
    const char* args;
    const char* answer;
  } cases[] = {
      {R"({"call":{"provider":"olvo","method":"get","path":"/api/me","auth":true}})",
       R"(ok {"status":200,"body":{"name":"Ana"}})"},
      {R"({"call":["olvo","GET","/api/me",null,true]})",
       R"(ok {"status":200,"body":{"name":"Ana"}})"},
      {R"({"call":["olvo","GET","/api/me",null]})",
       R"(ok {"status":401,"body":{"error":"token"}})"},
      {R"({"call":{"provider":"dravo","method":"GET","path":"/api/me","auth":true}})",
       "err sessão expirada"},
      {R"({"call":{"provider":"olvo","method":"GET","path":"/api/%2E%2E/me","auth":true}})",
       "err caminho inválido"},
      {R"({"call":{"provider":"olvo","method":"PUT","path":"/api/me"}})",
       "err método não suportado"},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke("auth_api", c.args), c.answer) << c.args;
  // The first three rows reach the server; the other three are rejected before sending.
  EXPECT_EQ(server.requests().size(), 3u);

  EXPECT_EQ(
      invoke("session_save",
             Json::object({{"provider", "Olvo"}, {"accessToken", "x"}, {"profile", nullptr}})),
      "err provedor desconhecido");
  EXPECT_EQ(invoke("session_clear", "{}"), "ok null");
  EXPECT_EQ(invoke("session_load", "{}"), "ok null");
  // The same call that succeeded earlier is now rejected, and the unchanged count below shows that
  // the server never saw it.
  EXPECT_EQ(invoke("auth_api",
                   R"({"call":{"provider":"olvo","method":"GET","path":"/api/me","auth":true}})"),
            "err sessão expirada");
  EXPECT_EQ(server.requests().size(), 3u);
  dispatcher_->drain();
}

}  // namespace
}  // namespace quorvel::auth
