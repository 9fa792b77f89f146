// The token store and the sign-in record against a real Secret Service.
// ctest runs the KeyringStore and SignIn cases inside with-keyring.sh (a
// private D-Bus session with an unlocked gnome-keyring), and the
// NoSecretService cases with a session bus address that leads nowhere.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/secret_store.hpp"
#include "auth/session.hpp"
#include "auth/test_server.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::auth {
namespace {

using quorvel::test_support::command_output;
using quorvel::test_support::read_text;
using quorvel::test_support::TempDir;
using quorvel::test_support::write_text;
using quorvel::testing::ScopedEnv;
using namespace std::chrono_literals;

// The number of items a standard client finds for the account under our
// service name.
int items_for(const std::string& account) {
  const std::string out = command_output(
      "secret-tool search --all service app.quorvel.desktop account " + account + " 2>&1");
  int n = 0;
  for (std::size_t pos = 0; (pos = out.find("label = ", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

TEST(KeyringStore, StoresReplacesAndDeletes) {
  auto store = make_system_secret_store();
  const std::string account = kRefreshToken;
  ASSERT_TRUE(store->secret_delete(account).ok());

  auto missing = store->secret_get(account);
  ASSERT_TRUE(missing.ok()) << missing.failure().message;
  EXPECT_FALSE(missing->has_value());

  for (const std::string value : {"primeiro", "segundo-ção-✓", ""}) {
    ASSERT_TRUE(store->secret_set(account, value).ok());
    auto got = store->secret_get(account);
    ASSERT_TRUE(got.ok()) << got.failure().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, value);
    EXPECT_EQ(items_for(account), 1);
  }
  ASSERT_TRUE(store->secret_delete(account).ok());
  EXPECT_FALSE(store->secret_get(account)->has_value());
  EXPECT_EQ(items_for(account), 0);
  EXPECT_TRUE(store->secret_delete(account).ok());  // deleting twice is fine
}

TEST(KeyringStore, AnItemThatIsNotUtf8IsAFailure) {
  auto store = make_system_secret_store();
  ASSERT_TRUE(store->secret_set(kAccessToken, "tok\xff\xfe").ok());
  auto got = store->secret_get(kAccessToken);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().message, "cofre do sistema: Data is not UTF-8 encoded");
  EXPECT_TRUE(store->secret_delete(kAccessToken).ok());
}

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.data_dir = dir_.path() / "deep" / "data";
    app_.cache_dir = dir_.path() / "cache";
    store_ = make_system_secret_store();
    access_ = make_account_access(store_, make_curl_transport({.total_timeout = 10s}));
    ASSERT_TRUE(access_->session_clear(app_).ok());
  }
  std::filesystem::path file() const { return app_.data_dir / "session.json"; }
  std::optional<std::string> token(const char* account) { return *store_->secret_get(account); }

  TempDir dir_;
  AppHandle app_;
  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<AccountAccess> access_;
};

TEST_F(SignIn, SaveLoadClear) {
  EXPECT_EQ(*access_->session_load(app_), "null");

  const json::Value profile(json::Object{{"email", "ana@example.com"}, {"name", "Ana"}});
  const auto before = now_ms();
  auto saved =
      access_->session_save(app_, "olvo", "acc-SECRET-1", std::string("ref-SECRET-1"), profile);
  ASSERT_TRUE(saved.ok()) << saved.failure().message;
  EXPECT_EQ(*saved, "null");
  EXPECT_EQ(token(kAccessToken), "acc-SECRET-1");
  EXPECT_EQ(token(kRefreshToken), "ref-SECRET-1");

  // The record is for this user only and holds no token.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_text(file());
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  auto record = read_session(text);
  ASSERT_TRUE(record.ok());
  EXPECT_GE(record->savedAt, before);
  EXPECT_LE(record->savedAt, now_ms());

  auto loaded = access_->session_load(app_);
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(*loaded, encode_session_load_result(*record));
  EXPECT_EQ(
      loaded->rfind(
          R"({"provider":"olvo","profile":{"email":"ana@example.com","name":"Ana"},"savedAt":)", 0),
      0u)
      << *loaded;
  EXPECT_EQ(loaded->find("SECRET"), std::string::npos);

  EXPECT_EQ(*access_->session_clear(app_), "null");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(token(kAccessToken));
  EXPECT_FALSE(token(kRefreshToken));
  EXPECT_EQ(*access_->session_load(app_), "null");
  EXPECT_EQ(*access_->session_clear(app_), "null");
}

TEST_F(SignIn, ASaveWithoutRefreshTokenRemovesTheOldOne) {
  for (const auto& refresh : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ASSERT_TRUE(
        access_->session_save(app_, "dravo", "a1", std::string("r1"), json::Value("p1")).ok());
    ASSERT_TRUE(access_->session_save(app_, "dravo", "a2", refresh, json::Value()).ok());
    EXPECT_EQ(token(kAccessToken), "a2");
    EXPECT_FALSE(token(kRefreshToken));
    EXPECT_EQ(items_for(kAccessToken), 1);
    auto loaded = access_->session_load(app_);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->rfind(R"({"provider":"dravo","profile":null,"savedAt":)", 0), 0u) << *loaded;
  }
}

