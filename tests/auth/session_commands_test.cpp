// The sign-in commands' failures, over the in-memory token store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/providers.hpp"
#include "auth/session.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"

namespace quorvel::auth {
namespace {

using quorvel::test_support::names_in;
using quorvel::test_support::TempDir;
using quorvel::test_support::write_text;
using quorvel::testing::MemorySecretStore;
using quorvel::testing::ScopedEnv;

class SessionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemorySecretStore>();
    access_ = make_account_access(store_, make_curl_transport());
    app_.data_dir = dir_.path() / "data";
  }
  // Whose tokens a sign-in of the provider in `app_` stores now.
  TokenOwner owner(const char* provider = "olvo") const {
    return token_owner(*base_url(provider), app_);
  }
  TempDir dir_;
  AppHandle app_;
  std::shared_ptr<MemorySecretStore> store_;
  std::shared_ptr<AccountAccess> access_;
};

TEST_F(SessionCommands, AFolderThatCannotBeMadeIsTheOsError) {
  write_text(dir_ / "file", "x");
  app_.data_dir = dir_.path() / "file" / "data";
  const std::string text = "Not a directory (os error 20)";

  auto saved = access_->session_save(app_, "olvo", "tok", std::nullopt, json::Value());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message, text);
  EXPECT_TRUE(store_->items.empty());  // no token stays without its record

  auto loaded = access_->session_load(app_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure().message, text);

  auto cleared = access_->session_clear(app_);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.failure().message, text);
  EXPECT_TRUE(store_->items.empty());
}

TEST_F(SessionCommands, ARecordThatIsAFolder) {
  std::filesystem::create_directories(app_.data_dir / "session.json");
  ASSERT_TRUE(store_->secret_set(owner(), kAccessToken, "tok").ok());
  EXPECT_EQ(*access_->session_load(app_), "null");
  auto saved = access_->session_save(app_, "olvo", "tok", std::nullopt, json::Value());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message, "Is a directory (os error 21)");
}

TEST_F(SessionCommands, AnOlderRecordOpenToOthersIsClosedOnSave) {
  std::filesystem::create_directories(app_.data_dir);
  const auto file = app_.data_dir / "session.json";
  write_text(file, "{}");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(access_->session_save(app_, "olvo", "t", std::nullopt, json::Value()).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionCommands, SaveReplacesTheRecordWholeAndClearTakesEveryLeftover) {
  // The record is written beside, flushed and renamed: a crash mid-write
  // leaves the old record, never an empty one.
  int flushes = 0;
  platform::replace_sync_for_tests([&](int) { return ++flushes, 0; });
  ASSERT_TRUE(access_->session_save(app_, "olvo", "t", std::nullopt, json::Value("a")).ok());
  platform::replace_sync_for_tests({});
  EXPECT_EQ(flushes, 2) << "the file before the rename, the folder after";
  EXPECT_EQ(names_in(app_.data_dir), std::vector<std::string>{"session.json"});

  // A save cut short left its temporary file: sign-out removes it too.
  write_text(app_.data_dir / "session.99-1.tmp.json", R"({"provider":"olvo")");
  ASSERT_TRUE(access_->session_clear(app_).ok());
  EXPECT_TRUE(std::filesystem::is_empty(app_.data_dir));
}

TEST_F(SessionCommands, TokensWithControlBytesAreRefusedBeforeAnythingIsStored) {
  const struct {
    std::string access;
    std::optional<std::string> refresh;
    const char* message;
  } cases[] = {
      {"tok\r\nX-Injected: 1", std::nullopt, kBadAccessToken},
      {std::string("tok\0", 4), std::nullopt, kBadAccessToken},
      {"tok\x7f", std::string("r"), kBadAccessToken},
      {"tok", std::string("ref\n"), kBadRefreshToken},
  };
  for (const auto& c : cases) {
    auto saved = access_->session_save(app_, "olvo", c.access, c.refresh, json::Value());
    ASSERT_FALSE(saved.ok()) << c.access;
    EXPECT_EQ(saved.failure().message, c.message);
    EXPECT_TRUE(store_->items.empty());
    EXPECT_FALSE(std::filesystem::exists(app_.data_dir / "session.json"));
  }
  // "provedor desconhecido" still comes first.
  EXPECT_EQ(access_->session_save(app_, "x", "a\nb", std::nullopt, json::Value()).failure().message,
            "provedor desconhecido");
  // Text beyond ASCII is no control byte.
  EXPECT_TRUE(access_->session_save(app_, "olvo", "tok-ção", std::nullopt, json::Value()).ok());
}

TEST_F(SessionCommands, StoreFailuresPassThroughUnchanged) {
  const std::string text = "cofre do sistema: Platform secure storage failure: locked";
  store_->failure = text;
  auto saved = access_->session_save(app_, "dravo", "t", std::string("r"), json::Value());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message, text);
  EXPECT_FALSE(std::filesystem::exists(app_.data_dir / "session.json"));
  EXPECT_EQ(access_->session_clear(app_).failure().message, text);

  // A readable record makes session_load ask the store.
  store_->failure.reset();
  ASSERT_TRUE(access_->session_save(app_, "dravo", "t", std::nullopt, json::Value()).ok());
  store_->failure = text;
  EXPECT_EQ(access_->session_load(app_).failure().message, text);
}

