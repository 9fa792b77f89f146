// auth_api as the commands call it, against the scripted server on
// 127.0.0.1 (the token store is the in-memory stand-in here).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/providers.hpp"
#include "auth/session.hpp"
#include "auth/test_server.hpp"
#include "json/reader.hpp"
#include "support/files.hpp"

namespace quorvel::auth {
namespace {

using quorvel::test_support::TempDir;
using quorvel::testing::http_reply;
using quorvel::testing::MemorySecretStore;
using quorvel::testing::never_ends;
using quorvel::testing::ScopedEnv;
using quorvel::testing::ScriptedReply;
using quorvel::testing::SeenRequest;
using quorvel::testing::TestServer;
using namespace std::chrono_literals;

// Checks which calls are rejected before a connection is made, what a sent request looks like,
// where a stored token may travel, and how replies and failures become answer text. Tests set a
// provider's base address through an environment variable, sign in through the shared access
// object, then make a call and compare both the answer and what the server recorded. The variable
// has to be set before signing in, because the sign-in is tied to the backend it names at that
// moment. This default reply echoes nothing of the request: it is a fixed 200 with a small JSON
// object.
ScriptedReply echo(const SeenRequest&) {
  return {ScriptedReply::Kind::Send, http_reply(200, R"({"ok":true})")};
}

class AuthApi : public ::testing::Test {
 protected:
  // The server looks up reply_ on each request instead of copying it, so a test can assign a new
  // reply after the fixture is built and the next call gets it.
  AuthApi() : server_([this](const SeenRequest& rq) { return reply_(rq); }) {
    app_.data_dir = dir_.path() / "data";
    app_.cache_dir = dir_.path() / "cache";
  }

  void SetUp() override {
    // Both access objects share this store, so a sign-in saved through access_ also counts for
    // calls made through quick_.
    store_ = std::make_shared<MemorySecretStore>();
    access_ = make_account_access(store_, make_curl_transport({.total_timeout = 10s}));
    // For servers that never finish: the time limit is what is tested.
    quick_ = make_account_access(store_, make_curl_transport({.total_timeout = 400ms}));
  }

  // The answer's JSON text, or "ERR " and the rejection text.
  std::string call(ApiCall c, bool quick = false) { return call_in(app_, std::move(c), quick); }
  // Turns the asynchronous call into a plain return value that tests can compare. The callback
  // holds the promise through a shared pointer, so an answer that comes after the wait has given
  // up still finds a live promise.
  std::string call_in(const AppHandle& app, ApiCall c, bool quick = false) {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    // Taken before the call so that the callback can compare threads: an answer given from inside
    // auth_api itself would show the caller's own id and fail the expectation.
    const auto caller = std::this_thread::get_id();
    (quick ? quick_ : access_)
        ->auth_api(app, std::move(c), [promise, caller](Result<std::string> r) {
          EXPECT_NE(std::this_thread::get_id(), caller) << "answered on the calling thread";
          promise->set_value(std::move(r));
        });
    // Twenty seconds is twice the longer transport limit, so a call that runs into its time limit
    // still reports its own error. A lost callback gives "no answer", which matches no expected
    // text, instead of blocking the test run.
    if (future.wait_for(20s) != std::future_status::ready) return "no answer";
    auto r = future.get();
    return r.ok() ? r.value() : "ERR " + r.failure().message;
  }

  // Whose tokens a sign-in in `app_` at the test server stores.
  TokenOwner at_server() const { return token_owner(server_.origin(), app_); }

  // Saves without a refresh token and with a null profile. The ASSERT leaves this helper but not
  // the test that called it, so a failed save is reported while the test goes on.
  void sign_in(const std::string& provider, const std::string& token) {
    ASSERT_TRUE(access_->session_save(app_, provider, token, std::nullopt, json::Value()).ok());
  }

