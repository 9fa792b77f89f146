// Test stand-ins and helpers shared by the account-access tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "auth/secret_store.hpp"

namespace quorvel::testing {

// Secrets in memory; `failure` makes every call fail with that text.
class MemorySecretStore final : public auth::SecretStore {
 public:
  Result<std::optional<std::string>> secret_get(const std::string& account) override {
    std::lock_guard lock(mutex);
    if (failure) return Failure(*failure);
    auto it = items.find(account);
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status secret_set(const std::string& account, const std::string& secret) override {
    std::lock_guard lock(mutex);
    if (failure) return Failure(*failure);
    items[account] = secret;
    return ok_status();
  }
  Status secret_delete(const std::string& account) override {
    std::lock_guard lock(mutex);
    if (failure) return Failure(*failure);
    items.erase(account);
    return ok_status();
  }

  std::mutex mutex;
  std::map<std::string, std::string> items;
  std::optional<std::string> failure;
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
