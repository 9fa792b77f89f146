#include "auth/session.hpp"

#include <unistd.h>

#include <chrono>
#include <limits>

#include "auth/providers.hpp"
#include "base/text_util.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/files.hpp"

namespace quorvel::auth {

namespace {

constexpr const char* kFileName = "session.json";

Failure record_failure(json::Reader& r, std::string message) {
  r.fail(std::move(message));
  return r.failure();
}

}  // namespace

std::string encode_session(const Session& s) {
  std::string out = "{\"provider\":";
  json::write_string(s.provider, out);
  out += ",\"profile\":";
  json::write(s.profile, out);
  out += ",\"savedAt\":";
  json::write_i64(s.savedAt, out);
  if (s.origin) {
    out += ",\"origin\":";
    json::write_string(*s.origin, out);
  }
  out += '}';
  return out;
}

std::string encode_session_load_result(const std::optional<Session>& s) {
  if (!s) return "null";
  Session shown{s->provider, s->profile, s->savedAt, std::nullopt};
  return encode_session(shown);
}

bool belongs_to(const Session& s, const std::string& base_url) {
  if (s.origin) return is_backend_at(*s.origin, base_url);
  auto built_in = default_base_url(s.provider);
  return built_in && is_backend_at(backend_origin(*built_in), base_url);
}

Result<Session> read_session(std::string_view text) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  json::Reader r(text);
  Session s;
  const int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return r.failure();
    bool first = true, has_provider = false, has_profile = false, has_saved = false,
         has_origin = false;
    std::string_view key;
    for (;;) {
      const int k = r.next_key(first, key);
      if (k < 0) return r.failure();
      if (k == 0) break;
      const std::string name(key);
      if (!r.colon()) return r.failure();
      bool ok;
      if (name == "provider") {
        if (has_provider) return record_failure(r, "duplicate field `provider`");
        has_provider = ok = r.read_string(s.provider);
      } else if (name == "profile") {
        if (has_profile) return record_failure(r, "duplicate field `profile`");
        has_profile = ok = r.read_value(s.profile);
      } else if (name == "savedAt") {
        if (has_saved) return record_failure(r, "duplicate field `savedAt`");
        has_saved = ok = r.read_signed(s.savedAt, kMin, kMax, "i64");
      } else if (name == "origin") {
        if (has_origin) return record_failure(r, "duplicate field `origin`");
        has_origin = true;
        if (r.peek() == 'n') {
          ok = r.read_null();
        } else {
          std::string origin;
          ok = r.read_string(origin);
          s.origin = std::move(origin);
        }
      } else {
        ok = r.skip_value();
      }
      if (!ok) return r.failure();
    }
    r.leave();
    if (!has_provider) return record_failure(r, "missing field `provider`");
    if (!has_profile) return record_failure(r, "missing field `profile`");
    if (!has_saved) return record_failure(r, "missing field `savedAt`");
  } else if (c == '[') {
    if (!r.enter()) return r.failure();
    bool first = true;
    for (int i = 0; i < 3; ++i) {
      const int e = r.next_element(first);
      if (e < 0) return r.failure();
      if (e == 0)
        return record_failure(
            r, "invalid length " + std::to_string(i) + ", expected struct Session with 3 elements");
      const bool ok = i == 0   ? r.read_string(s.provider)
                      : i == 1 ? r.read_value(s.profile)
                               : r.read_signed(s.savedAt, kMin, kMax, "i64");
      if (!ok) return r.failure();
    }
    if (!r.end_array()) return r.failure();
    r.leave();
  } else {
    r.invalid_type("struct Session");
    return r.failure();
  }
  if (!r.finish()) return r.failure();
  return s;
}

Result<std::filesystem::path> session_path(const AppHandle& app) {
  if (app.data_dir.empty()) return Failure("pasta de dados do aplicativo não encontrada");
  if (auto made = platform::make_folders(app.data_dir); !made) return made.take_failure();
  return app.data_dir / kFileName;
}

std::optional<Session> read_session_file(const std::filesystem::path& path) {
  std::string text;
  if (!platform::read_file(path, text) || !text::is_valid_utf8(text)) return std::nullopt;
  auto s = read_session(text);
  if (!s) return std::nullopt;
  return std::move(s).value();
}

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return duration_cast<milliseconds>(since).count();
}