  // Declared first and so destroyed last: the folder outlives the access objects that work with
  // paths inside it.
  TempDir dir_;
  AppHandle app_;
  // Must stay above server_. Members are built in order and destroyed in reverse, so the server's
  // handler finds a usable function for as long as the server exists.
  std::function<ScriptedReply(const SeenRequest&)> reply_ = echo;
  TestServer server_;
  std::shared_ptr<MemorySecretStore> store_;
  std::shared_ptr<AccountAccess> access_;
  std::shared_ptr<AccountAccess> quick_;
};

// Rows with several faults at once fix the order. Provider "x" with DELETE and "/bad" reports the
// path; with a good path the same row reports the provider; "olvo" with DELETE reports the method
// although there is no session either. Nobody signs in here, so the last row, correct in all else,
// gets as far as the token check.
TEST_F(AuthApi, ChecksPathProviderMethodAndTokenInThatOrder) {
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  struct Case {
    const char* provider;
    const char* method;
    // A std::string because one row has a NUL inside: its explicit length of 8 covers "/api/",
    // "a", the NUL and "b". As a C string it would end at "/api/a" and the NUL would go untested.
    std::string path;
    bool auth;
    const char* text;
  } cases[] = {
      {"olvo", "GET", "/api", false, "caminho inválido"},
      {"olvo", "GET", "", false, "caminho inválido"},
      {"olvo", "GET", "/API/me", false, "caminho inválido"},
      {"olvo", "GET", "api/me", false, "caminho inválido"},
      {"olvo", "GET", "/api/../admin", false, "caminho inválido"},
      {"olvo", "GET", "/api/a..b", false, "caminho inválido"},
      {"olvo", "GET", "/api/%2e%2e/admin", false, "caminho inválido"},
      {"olvo", "GET", "/api/%2E%2E/admin", false, "caminho inválido"},
      {"olvo", "GET", "/api/.%2e/admin", false, "caminho inválido"},
      {"olvo", "GET", "/api/..\\admin", false, "caminho inválido"},
      {"olvo", "GET", "/api/a\\b", false, "caminho inválido"},
      {"olvo", "GET", "/api/a\r\nX-Evil: 1", false, "caminho inválido"},
      {"olvo", "GET", "/api/a\tb", false, "caminho inválido"},
      {"olvo", "GET", std::string("/api/a\0b", 8), false, "caminho inválido"},
      {"olvo", "GET", "/api/a\x7f", false, "caminho inválido"},
      {"x", "DELETE", "/bad", true, "caminho inválido"},
      {"x", "DELETE", "/api/me", true, "provedor desconhecido"},
      {"Olvo", "GET", "/api/me", false, "provedor desconhecido"},
      {" olvo", "GET", "/api/me", false, "provedor desconhecido"},
      {"", "GET", "/api/me", false, "provedor desconhecido"},
      {"olvo", "DELETE", "/api/me", true, "método não suportado"},
      {"olvo", "dElEtE", "/api/me", true, "método não suportado"},
      {"olvo", "", "/api/me", false, "método não suportado"},
      {"olvo", "GET", "/api/me", true, "sessão expirada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.provider + " " + c.method);
    EXPECT_EQ(call(ApiCall{c.provider, c.method, c.path, json::Value(json::Object{}), c.auth}),
              std::string("ERR ") + c.text);
  }
  // The rejections above all come before the network: not even a connection was opened, let alone
  // a request sent.
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(AuthApi, SendsTheCallAsAsked) {
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  sign_in("olvo", "tok-olvo");
  struct Case {
    const char* method;
    // Two ways to say "no body" are covered, an absent optional and a JSON null. A GET may carry a
    // body, and a POST may go without one.
    std::optional<json::Value> body;
    bool auth;
    const char* sent_method;
    const char* sent_body;  // nullptr: no body and no content type
  } cases[] = {
      {"get", std::nullopt, false, "GET", nullptr},
      {"GET", json::Value(), true, "GET", nullptr},  // null is no body
      {"Get", json::Value(json::Object{{"q", "é"}}), false, "GET", R"({"q":"é"})"},
      {"post", json::Value(json::Array{json::Value::u64(1), json::Value(true)}), true, "POST",
       "[1,true]"},
      {"POST", std::nullopt, true, "POST", nullptr},
      {"POST", json::Value("texto"), false, "POST", R"("texto")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The server keeps its requests across the loop, so the count is taken first and the call must
    // add exactly one.
    const std::size_t before = server_.requests().size();
    EXPECT_EQ(call(ApiCall{"olvo", c.method, "/api/v1/me?x=a%20b&y", c.body, c.auth}),
              R"({"status":200,"body":{"ok":true}})");
    auto seen = server_.requests();
    // Has to be an ASSERT: back() on an empty list is undefined, and with a wrong count the checks
    // below would look at another row's request.
    ASSERT_EQ(seen.size(), before + 1);
    const SeenRequest& rq = seen.back();
    EXPECT_EQ(rq.method, c.sent_method);
    // The query arrives byte for byte: "%20" is not decoded and "y" gains no "=".
    EXPECT_EQ(rq.target, "/api/v1/me?x=a%20b&y");
    EXPECT_EQ(rq.header("user-agent"), "Quorvel/1.0.0");
    // The user is signed in for all rows, so the token's presence depends on the auth flag alone.
    // A missing header compares as an empty string.
    EXPECT_EQ(rq.header("authorization"), c.auth ? "Bearer tok-olvo" : "");
    EXPECT_EQ(rq.has("content-type"), c.sent_body != nullptr);
    if (c.sent_body != nullptr) {
      EXPECT_EQ(rq.header("content-type"), "application/json");
    }
    EXPECT_EQ(rq.body, c.sent_body != nullptr ? c.sent_body : "");
  }
}

TEST_F(AuthApi, TokenGoesOnlyToTheSignedInProviderAndOnlyWhenClean) {
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  ScopedEnv dravo("QUORVEL_API_DRAVO", server_.origin().c_str());
  sign_in("olvo", "tok-olvo");
  // Both providers point at the same server, so the provider name is what keeps olvo's token from
  // being used for dravo.
  EXPECT_EQ(call(ApiCall{"dravo", "GET", "/api/me", std::nullopt, true}), "ERR sessão expirada");
  EXPECT_EQ(call(ApiCall{"dravo", "GET", "/api/me", std::nullopt, false}),
            R"({"status":200,"body":{"ok":true}})");
  EXPECT_FALSE(server_.requests().back().has("authorization"));

  // Written straight into the store, because session_save refuses a token with line breaks. This
  // shows that the token is checked again when it is read, before it becomes a header.
  ASSERT_TRUE(store_->secret_set(at_server(), kAccessToken, "tok\r\nX-Injected: 1").ok());
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
            "ERR token de acesso inválido no cofre do sistema");
  // With the failing set empty, this text makes every store call fail. It must reach the caller as
  // it stands and not be turned into an expired session.
  store_->failure = "cofre do sistema: Platform secure storage failure: boom";
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
            "ERR cofre do sistema: Platform secure storage failure: boom");
  // The one request is dravo's call without a token; neither the malformed token nor the store
  // failure let anything out.
  EXPECT_EQ(server_.requests().size(), 1u);

  // No sign-in record: a token left in the store is not sent.
  store_->failure.reset();
  // A good token is put back first, so the missing record is the sole reason for the rejection
  // below.
  ASSERT_TRUE(store_->secret_set(at_server(), kAccessToken, "tok-olvo").ok());
  std::filesystem::remove(app_.data_dir / "session.json");
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}), "ERR sessão expirada");
}