TEST_F(SessionCommands, ASignInThatCannotBeWrittenWholeLeavesTheOldOneAsItWas) {
  const std::string full = "No space left on device (os error 28)";
  const std::string locked = "cofre do sistema: Platform secure storage failure: locked";
  // The earlier state of the folder: none, a sign-in at the same backend,
  // or one at a backend set in the environment then.
  enum class Before { nothing, same_backend, other_backend };
  const struct {
    const char* failing;  // the store call that fails, or the record's write
    std::optional<std::string> refresh;
  } cases[] = {
      {"set access_token", std::string("ref-new")}, {"set refresh_token", std::string("ref-new")},
      {"delete refresh_token", std::nullopt},       {"get access_token", std::string("ref-new")},
      {"the record", std::string("ref-new")},
  };
  int n = 0;
  for (const Before before : {Before::nothing, Before::same_backend, Before::other_backend}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.failing) + ", earlier state " +
                   std::to_string(static_cast<int>(before)));
      app_.data_dir = dir_.path() / std::to_string(n++);
      store_->items.clear();
      if (before != Before::nothing) {
        ScopedEnv env("QUORVEL_API_OLVO",
                      before == Before::other_backend ? "http://127.0.0.1:9" : nullptr);
        ASSERT_TRUE(
            access_->session_save(app_, "olvo", "tok-old", std::string("ref-old"), json::Value("a"))
                .ok());
      }
      const auto file = app_.data_dir / "session.json";
      const auto record = std::filesystem::exists(file)
                              ? std::optional(test_support::read_text(file))
                              : std::nullopt;
      const auto items = store_->items;

      const bool record_fails = std::string(c.failing) == "the record";
      if (record_fails) {
        platform::replace_sync_for_tests([](int) { return errno = ENOSPC, -1; });
      } else {
        store_->failure = locked;
        store_->failing = {c.failing};
      }
      auto saved = access_->session_save(app_, "olvo", "tok-new", c.refresh, json::Value("b"));
      platform::replace_sync_for_tests({});
      store_->failure.reset();
      store_->failing.clear();

      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.failure().message, record_fails ? full : locked);
      EXPECT_EQ(store_->items, items);
      EXPECT_EQ(std::filesystem::exists(file) ? std::optional(test_support::read_text(file))
                                              : std::nullopt,
                record);
      if (before == Before::same_backend) {
        EXPECT_EQ(store_->value(owner(), kAccessToken), "tok-old");
        EXPECT_EQ(read_session(*access_->session_load(app_))->profile, json::Value("a"));
      } else {
        EXPECT_EQ(*access_->session_load(app_), "null");
      }
    }
  }
}

TEST_F(SessionCommands, ASignInReplacesOnlyWhatItsFolderNoLongerUses) {
  AppHandle other = app_;
  other.data_dir = dir_.path() / "other";
  const TokenOwner elsewhere{"http://127.0.0.1:9", app_.data_dir.string()};
  ASSERT_TRUE(
      access_->session_save(other, "olvo", "tok-other", std::string("ref-other"), json::Value())
          .ok());
  const TokenOwner of_other = token_owner(*base_url("olvo"), other);
  // Tokens stored before they had an owner, and this folder's at an
  // earlier backend.
  store_->put_unowned(kAccessToken, "tok-unowned");
  store_->put_unowned(kRefreshToken, "ref-unowned");
  ASSERT_TRUE(store_->secret_set(elsewhere, kAccessToken, "tok-elsewhere").ok());
  ASSERT_TRUE(store_->secret_set(elsewhere, kRefreshToken, "ref-elsewhere").ok());
  EXPECT_EQ(*access_->session_load(app_), "null");  // no record here yet

  ASSERT_TRUE(
      access_->session_save(app_, "olvo", "tok-here", std::string("ref-here"), json::Value()).ok());
  using Item = MemorySecretStore::Item;
  const std::vector<Item> left = {
      {MemorySecretStore::of(of_other, kAccessToken), "tok-other"},
      {MemorySecretStore::of(of_other, kRefreshToken), "ref-other"},
      {MemorySecretStore::of(owner(), kAccessToken), "tok-here"},
      {MemorySecretStore::of(owner(), kRefreshToken), "ref-here"},
  };
  EXPECT_EQ(store_->items, left);

  // Signing out takes this folder's tokens at every backend, and those
  // without an owner; the other folder stays signed in.
  ASSERT_TRUE(store_->secret_set(elsewhere, kAccessToken, "tok-elsewhere").ok());
  store_->put_unowned(kAccessToken, "tok-unowned");
  ASSERT_TRUE(access_->session_clear(app_).ok());
  EXPECT_EQ(store_->items, std::vector<Item>(left.begin(), left.begin() + 2));
  EXPECT_NE(*access_->session_load(other), "null");
}

TEST_F(SessionCommands, ProfileComesBackAsSaved) {
  const json::Value profiles[] = {
      json::Value(json::Object{{"avatar", json::Value()}, {"tags", json::Array{"a", "b"}}}),
      json::Value("só um texto"),
      json::Value(),
      json::Value::f64(2.5),
      json::Value(json::Array{}),
  };
  for (const auto& p : profiles) {
    ASSERT_TRUE(access_->session_save(app_, "olvo", "t", std::nullopt, p).ok());
    auto loaded = access_->session_load(app_);
    ASSERT_TRUE(loaded.ok());
    auto back = read_session(*loaded);
    ASSERT_TRUE(back.ok()) << *loaded;
    EXPECT_EQ(back->profile, p) << *loaded;
  }
}

}  // namespace
}  // namespace quorvel::auth
