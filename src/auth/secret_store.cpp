/*
 * Keeps tokens in the desktop's Secret Service through libsecret's blocking calls. Reading,
 * storing and deleting address an item by service, account, origin and folder together, so the
 * same account at another backend or in another data folder is a separate item. Pruning searches
 * by service and account alone and then judges the items one by one. Each operation holds one
 * process-wide mutex and turns a GLib error into a failure text.
 */
#include "auth/secret_store.hpp"

#include <libsecret/secret.h>

#include <mutex>
#include <string_view>

#include "auth/providers.hpp"
#include "base/app_handle.hpp"
#include "base/text_util.hpp"

namespace quorvel::auth {

namespace {

// The entry with the null name ends the attribute list. The schema name takes part in the match,
// so changing it would leave items already stored out of reach.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {"app.quorvel.desktop.Token",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A static string, so the pointer from c_str() stays valid during the library calls.
const std::string& service_name() {
  static const std::string name(kAppIdentifier);
  return name;
}

// True for failures to reach the store at all (no session bus, no Secret
// Service, no such or a locked collection), as opposed to failures of an
// operation.
bool is_access_failure(const GError* error) {
  // The domain is tested before the code, because an error code has a meaning only within its own
  // domain.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return true;
  if (error->domain == SECRET_ERROR)
    return error->code == SECRET_ERROR_NO_SUCH_OBJECT || error->code == SECRET_ERROR_IS_LOCKED;
  return false;
}

// Takes over the error and frees it, so callers must not touch it afterwards. A null error still
// gives a text, with code 0.
Failure store_failure(GError* error) {
  std::string text = "cofre do sistema: ";
  if (error == nullptr) {
    text += "Platform secure storage failure: error code 0";
    return Failure(std::move(text));
  }
  text += is_access_failure(error) ? "Couldn't access platform secure storage: "
                                   : "Platform secure storage failure: ";
  // An error without a message is shown by its code, so the text never ends at the colon.
  if (error->message != nullptr && error->message[0] != '\0')
    text += error->message;
  else
    text += "error code " + std::to_string(error->code);
  g_error_free(error);
  return Failure(std::move(text));
}

// One call at a time: the calls are few, and GLib's per-call main loops
// then never interleave.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// Whether an item of the account is one `folder` no longer uses (see
// SecretStore::secret_prune).
bool is_unused(GHashTable* attributes, const std::string& folder,
               const std::optional<std::string>& keep_origin) {
  const auto* origin = static_cast<const char*>(g_hash_table_lookup(attributes, "origin"));
  const auto* owner = static_cast<const char*>(g_hash_table_lookup(attributes, "folder"));
  // An item that lacks either attribute cannot be tied to a folder or backend and counts as unused
  // for whichever folder is being pruned.
  if (origin == nullptr || owner == nullptr) return true;
  // An item of another folder is left alone. Within the folder, items of other origins go, and
  // without an origin to keep all of them go.
  return owner == folder && (!keep_origin || origin != *keep_origin);
}

class SystemSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> secret_get(const TokenOwner& owner,
                                                const std::string& account) override {
    std::lock_guard lock(store_mutex());
    GError* error = nullptr;
    // The binary form reports a length, so a zero byte inside the secret does not cut it short.
    // The attributes are a variable argument list of names and values that needs the closing null.
    SecretValue* value = secret_password_lookup_binary_sync(
        token_schema(), nullptr, &error, "service", service_name().c_str(), "account",
        account.c_str(), "origin", owner.origin.c_str(), "folder", owner.folder.c_str(), nullptr);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return store_failure(error);
    }
    // A lookup without a match is a success with an empty value, which callers can tell from a
    // store that failed.
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The bytes belong to the value object, so they are copied before it is released.
    std::string secret(data == nullptr ? "" : std::string_view(data, length));
    secret_value_unref(value);
    if (!text::is_valid_utf8(secret)) return Failure("cofre do sistema: Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(secret));
  }

  Status secret_set(const TokenOwner& owner, const std::string& account,
                    const std::string& secret) override {
    std::lock_guard lock(store_mutex());
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = "Quorvel " + account;
    GError* error = nullptr;
    // An item with the same attributes is replaced, so saving a token again does not pile up
    // copies. Success is judged by the error alone.
    secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value, nullptr, &error, "service", service_name().c_str(),
                                      "account", account.c_str(), "origin", owner.origin.c_str(),
                                      "folder", owner.folder.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) return store_failure(error);
    return ok_status();
  }

  Status secret_delete(const TokenOwner& owner, const std::string& account) override {
    std::lock_guard lock(store_mutex());
    GError* error = nullptr;
    // Finding nothing to remove sets no error, so deleting a token that is not there succeeds.
    secret_password_clear_sync(token_schema(), nullptr, &error, "service", service_name().c_str(),
                               "account", account.c_str(), "origin", owner.origin.c_str(), "folder",
                               owner.folder.c_str(), nullptr);
    if (error != nullptr) return store_failure(error);
    return ok_status();
  }

  Status secret_prune(const std::string& folder, const std::optional<std::string>& keep_origin,
                      const std::string& account) override {
    std::lock_guard lock(store_mutex());
    // Items are removed one by one: a removal by attributes would take
    // every item that has them, other folders' too.
    GHashTable* query = secret_attributes_build(token_schema(), "service", service_name().c_str(),
                                                "account", account.c_str(), nullptr);
    GError* error = nullptr;
    // Without the flag for all matches the search would stop at the first item. Secrets are not
    // loaded, because the decision needs the attributes alone.
    GList* found = secret_service_search_sync(nullptr, token_schema(), query, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(query);
    // The first failed removal ends the loop. Items removed before it stay removed, and the
    // remaining ones are left for a later prune.
    for (GList* at = found; at != nullptr && error == nullptr; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      GHashTable* attributes = secret_item_get_attributes(item);
      if (is_unused(attributes, folder, keep_origin))
        secret_item_delete_sync(item, nullptr, &error);
      // Each call hands out its own reference to the table, so it is released in each round.
      g_hash_table_unref(attributes);
    }
    // Runs after a failure too, since the list and its items belong to this function either way.
    g_list_free_full(found, g_object_unref);
    if (error != nullptr) return store_failure(error);
    return ok_status();
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_system_secret_store() {
  return std::make_shared<SystemSecretStore>();
}

}  // namespace quorvel::auth