TEST_F(AuthApi, ATokenSignedInAtOneBackendNeverReachesAnother) {
  TestServer other(echo);
  // Reads the record afresh at each use, so the text kept after the first sign-in can be compared
  // with the file later on.
  auto saved_file = [&] { return test_support::read_text(app_.data_dir / "session.json"); };
  {
    ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
    sign_in("olvo", "tok-a");
  }
  const std::string record = saved_file();
  // The record names its backend, which is what later loads and calls are measured against.
  EXPECT_NE(record.find(R"("origin":")" + server_.origin() + "\""), std::string::npos) << record;

  // The environment names another backend now: not signed in there, and
  // the token goes nowhere; calls without the token still go.
  for (const std::string& base :
       {other.origin(), std::string("http://localhost:") + std::to_string(server_.port())}) {
    SCOPED_TRACE(base);
    ScopedEnv olvo("QUORVEL_API_OLVO", base.c_str());
    EXPECT_EQ(*access_->session_load(app_), "null");
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}), "ERR sessão expirada");
  }
  {
    ScopedEnv olvo("QUORVEL_API_OLVO", other.origin().c_str());
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, false}),
              R"({"status":200,"body":{"ok":true}})");
  }
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has("authorization"));
  // Still zero after a sign-in and a rejected localhost call: saving a session does not contact
  // the backend, and the rejection came before any connection.
  EXPECT_EQ(server_.connections(), 0);
  // The record and its token stay as they were...
  EXPECT_EQ(saved_file(), record);
  EXPECT_EQ(store_->value(at_server(), kAccessToken), "tok-a");
  {
    // ...and count again at their own backend.
    ScopedEnv olvo("QUORVEL_API_OLVO", (server_.origin() + "/").c_str());
    EXPECT_NE(*access_->session_load(app_), "null");
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
              R"({"status":200,"body":{"ok":true}})");
    EXPECT_EQ(server_.requests().at(0).header("authorization"), "Bearer tok-a");
  }
  {
    // A new sign-in at the other backend replaces the record.
    ScopedEnv olvo("QUORVEL_API_OLVO", other.origin().c_str());
    sign_in("olvo", "tok-b");
    EXPECT_NE(*access_->session_load(app_), "null");
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
              R"({"status":200,"body":{"ok":true}})");
    EXPECT_EQ(other.requests().back().header("authorization"), "Bearer tok-b");
  }
}

