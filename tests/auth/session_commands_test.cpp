// The sign-in commands' failures, over the in-memory token store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "auth/account_access.hpp"
#include "auth/fakes.hpp"
#include "auth/session.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"

namespace quorvel::auth {
namespace {

using quorvel::test_support::names_in;
using quorvel::test_support::TempDir;
using quorvel::test_support::write_text;
using quorvel::testing::MemorySecretStore;

class SessionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemorySecretStore>();
    access_ = make_account_access(store_, make_curl_transport());
    app_.data_dir = dir_.path() / "data";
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
  EXPECT_EQ(store_->items.at(kAccessToken), "tok");  // steps already done stay done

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
  store_->items[kAccessToken] = "tok";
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
