// The token store and the sign-in record against a real Secret Service.
// ctest runs the KeyringStore and SignIn cases inside with-keyring.sh (a
// private D-Bus session with an unlocked gnome-keyring), and the
// NoSecretService cases with a session bus address that leads nowhere.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <vector>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/providers.hpp"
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

// The attributes of the items a standard client finds for the account
// under our service name, whatever their owner.
using Attributes = std::map<std::string, std::string>;
// Asks secret-tool instead of the store under test, so a mistake in the store can't hide itself. A
// line starting with "[" opens a new item and the attribute lines after it belong to that item.
// The 2>&1 brings in what the tool prints on standard error, so those lines are parsed too.
std::vector<Attributes> items_for(const std::string& account) {
  const std::string out = command_output(
      "secret-tool search --all service app.quorvel.desktop account " + account + " 2>&1");
  std::vector<Attributes> items;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[")) items.emplace_back();
    const std::string prefix = "attribute.";
    const auto eq = line.find(" = ");
    // For "attribute.folder = /data/a" the prefix is 10 long and " = " is found at 16, so the key
    // is the 6 characters "folder" and the value starts at 19. An attribute line before the first
    // item is skipped, because back() on an empty vector is undefined. Lines of other kinds, such
    // as the label, are ignored.
    if (!items.empty() && line.starts_with(prefix) && eq != std::string::npos)
      items.back()[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 3);
  }
  return items;
}

// The number of the owner's items for the account.
int items_of(const TokenOwner& owner, const std::string& account) {
  // The contains() test comes first because at() throws for a missing key, and items without an
  // owner turn up in the same list. An item with this folder is expected to have an origin as
  // well.
  int n = 0;
  for (const auto& a : items_for(account))
    n += a.contains("folder") && a.at("folder") == owner.folder && a.at("origin") == owner.origin;
  return n;
}

// The number of items for the account that have no owner.
int unowned_items(const std::string& account) {
  // Both attributes must be missing; an item with just one of them is counted neither here nor in
  // items_of().
  int n = 0;
  for (const auto& a : items_for(account)) n += !a.contains("folder") && !a.contains("origin");
  return n;
}

// Stores a token as the app did before tokens had an owner: by service and
// account alone.
void store_unowned(const std::string& account, const std::string& secret) {
  // The secret goes in through standard input, and printf %s adds no newline that would become
  // part of it. Both arguments pass through a shell, so callers hand over plain words without
  // quotes or spaces.
  command_output("printf %s '" + secret + "' | secret-tool store --label='Quorvel " + account +
                 "' xdg:schema app.quorvel.desktop.Token service app.quorvel.desktop account " +
                 account);
  ASSERT_EQ(unowned_items(account), 1);
}

// Origin first, then folder. The other owners in the KeyringStore cases differ from this one in
// exactly one of the two.
const TokenOwner kOwner{"http://127.0.0.1:8601", "/data/a"};

TEST(KeyringStore, StoresReplacesAndDeletes) {
  auto store = make_system_secret_store();
  const std::string account = kRefreshToken;
  // Clears anything an earlier run left behind, and must succeed even when there is nothing to
  // delete.
  ASSERT_TRUE(store->secret_delete(kOwner, account).ok());

  // A token that does not exist is a successful lookup with an empty optional, not a failure.
  // Failures are kept for a store that can't be read.
  auto missing = store->secret_get(kOwner, account);
  ASSERT_TRUE(missing.ok()) << missing.failure().message;
  EXPECT_FALSE(missing->has_value());

  // Plain ASCII, multi-byte UTF-8 and the empty string. The last must come back as a present but
  // empty value, distinct from no item at all.
  for (const std::string value : {"primeiro", "segundo-ção-✓", ""}) {
    ASSERT_TRUE(store->secret_set(kOwner, account, value).ok());
    auto got = store->secret_get(kOwner, account);
    ASSERT_TRUE(got.ok()) << got.failure().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, value);
    // The count stays at 1 through all three rounds, so setting a token replaces the old item and
    // does not add a second one beside it.
    EXPECT_EQ(items_of(kOwner, account), 1);
  }
  ASSERT_TRUE(store->secret_delete(kOwner, account).ok());
  EXPECT_FALSE(store->secret_get(kOwner, account)->has_value());
  EXPECT_EQ(items_of(kOwner, account), 0);
  EXPECT_TRUE(store->secret_delete(kOwner, account).ok());  // deleting twice is fine
}