TEST_F(AuthApi, ARecordFromBeforeOriginsCountsAtTheBuiltInBackendOnly) {
  std::filesystem::create_directories(app_.data_dir);
  // Written by hand because session_save now adds an origin; this record has none.
  test_support::write_text(app_.data_dir / "session.json",
                           R"({"provider":"olvo","profile":{"name":"Ana"},"savedAt":5})");
  // Such a record can only have a token of this folder and the built-in
  // backend beside it when a later save of the folder put one there.
  ASSERT_TRUE(
      store_->secret_set(token_owner(QUORVEL_DEFAULT_API_OLVO, app_), kAccessToken, "tok-old")
          .ok());
  {
    // A null value unsets the variable, which leaves the built-in address in force. Only
    // session_load is used in this scope, since an auth_api call would go to that address and not
    // to the test server.
    ScopedEnv olvo("QUORVEL_API_OLVO", nullptr);
    EXPECT_EQ(*access_->session_load(app_),
              R"({"provider":"olvo","profile":{"name":"Ana"},"savedAt":5})");
  }
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  // A record without an origin is not taken as valid everywhere: once the variable names another
  // backend, the same file counts as no sign-in.
  EXPECT_EQ(*access_->session_load(app_), "null");
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}), "ERR sessão expirada");
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(AuthApi, TwoDataFoldersSignedInAtTwoBackendsSendOnlyTheirOwnTokens) {
  // A trial sign-in at the stand-in backend in one folder, the real
  // sign-in, made later, in another.
  TestServer real(echo);
  const AppHandle trial = app_;
  AppHandle signed_in = app_;
  signed_in.data_dir = dir_.path() / "real";
  // The variable is set just for the save, which fixes the origin the token is filed under. The
  // cases below then choose their backend independently.
  const auto save = [&](const AppHandle& app, const std::string& base, const char* token) {
    ScopedEnv olvo("QUORVEL_API_OLVO", base.c_str());
    ASSERT_TRUE(access_->session_save(app, "olvo", token, std::nullopt, json::Value()).ok());
  };
  save(trial, server_.origin(), "tok-trial");
  save(signed_in, real.origin(), "tok-real");
  // A copy of the trial folder's record brings no token with it.
  AppHandle copy = app_;
  copy.data_dir = dir_.path() / "copy";
  std::filesystem::create_directories(copy.data_dir);
  // The copied record names the trial backend correctly, but tokens are filed by folder as well as
  // origin, so a lookup from the copy finds none.
  std::filesystem::copy_file(trial.data_dir / "session.json", copy.data_dir / "session.json");

  const ApiCall me{"olvo", "GET", "/api/me", std::nullopt, true};
  const std::string ok = R"({"status":200,"body":{"ok":true}})";
  const struct {
    const TestServer& backend;
    const AppHandle& app;
    const char* answer;  // nullptr: sent with the token
    const char* token;
  } cases[] = {
      {server_, trial, nullptr, "tok-trial"},
      {server_, signed_in, "ERR sessão expirada", nullptr},
      {server_, copy, "ERR sessão expirada", nullptr},
      {real, signed_in, nullptr, "tok-real"},
      {real, trial, "ERR sessão expirada", nullptr},
      {real, copy, "ERR sessão expirada", nullptr},
  };
  // The six rows pair three folders with two backends. Just two pairs match a sign-in, and each of
  // those must send its own token.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend.origin() + " for " + c.app.data_dir.string());
    ScopedEnv olvo("QUORVEL_API_OLVO", c.backend.origin().c_str());
    const std::size_t before = c.backend.requests().size();
    EXPECT_EQ(call_in(c.app, me), c.answer != nullptr ? c.answer : ok);
    // Loading and calling must agree: a folder that shows a session at this backend can also send
    // a token there, and one that shows none cannot.
    EXPECT_EQ(*access_->session_load(c.app) != "null", c.token != nullptr);
    // A rejected call must leave the backend's count unchanged, so the expected growth is 1 with a
    // token and 0 without.
    ASSERT_EQ(c.backend.requests().size(), before + (c.token != nullptr ? 1 : 0));
    if (c.token != nullptr) {
      EXPECT_EQ(c.backend.requests().back().header("authorization"),
                std::string("Bearer ") + c.token);
    }
  }
}

