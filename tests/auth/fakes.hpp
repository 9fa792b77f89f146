// Test stand-ins and helpers shared by the account-access tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth/secret_store.hpp"

namespace quorvel::testing {

// Secrets in memory, kept as the Secret Service keeps them: items of
// attributes and a secret, found by every attribute asked for. `failure`
// makes every call fail with that text, or only the calls named in
// `failing` ("set refresh_token", "get access_token", ...) when it is not
// empty.
class MemorySecretStore final : public auth::SecretStore {
 public:
  using Attributes = std::map<std::string, std::string>;
  struct Item {
    Attributes attributes;
    std::string secret;
    bool operator==(const Item&) const = default;
  };

  static Attributes of(const auth::TokenOwner& owner, const std::string& account) {
    return {{"account", account}, {"origin", owner.origin}, {"folder", owner.folder}};
  }

  Result<std::optional<std::string>> secret_get(const auth::TokenOwner& owner,
                                                const std::string& account) override {
    std::lock_guard lock(mutex);
    if (fails("get", account)) return Failure(*failure);
    for (const auto& item : items)
      if (matches(item, of(owner, account))) return std::optional<std::string>(item.secret);
    return std::optional<std::string>();
  }
  Status secret_set(const auth::TokenOwner& owner, const std::string& account,
                    const std::string& secret) override {
    std::lock_guard lock(mutex);
    if (fails("set", account)) return Failure(*failure);
    const Attributes wanted = of(owner, account);
    for (auto& item : items)
      if (item.attributes == wanted) return item.secret = secret, ok_status();
    items.push_back({wanted, secret});
    return ok_status();
  }
  Status secret_delete(const auth::TokenOwner& owner, const std::string& account) override {
    std::lock_guard lock(mutex);
    if (fails("delete", account)) return Failure(*failure);
    std::erase_if(items, [&](const Item& item) { return matches(item, of(owner, account)); });
    return ok_status();
  }
  Status secret_prune(const std::string& folder, const std::optional<std::string>& keep_origin,
                      const std::string& account) override {
    std::lock_guard lock(mutex);
    if (fails("prune", account)) return Failure(*failure);
    std::erase_if(items, [&](const Item& item) {
      const Attributes& a = item.attributes;
      if (a.at("account") != account) return false;
      if (!a.contains("origin") || !a.contains("folder")) return true;
      return a.at("folder") == folder && (!keep_origin || a.at("origin") != *keep_origin);
    });
    return ok_status();
  }

  // The owner's secret, or nothing.
  std::optional<std::string> value(const auth::TokenOwner& owner, const std::string& account) {
    std::lock_guard lock(mutex);
    for (const auto& item : items)
      if (item.attributes == of(owner, account)) return item.secret;
    return std::nullopt;
  }
  // An item as the app stored it before tokens had an owner.
  void put_unowned(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex);
    items.push_back({{{"account", account}}, secret});
  }

  std::mutex mutex;
  std::vector<Item> items;
  std::optional<std::string> failure;
  std::set<std::string> failing;

 private:
  static bool matches(const Item& item, const Attributes& asked) {
    for (const auto& [name, value] : asked) {
      auto it = item.attributes.find(name);
      if (it == item.attributes.end() || it->second != value) return false;
    }
    return true;
  }
  bool fails(const char* call, const std::string& account) const {
    return failure && (failing.empty() || failing.contains(std::string(call) + " " + account));
  }
};

// Sets (or unsets, for nullptr) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quorvel::testing