// The bytes 0xff and 0xfe can't occur in UTF-8. Storing them succeeds, and the error appears only
// on reading. Deleting must still work, as it does not need the value.
TEST(KeyringStore, AnItemThatIsNotUtf8IsAFailure) {
  auto store = make_system_secret_store();
  ASSERT_TRUE(store->secret_set(kOwner, kAccessToken, "tok\xff\xfe").ok());
  auto got = store->secret_get(kOwner, kAccessToken);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().message, "cofre do sistema: Data is not UTF-8 encoded");
  EXPECT_TRUE(store->secret_delete(kOwner, kAccessToken).ok());
}

TEST(KeyringStore, ItemsOfTwoFoldersAndTwoBackendsLiveSideBySide) {
  auto store = make_system_secret_store();
  const TokenOwner other_folder{kOwner.origin, "/data/b"};
  const TokenOwner other_backend{"https://api.olvo.test", kOwner.folder};
  const std::pair<const TokenOwner&, const char*> owners[] = {
      {kOwner, "tok-a"}, {other_folder, "tok-b"}, {other_backend, "tok-c"}};
  for (const auto& [owner, token] : owners)
    ASSERT_TRUE(store->secret_set(owner, kAccessToken, token).ok());
  for (const auto& [owner, token] : owners) {
    // With value_or a missing token shows up as a readable mismatch, "none", where dereferencing
    // an empty optional would be undefined.
    EXPECT_EQ(store->secret_get(owner, kAccessToken)->value_or("none"), token) << owner.folder;
    EXPECT_EQ(items_of(owner, kAccessToken), 1) << owner.folder;
  }
  const auto shown = items_for(kAccessToken);
  // The whole map is compared, so an extra or a missing attribute fails as well. The search
  // returns the items of all three owners, and any_of avoids relying on their order.
  EXPECT_TRUE(std::ranges::any_of(shown, [](const Attributes& a) {
    return a == Attributes{{"service", "app.quorvel.desktop"},
                           {"account", "access_token"},
                           {"origin", "http://127.0.0.1:8601"},
                           {"folder", "/data/a"}};
  }));

  // Removing one owner's item leaves the others'.
  ASSERT_TRUE(store->secret_delete(kOwner, kAccessToken).ok());
  EXPECT_FALSE(store->secret_get(kOwner, kAccessToken)->has_value());
  EXPECT_EQ(store->secret_get(other_folder, kAccessToken)->value_or("none"), "tok-b");
  EXPECT_EQ(store->secret_get(other_backend, kAccessToken)->value_or("none"), "tok-c");

  // Pruning the folder keeps the backend asked for, then none; the other
  // folder's item stays throughout.
  ASSERT_TRUE(store->secret_set(kOwner, kAccessToken, "tok-a").ok());
  // The second argument is the one origin to keep in the folder. It is the other backend's, so
  // tok-a goes and tok-c stays.
  ASSERT_TRUE(store->secret_prune(kOwner.folder, other_backend.origin, kAccessToken).ok());
  EXPECT_EQ(items_of(kOwner, kAccessToken), 0);
  EXPECT_EQ(items_of(other_backend, kAccessToken), 1);
  // With nullopt no origin is kept, so the folder's last item for this account goes too.
  ASSERT_TRUE(store->secret_prune(kOwner.folder, std::nullopt, kAccessToken).ok());
  EXPECT_EQ(items_of(other_backend, kAccessToken), 0);
  EXPECT_EQ(store->secret_get(other_folder, kAccessToken)->value_or("none"), "tok-b");
  // The only item left at this point; it is removed so that later cases start without it.
  ASSERT_TRUE(store->secret_delete(other_folder, kAccessToken).ok());
}