TEST_F(AuthApi, TokensStoredWithoutAnOwnerAreNeverSentAndTheNextSignInReplacesThem) {
  // The records written beside them: before origins were kept (the
  // built-in backend's), and after.
  const struct {
    const char* base;  // nullptr: the built-in one
    std::string record;
  } records[] = {
      {nullptr, R"({"provider":"olvo","profile":null,"savedAt":5})"},
      {server_.origin().c_str(),
       R"({"provider":"olvo","profile":null,"savedAt":5,"origin":")" + server_.origin() + "\"}"},
  };
  std::filesystem::create_directories(app_.data_dir);
  // These items carry an account attribute and nothing else. A lookup also asks for origin and
  // folder, which they lack, so it passes them by.
  store_->put_unowned(kAccessToken, "tok-unowned");
  store_->put_unowned(kRefreshToken, "ref-unowned");
  for (const auto& r : records) {
    SCOPED_TRACE(r.record);
    ScopedEnv olvo("QUORVEL_API_OLVO", r.base);
    test_support::write_text(app_.data_dir / "session.json", r.record);
    // Each record fits the backend in force, so what makes the session null is that no token can
    // be found for its owner.
    EXPECT_EQ(*access_->session_load(app_), "null");
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}), "ERR sessão expirada");
  }
  EXPECT_EQ(server_.connections(), 0);

  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  sign_in("olvo", "tok-new");
  // Exactly one item may remain. The sign-in brings no refresh token, yet the old unowned one has
  // to go too, or it would stay in the store with no owner.
  const std::vector<MemorySecretStore::Item> left = {
      {MemorySecretStore::of(at_server(), kAccessToken), "tok-new"}};
  EXPECT_EQ(store_->items, left);
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
            R"({"status":200,"body":{"ok":true}})");
  EXPECT_EQ(server_.requests().at(0).header("authorization"), "Bearer tok-new");
}