TokenOwner token_owner(const std::string& base_url, const AppHandle& app) {
  return {backend_origin(base_url), app.data_dir.string()};
}

namespace {

// The owner's two tokens as they stood before a sign-in, to be put back
// when it cannot be completed.
struct TokenSnapshot {
  std::optional<std::string> access;
  std::optional<std::string> refresh;
};

Result<TokenSnapshot> snapshot(SecretStore& store, const TokenOwner& owner) {
  auto access = store.secret_get(owner, kAccessToken);
  if (!access) return access.take_failure();
  auto refresh = store.secret_get(owner, kRefreshToken);
  if (!refresh) return refresh.take_failure();
  return TokenSnapshot{std::move(*access), std::move(*refresh)};
}

// Sets the token, or removes it when there is none.
Status put_token(SecretStore& store, const TokenOwner& owner, const char* account,
                 const std::optional<std::string>& token) {
  if (token) return store.secret_set(owner, account, *token);
  return store.secret_delete(owner, account);
}

}  // namespace

Status session_save(SecretStore& store, const AppHandle& app, const std::string& provider,
                    const std::string& access_token,
                    const std::optional<std::string>& refresh_token, const json::Value& profile) {
  auto base = base_url(provider);
  if (!base) return base.take_failure();
  // A token goes into an HTTP header later: one with control bytes (a line
  // break would start a header of its own) is refused before anything is
  // stored.
  if (text::has_control_bytes(access_token)) return Failure(kBadAccessToken);
  if (refresh_token && text::has_control_bytes(*refresh_token)) return Failure(kBadRefreshToken);
  const TokenOwner owner = token_owner(*base, app);
  // The tokens and the record go together: when either cannot be written,
  // the owner's tokens are put back as they were, and the old record,
  // replaced only by a rename, stays.
  auto before = snapshot(store, owner);
  if (!before) return before.take_failure();
  const std::optional<std::string> refresh =
      refresh_token && !refresh_token->empty() ? refresh_token : std::nullopt;
  auto saved = [&]() -> Status {
    if (auto set = store.secret_set(owner, kAccessToken, access_token); !set) return set;
    if (auto set = put_token(store, owner, kRefreshToken, refresh); !set) return set;
    auto path = session_path(app);
    if (!path) return path.take_failure();
    Session s{provider, profile, now_ms(), owner.origin};
    // The record names the account: only the user may read it.
    return platform::write_file_atomic(
        *path, encode_session(s), {platform::Durability::flushed, platform::Access::owner_only});
  }();
  if (!saved) {
    put_token(store, owner, kAccessToken, before->access);
    put_token(store, owner, kRefreshToken, before->refresh);
    return saved;
  }
  // The folder's tokens of an earlier sign-in at another backend, and those
  // stored before tokens had an owner, are never sent again. The sign-in
  // stands when they cannot be removed: a later sign-in or sign-out tries
  // again.
  for (const char* account : {kAccessToken, kRefreshToken})
    store.secret_prune(owner.folder, owner.origin, account);
  return ok_status();
}

Result<std::optional<Session>> session_load(SecretStore& store, const AppHandle& app) {
  auto path = session_path(app);
  if (!path) return path.take_failure();
  auto s = read_session_file(*path);
  if (!s) return std::optional<Session>();
  // Made at another backend than the one set now: not signed in here. The
  // record and its tokens stay until a new sign-in replaces them.
  auto base = base_url(s->provider);
  if (!base || !belongs_to(*s, *base)) return std::optional<Session>();
  auto token = store.secret_get(token_owner(*base, app), kAccessToken);
  if (!token) return token.take_failure();
  if (!token->has_value()) return std::optional<Session>();
  return s;
}

Status session_clear(SecretStore& store, const AppHandle& app) {
  // Every token of this folder goes, whatever backend it was made at; other
  // folders keep theirs.
  const std::string folder = app.data_dir.string();
  for (const char* account : {kAccessToken, kRefreshToken})
    if (auto del = store.secret_prune(folder, std::nullopt, account); !del) return del;
  auto path = session_path(app);
  if (!path) return path.take_failure();
  ::unlink(path->c_str());
  platform::remove_temporaries(*path);
  return ok_status();
}

}  // namespace quorvel::auth
