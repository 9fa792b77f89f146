// Where the backend tokens live: the desktop's Secret Service, one item per
// account name under the application identifier. Nothing is ever written to
// a file instead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/failure.hpp"

namespace quorvel::auth {

inline constexpr const char* kAccessToken = "access_token";
inline constexpr const char* kRefreshToken = "refresh_token";

// Failures carry the text shown to the user, beginning "cofre do sistema: ".
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored secret, or nothing when the account has no item.
  virtual Result<std::optional<std::string>> secret_get(const std::string& account) = 0;
  // Stores the secret, replacing an earlier one.
  virtual Status secret_set(const std::string& account, const std::string& secret) = 0;
  // Removes the item; a missing item is success.
  virtual Status secret_delete(const std::string& account) = 0;
};

// The Secret Service of the session bus (libsecret), service
// "app.quorvel.desktop".
std::shared_ptr<SecretStore> make_system_secret_store();

}  // namespace quorvel::auth