TEST_F(AuthApi, AnswersEveryStatusWithTheBodyAsJson) {
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  // Well-formed JSON, 200 arrays deep, which is more nesting than gets decoded; the answer then
  // carries the text as a string, as it does for HTML or for "{} {}".
  std::string deep(200, '[');
  deep += std::string(200, ']');
  struct Case {
    ScriptedReply reply;
    // A body that is not one JSON value comes back as a string, with each invalid UTF-8 byte
    // replaced by U+FFFD. A body that breaks off comes back empty, not in part: of 50 announced
    // bytes one row sends 5, and its status is still reported. The 302 is answered as it is, not
    // followed.
    std::string answer;
  } cases[] = {
      {{ScriptedReply::Kind::Send, http_reply(401, R"({"error":"unauthorized"})")},
       R"({"status":401,"body":{"error":"unauthorized"}})"},
      {{ScriptedReply::Kind::Send, http_reply(500, "<html><b>erro</b></html>")},
       R"({"status":500,"body":"<html><b>erro</b></html>"})"},
      {{ScriptedReply::Kind::Send, "HTTP/1.1 204 No Content\r\n\r\n"},
       R"({"status":204,"body":""})"},
      {{ScriptedReply::Kind::Send, http_reply(200, " \t{\"a\": [1, 2.5, null]}\r\n")},
       R"({"status":200,"body":{"a":[1,2.5,null]}})"},
      {{ScriptedReply::Kind::Send, http_reply(200, "ol\xff\xfe")},
       "{\"status\":200,\"body\":\"ol\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {{ScriptedReply::Kind::Send, http_reply(200, "{} {}")}, R"({"status":200,"body":"{} {}"})"},
      {{ScriptedReply::Kind::Send, http_reply(200, deep)},
       R"({"status":200,"body":")" + deep + "\"}"},
      {{ScriptedReply::Kind::Send, http_reply(302, "moved")}, R"({"status":302,"body":"moved"})"},
      {{ScriptedReply::Kind::Send, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":"},
       R"({"status":200,"body":""})"},
      {{ScriptedReply::Kind::SendThenHang, "HTTP/1.1 503 X\r\nContent-Length: 50\r\n\r\n{"},
       R"({"status":503,"body":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Capturing the row by reference works because call() waits for the answer before the loop
    // moves on.
    reply_ = [&](const SeenRequest&) { return c.reply; };
    // Replies that never end go through the 400 ms transport, so the row takes a fraction of a
    // second and not the full ten.
    EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, false}, never_ends(c.reply)),
              c.answer);
  }
}

TEST_F(AuthApi, AnAnswerOfTwentyMegabytesIsAnsweredWithAnEmptyBody) {
  // Above the 16 MiB limit: read no further, as a body that broke off.
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  // 20 << 20 is 20,971,520 letters, against a limit of 16,777,216 bytes. The quotes make it valid
  // JSON, so the empty body comes from its size and not from a failed parse.
  const std::string huge = "\"" + std::string(20 << 20, 'a') + "\"";
  reply_ = [&](const SeenRequest&) {
    return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, huge)};
  };
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, false}),
            R"({"status":200,"body":""})");
}

