// Where the backend tokens live: the desktop's Secret Service, one item per
// account name, sign-in backend and data folder under the application
// identifier. Nothing is ever written to a file instead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/failure.hpp"

namespace quorvel::auth {

inline constexpr const char* kAccessToken = "access_token";
inline constexpr const char* kRefreshToken = "refresh_token";

// Whose tokens an item holds: the backend the sign-in was made at (as
// backend_origin gives it) and the data folder whose record it goes with.
// A token is only ever found again for the same two.
struct TokenOwner {
  std::string origin;
  std::string folder;
};

// Failures carry the text shown to the user, beginning "cofre do sistema: ".
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The owner's secret, or nothing when the owner has no item for the
  // account.
  virtual Result<std::optional<std::string>> secret_get(const TokenOwner& owner,
                                                        const std::string& account) = 0;
  // Stores the owner's secret, replacing an earlier one of the same owner.
  virtual Status secret_set(const TokenOwner& owner, const std::string& account,
                            const std::string& secret) = 0;
  // Removes the owner's item; a missing item is success.
  virtual Status secret_delete(const TokenOwner& owner, const std::string& account) = 0;
  // Removes the account's items that `folder` no longer uses: its own at
  // every origin but `keep_origin` (at every origin when there is none),
  // and the items stored without an owner, before tokens had one. The items
  // of other folders stay.
  virtual Status secret_prune(const std::string& folder,
                              const std::optional<std::string>& keep_origin,
                              const std::string& account) = 0;
};

// The Secret Service of the session bus (libsecret), service
// "app.quorvel.desktop", the owner in the attributes "origin" and "folder".
std::shared_ptr<SecretStore> make_system_secret_store();

}  // namespace quorvel::auth