TEST(KeyringStore, AnItemWithoutAnOwnerIsNeverFoundAndOnlyPruningTakesIt) {
  auto store = make_system_secret_store();
  const TokenOwner other_folder{kOwner.origin, "/data/b"};
  // In this order: a store by fewer attributes replaces an item that has
  // them all.
  store_unowned(kRefreshToken, "ref-unowned");
  ASSERT_TRUE(store->secret_set(other_folder, kRefreshToken, "ref-b").ok());
  // Storing with an owner must add a second item and leave the unowned one as it is.
  EXPECT_EQ(unowned_items(kRefreshToken), 1);
  EXPECT_FALSE(store->secret_get(kOwner, kRefreshToken)->has_value());
  // Succeeds because kOwner has nothing to delete; it must not fall back to the item that matches
  // by service and account alone.
  ASSERT_TRUE(store->secret_delete(kOwner, kRefreshToken).ok());
  EXPECT_EQ(unowned_items(kRefreshToken), 1);
  EXPECT_EQ(store->secret_get(other_folder, kRefreshToken)->value_or("none"), "ref-b");

  // kOwner has no item here, so this call has only the unowned one to take. An item without a
  // folder is pruned along with whichever folder is named, while an item of another folder stays.
  ASSERT_TRUE(store->secret_prune(kOwner.folder, kOwner.origin, kRefreshToken).ok());
  EXPECT_EQ(unowned_items(kRefreshToken), 0);
  EXPECT_EQ(store->secret_get(other_folder, kRefreshToken)->value_or("none"), "ref-b");
  ASSERT_TRUE(store->secret_delete(other_folder, kRefreshToken).ok());
}

