// The sign-in record: which provider, the profile the page built and when it
// was saved, in "session.json" of the data folder; its tokens live in the
// secret store only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/secret_store.hpp"
#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "json/value.hpp"

namespace quorvel::auth {

struct Session {
  std::string provider;
  json::Value profile;
  std::int64_t savedAt = 0;
  // The backend the sign-in was made at (backend_origin, providers.hpp): its
  // token goes nowhere else. Absent in records written before it was kept.
  std::optional<std::string> origin;
};

// The file's compact JSON: {"provider":..,"profile":..,"savedAt":..} in this
// order, then "origin" when there is one.
std::string encode_session(const Session& s);
// session_load's answer: "null", or the record without its origin.
std::string encode_session_load_result(const std::optional<Session>& s);

// Reads a record strictly: an object with the three keys and an optional
// "origin" (others ignored, none twice) or an array of the three values;
// nothing but white space after it. The failure names "struct Session".
Result<Session> read_session(std::string_view text);

// Whether the sign-in's token may go to `base_url`: the base URL reaches the
// backend the record names. A record without an origin was made before
// origins were kept; it counts as made at the provider's built-in backend,
// the one backend the app trusts with no setting of the environment.
bool belongs_to(const Session& s, const std::string& base_url);

// The data folder (created with its parents) joined with "session.json".
Result<std::filesystem::path> session_path(const AppHandle& app);

// The stored record, when the file can be read as one; creates nothing.
std::optional<Session> read_session_file(const std::filesystem::path& path);

// Who owns the tokens of a sign-in in this data folder at the backend
// `base_url` names.
TokenOwner token_owner(const std::string& base_url, const AppHandle& app);

// Milliseconds since the epoch, 0 before it.
std::int64_t now_ms();

// session_save's refusal of a token that holds control bytes.
inline constexpr const char* kBadAccessToken = "token de acesso inválido";
inline constexpr const char* kBadRefreshToken = "token de renovação inválido";

// The bodies of the three sign-in commands. Failures carry the rejection
// text.
Status session_save(SecretStore& store, const AppHandle& app, const std::string& provider,
                    const std::string& access_token,
                    const std::optional<std::string>& refresh_token, const json::Value& profile);
Result<std::optional<Session>> session_load(SecretStore& store, const AppHandle& app);
Status session_clear(SecretStore& store, const AppHandle& app);

}  // namespace quorvel::auth