TEST_F(AuthApi, TheBodyIsDecodedOffTheNetworkThread) {
  ScopedEnv olvo("QUORVEL_API_OLVO", server_.origin().c_str());
  auto transport = make_curl_transport({.total_timeout = 10s});
  std::promise<std::thread::id> network;
  // Work posted to the transport runs on its network thread, which is how the test learns that
  // thread's id.
  transport->post([&] { network.set_value(std::this_thread::get_id()); });
  const std::thread::id network_thread = network.get_future().get();
  // Built on the same transport, since the id learned above says nothing about another transport's
  // thread.
  auto access = make_account_access(store_, transport);
  std::promise<std::thread::id> answered;
  access->auth_api(app_, ApiCall{"olvo", "GET", "/api/me", std::nullopt, false},
                   [&](Result<std::string> r) {
                     EXPECT_TRUE(r.ok());
                     answered.set_value(std::this_thread::get_id());
                   });
  // Asking for the future after the call loses nothing: a promise keeps a value that was set
  // earlier.
  auto f = answered.get_future();
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_NE(f.get(), network_thread);
}

TEST_F(AuthApi, FailuresOfTheExchangeReject) {
  const std::string origin = server_.origin();
  struct Case {
    const char* base;  // nullptr: the test server
    ScriptedReply::Kind kind;
    // The call's path ends in "?code=123", but the expected texts stop at "/api/me": error
    // messages leave the query out, so values in it do not end up in them.
    std::string text;
  } cases[] = {
      {nullptr, ScriptedReply::Kind::Close,
       "error sending request for url (" + origin + "/api/me)"},
      {nullptr, ScriptedReply::Kind::Hang, "sem conexão com o servidor"},
      {"", ScriptedReply::Kind::Send, "builder error"},
      {"file:///etc/hostname", ScriptedReply::Kind::Send,
       "builder error for url (file:///etc/hostname/api/me)"},
      {"http://api.olvo.invalid", ScriptedReply::Kind::Send, kInsecureUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty base is a real value here and not a fallback to the default: it leaves no host to
    // build a URL from. Plain http is refused for the named host, while the loopback server's http
    // address is accepted.
    ScopedEnv olvo("QUORVEL_API_OLVO", c.base != nullptr ? c.base : origin.c_str());
    const ScriptedReply reply{c.kind, ""};
    reply_ = [&](const SeenRequest&) { return reply; };
    EXPECT_EQ(
        call(ApiCall{"olvo", "GET", "/api/me?code=123", std::nullopt, false}, never_ends(reply)),
        "ERR " + c.text);
  }
}

TEST_F(AuthApi, BaseUrlIsUsedAsItStands) {
  const std::string slash = server_.origin() + "/";
  ScopedEnv olvo("QUORVEL_API_OLVO", slash.c_str());
  EXPECT_EQ(call(ApiCall{"olvo", "GET", "/api/me", std::nullopt, false}),
            R"({"status":200,"body":{"ok":true}})");
  // Base and path are joined without tidying, so "/" followed by "/api/me" gives two slashes.
  EXPECT_EQ(server_.requests().at(0).target, "//api/me");
}

TEST(BaseUrl, EnvironmentOverridesTheDefault) {
  {
    ScopedEnv unset("QUORVEL_API_DRAVO", nullptr);
    EXPECT_EQ(*base_url("dravo"), QUORVEL_DEFAULT_API_DRAVO);
  }
  // An empty value still overrides the default, and spaces around an address are kept. A value
  // that is not valid UTF-8 is treated as if the variable were not set.
  struct Case {
    const char* value;
    std::string answer;
  } cases[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {" https://x ", " https://x "},
      {"", ""},
      {"https://bad\xff", QUORVEL_DEFAULT_API_OLVO},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUORVEL_API_OLVO", c.value);
    EXPECT_EQ(*base_url("olvo"), c.answer);
  }
  // Provider names must match exactly: no change of case, no trimming.
  for (const char* key : {"Olvo", "DRAVO", "", "olvo ", "x"}) {
    auto r = base_url(key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.failure().message, "provedor desconhecido");
  }
}

}  // namespace
}  // namespace quorvel::auth