// Joins the real keyring, the real curl transport and a temporary data folder. Tokens live in the
// keyring and the record in session.json, and a test can change either one behind the back of
// access_. A token's owner is made of the provider's base URL and the data folder, so owner() and
// token() must be called while the same QUORVEL_API_OLVO is in force as when the token was saved.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp does not create these nested folders, so the first save has to.
    app_.data_dir = dir_.path() / "deep" / "data";
    app_.cache_dir = dir_.path() / "cache";
    store_ = make_system_secret_store();
    // The store is shared with access_, so what a test writes or deletes through store_ is what
    // the session commands see.
    access_ = make_account_access(store_, make_curl_transport({.total_timeout = 10s}));
    ASSERT_TRUE(access_->session_clear(app_).ok());
  }
  // The keyring outlives the temporary folder, so the tokens have to be removed explicitly.
  // TearDown runs before the members are destroyed, while the folder still exists.
  void TearDown() override { EXPECT_TRUE(access_->session_clear(app_).ok()); }
  std::filesystem::path file() const { return app_.data_dir / "session.json"; }
  TokenOwner owner(const char* provider = "olvo") const {
    // Dereferenced without a check, so the provider must be one that base_url() knows.
    return token_owner(*base_url(provider), app_);
  }
  std::optional<std::string> token(const char* account, const char* provider = "olvo") {
    return *store_->secret_get(owner(provider), account);
  }
  // auth_api's answer, or "ERR " and its rejection.
  std::string call(const AppHandle& app, ApiCall c) {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    access_->auth_api(app, std::move(c),
                      [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    // The text "no answer" equals none of the expected strings, so a callback that never comes
    // fails the comparison instead of blocking the test in get().
    if (future.wait_for(10s) != std::future_status::ready) return "no answer";
    auto r = future.get();
    return r.ok() ? r.value() : "ERR " + r.failure().message;
  }

  TempDir dir_;
  AppHandle app_;
  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<AccountAccess> access_;
};

TEST_F(SignIn, SaveLoadClear) {
  // Being signed out is a normal answer, the JSON text null, and not a failure.
  EXPECT_EQ(*access_->session_load(app_), "null");

  const json::Value profile(json::Object{{"email", "ana@example.com"}, {"name", "Ana"}});
  // The clock is read before the save and again afterwards, and savedAt must lie between the two,
  // ends included. This needs neither a fixed clock nor a pause.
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
  // The mask removes the file type bits from st_mode. 0600 lets the owner read and write, and
  // gives group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_text(file());
  // Both tokens contain the word SECRET, so one search covers the two of them.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  auto record = read_session(text);
  ASSERT_TRUE(record.ok());
  EXPECT_GE(record->savedAt, before);
  EXPECT_LE(record->savedAt, now_ms());

  auto loaded = access_->session_load(app_);
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(*loaded, encode_session_load_result(*record));
  // Only the start is compared, up to the savedAt number, which changes with every run. It also
  // fixes the order of the fields.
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
  // Clearing again, with neither record nor tokens left, succeeds just like the first time.
  EXPECT_EQ(*access_->session_clear(app_), "null");
}

TEST_F(SignIn, ASaveWithoutRefreshTokenRemovesTheOldOne) {
  // An absent and an empty refresh token mean the same here. Each round first saves r1, so there
  // is something to remove.
  for (const auto& refresh : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ASSERT_TRUE(
        access_->session_save(app_, "dravo", "a1", std::string("r1"), json::Value("p1")).ok());
    ASSERT_TRUE(access_->session_save(app_, "dravo", "a2", refresh, json::Value()).ok());
    EXPECT_EQ(token(kAccessToken, "dravo"), "a2");
    EXPECT_FALSE(token(kRefreshToken, "dravo"));
    EXPECT_EQ(items_of(owner("dravo"), kAccessToken), 1);
    auto loaded = access_->session_load(app_);
    ASSERT_TRUE(loaded.ok());
    // The second save passed a null profile, and the loaded one is null: the earlier "p1" is
    // replaced, not kept.
    EXPECT_EQ(loaded->rfind(R"({"provider":"dravo","profile":null,"savedAt":)", 0), 0u) << *loaded;
  }
}

// The provider has to be checked before anything is written, since neither the two tokens nor the
// record may change. "Olvo" shows that case matters.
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
  // The save time is part of the text, so even rewriting the same record would normally show up
  // here.
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(SignIn, ARecordCountsOnlyWithItsTokenAndWhenReadable) {
  ASSERT_TRUE(access_->session_save(app_, "olvo", "t", std::nullopt, json::Value("perfil")).ok());
  // Takes the token away and leaves the record, a state that load must treat as signed out.
  ASSERT_TRUE(store_->secret_delete(owner(), kAccessToken).ok());
  EXPECT_EQ(*access_->session_load(app_), "null");
  EXPECT_TRUE(std::filesystem::exists(file()));  // left in place

  ASSERT_TRUE(store_->secret_set(owner(), kAccessToken, "").ok());  // an empty token still counts
  EXPECT_NE(*access_->session_load(app_), "null");

  // An empty file, JSON that is cut off, a savedAt that is not a whole number, and a byte that is
  // not UTF-8. The token is still in the keyring, so the record alone causes the null. Loading
  // must also leave the damaged file as it found it.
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
  // Directs the provider to the test server. It has to be set before the save, because the token
  // is stored under the origin in force at that moment.
  ScopedEnv olvo("QUORVEL_API_OLVO", server.origin().c_str());
  ASSERT_TRUE(access_->session_save(app_, "olvo", "bearer-xyz", std::nullopt, json::Value()).ok());
  // The answer wraps the status and the reply in one JSON text, with the reply as a nested value
  // and not as a quoted string.
  EXPECT_EQ(call(app_, ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
            R"({"status":200,"body":{"id":7}})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer bearer-xyz");
}

TEST_F(SignIn, TwoFoldersSignedInAtTwoBackendsKeepTheirOwnTokens) {
  using quorvel::testing::TestServer;
  const auto echo = [](const quorvel::testing::SeenRequest&) {
    return quorvel::testing::ScriptedReply{quorvel::testing::ScriptedReply::Kind::Send,
                                           quorvel::testing::http_reply(200, "{}")};
  };
  TestServer trial_backend(echo), real_backend(echo);
  // The copy differs only in its data folder, which is enough to make it a different owner.
  AppHandle real = app_;
  real.data_dir = dir_.path() / "real";
  {
    // The block limits the override to this one save, so the next one can go to the other backend.
    ScopedEnv olvo("QUORVEL_API_OLVO", trial_backend.origin().c_str());
    ASSERT_TRUE(access_->session_save(app_, "olvo", "tok-trial", std::nullopt, json::Value()).ok());
  }
  {
    ScopedEnv olvo("QUORVEL_API_OLVO", real_backend.origin().c_str());
    ASSERT_TRUE(access_->session_save(real, "olvo", "tok-real", std::nullopt, json::Value()).ok());
  }
  EXPECT_EQ(items_of(token_owner(trial_backend.origin(), app_), kAccessToken), 1);
  EXPECT_EQ(items_of(token_owner(real_backend.origin(), real), kAccessToken), 1);

  const ApiCall me{"olvo", "GET", "/api/me", std::nullopt, true};
  {
    ScopedEnv olvo("QUORVEL_API_OLVO", trial_backend.origin().c_str());
    EXPECT_EQ(call(app_, me), R"({"status":200,"body":{}})");
    // The token of this folder was saved for the real backend. While the variable points to the
    // trial backend no token is found for the pair, so the call is rejected and nothing is sent;
    // the count of 1 below confirms it.
    EXPECT_EQ(call(real, me), "ERR sessão expirada");
  }
  ASSERT_EQ(trial_backend.requests().size(), 1u);
  EXPECT_EQ(trial_backend.requests()[0].header("authorization"), "Bearer tok-trial");

  // Signing the trial folder out leaves the other signed in.
  ASSERT_TRUE(access_->session_clear(app_).ok());
  // Stays in force to the end of the test, so the load, the call and the clear below all look for
  // the token under the real backend's origin.
  ScopedEnv olvo("QUORVEL_API_OLVO", real_backend.origin().c_str());
  EXPECT_NE(*access_->session_load(real), "null");
  EXPECT_EQ(call(real, me), R"({"status":200,"body":{}})");
  ASSERT_EQ(real_backend.requests().size(), 1u);
  EXPECT_EQ(real_backend.requests()[0].header("authorization"), "Bearer tok-real");
  // TearDown clears only app_, so this second sign-in has to be removed here.
  EXPECT_TRUE(access_->session_clear(real).ok());
}

TEST_F(SignIn, ATokenStoredWithoutAnOwnerIsNeitherFoundNorSent) {
  quorvel::testing::TestServer server([](const quorvel::testing::SeenRequest&) {
    return quorvel::testing::ScriptedReply{quorvel::testing::ScriptedReply::Kind::Send,
                                           quorvel::testing::http_reply(200, "{}")};
  });
  ScopedEnv olvo("QUORVEL_API_OLVO", server.origin().c_str());
  std::filesystem::create_directories(app_.data_dir);
  // A readable record that names the right origin. The missing owner on the token is then the only
  // reason left for load to answer null.
  write_text(file(), R"({"provider":"olvo","profile":null,"savedAt":1,"origin":")" +
                         server.origin() + "\"}");
  store_unowned(kAccessToken, "tok-unowned");
  EXPECT_EQ(*access_->session_load(app_), "null");
  EXPECT_EQ(call(app_, ApiCall{"olvo", "GET", "/api/me", std::nullopt, true}),
            "ERR sessão expirada");
  // Stricter than counting requests: the call must be rejected before a connection is even opened.
  EXPECT_EQ(server.connections(), 0);

  // The next sign-in takes its place.
  ASSERT_TRUE(access_->session_save(app_, "olvo", "tok-new", std::nullopt, json::Value()).ok());
  // The save stored tok-new under its owner and also removed the unowned item, as pruning does in
  // the KeyringStore case above.
  EXPECT_EQ(unowned_items(kAccessToken), 0);
  EXPECT_EQ(token(kAccessToken), "tok-new");
}

// No Secret Service at all: every command fails with the store's text and
// nothing falls back to a file.
TEST(NoSecretService, FailsWithoutFallback) {
  // Does not use the SignIn fixture, whose SetUp requires a successful session_clear, and that
  // can't succeed here.
  TempDir dir;
  AppHandle app;
  app.data_dir = dir.path() / "data";
  auto access = make_account_access(make_system_secret_store(), make_curl_transport());
  // Only this part of the message is compared; what follows it is left open.
  const std::string prefix = "cofre do sistema: Couldn't access platform secure storage: ";

  auto saved = access->session_save(app, "olvo", "tok", std::string("ref"), json::Value());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message.rfind(prefix, 0), 0u) << saved.failure().message;
  // A token that could not be stored must not leave a record behind that claims a sign-in.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "session.json"));

  std::filesystem::create_directories(app.data_dir);
  // Written by hand, as no save can succeed here. With a record in place, load has to report the
  // unreachable store as a failure and not answer null, as it does when the token is merely
  // missing.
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