TEST_F(SignIn, UnknownProviderChangesNothing) {
  ASSERT_TRUE(access_->session_save(app_, "olvo", "keep", std::nullopt, json::Value("p")).ok());
  const std::string text = read_text(file());
  for (const char* provider : {"x", "Olvo", ""}) {
    auto r = access_->session_save(app_, provider, "other", std::string("other"), json::Value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().message, "provedor desconhecido");
  }
  EXPECT_EQ(token(kAccessToken), "keep");
  EXPECT_FALSE(token(kRefreshToken));
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(SignIn, ARecordCountsOnlyWithItsTokenAndWhenReadable) {
  ASSERT_TRUE(access_->session_save(app_, "olvo", "t", std::nullopt, json::Value("perfil")).ok());
  ASSERT_TRUE(store_->secret_delete(kAccessToken).ok());
  EXPECT_EQ(*access_->session_load(app_), "null");
  EXPECT_TRUE(std::filesystem::exists(file()));  // left in place

  ASSERT_TRUE(store_->secret_set(kAccessToken, "").ok());  // an empty token still counts
  EXPECT_NE(*access_->session_load(app_), "null");

  for (const char* damaged :
       {"", "{", R"({"provider":"olvo","profile":1,"savedAt":1.5})", "\xff"}) {
    write_text(file(), damaged);
    EXPECT_EQ(*access_->session_load(app_), "null") << damaged;
    EXPECT_EQ(read_text(file()), damaged);
  }
}

TEST_F(SignIn, TheStoredTokenReachesTheBackend) {
  quorvel::testing::TestServer server([](const quorvel::testing::SeenRequest&) {
    return quorvel::testing::ScriptedReply{quorvel::testing::ScriptedReply::Kind::Send,
                                           quorvel::testing::http_reply(200, R"({"id":7})")};
  });
  ScopedEnv olvo("QUORVEL_API_OLVO", server.origin().c_str());
  ASSERT_TRUE(access_->session_save(app_, "olvo", "bearer-xyz", std::nullopt, json::Value()).ok());
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  access_->auth_api(app_, ApiCall{"olvo", "GET", "/api/me", std::nullopt, true},
                    [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto answer = future.get();
  ASSERT_TRUE(answer.ok()) << answer.failure().message;
  EXPECT_EQ(*answer, R"({"status":200,"body":{"id":7}})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer bearer-xyz");
}

// No Secret Service at all: every command fails with the store's text and
// nothing falls back to a file.
TEST(NoSecretService, FailsWithoutFallback) {
  TempDir dir;
  AppHandle app;
  app.data_dir = dir.path() / "data";
  auto access = make_account_access(make_system_secret_store(), make_curl_transport());
  const std::string prefix = "cofre do sistema: Couldn't access platform secure storage: ";

  auto saved = access->session_save(app, "olvo", "tok", std::string("ref"), json::Value());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message.rfind(prefix, 0), 0u) << saved.failure().message;
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "session.json"));

  std::filesystem::create_directories(app.data_dir);
  write_text(app.data_dir / "session.json", R"({"provider":"olvo","profile":null,"savedAt":1})");
  auto loaded = access->session_load(app);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure().message.rfind(prefix, 0), 0u) << loaded.failure().message;

  auto cleared = access->session_clear(app);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.failure().message.rfind(prefix, 0), 0u) << cleared.failure().message;
}

}  // namespace
}  // namespace quorvel::auth
