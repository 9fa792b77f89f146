/*
 * Turns parsed arguments into one reply per command. Arguments are read first and argument_failure
 * rejects a bad one; only then does the album store, the image service or the account service do
 * the work, and a failure from them becomes a rejection text. Album edits share change_album,
 * which holds the state's lock from load to save so that two edits cannot overwrite each other.
 * Commands with nothing to report answer the JSON text null.
 */
#include "commands/sync_commands.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "base/text_util.hpp"
#include "commands/cache_files.hpp"
#include "commands/tasks.hpp"
#include "commands/texts.hpp"

namespace quorvel::commands {

namespace {

const char kNull[] = "null";
const std::string kNotAbsolutePath = "caminho não absoluto: ";

// The value is copied because a later change of the environment may invalidate the pointer that
// getenv returns.
std::optional<std::string> valid_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Load, change, save under the album lock.
template <typename Change>
Reply change_album(const CommandContext& c, const std::string& id, Change change) {
  AlbumLock lock(c.state->lock);
  auto album = c.state->store.load(id);
  if (!album) return rejection(store_error_text(album.failure()));
  change(*album);
  // The album is moved into the store here, so it must not be read after this line.
  auto saved = c.state->store.save(std::move(*album));
  lock.unlock();
  if (!saved) return rejection(store_error_text(saved.failure()));
  return json_reply(kNull);
}

// A success value becomes the reply body unchanged, so the account service must already hand back
// JSON text.
Reply account_answer(Result<std::string> r) {
  if (!r) return rejection(r.failure().message);
  return json_reply(std::move(r).value());
}

}  // namespace

std::optional<std::string> startup_folder_of(const std::vector<std::string>& command_line) {
  for (std::size_t i = 1; i < command_line.size(); ++i) {
    const std::string& a = command_line[i];
    // A NUL inside the text would make stat see only the part before it, so the folder tested
    // would not be the one returned.
    if (a.empty() || a[0] == '-' || !text::is_valid_utf8(a) || text::has_nul(a)) continue;
    struct stat st {};
    // stat follows links, so a link to a folder counts. A relative path is tested against the
    // current directory and returned as it was given.
    if (::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return a;
  }
  return valid_env("QUORVEL_OPEN");
}

Reply get_album(const CommandContext& c, const Args& a) {
  auto id = a.text("id");
  if (auto bad = argument_failure(id)) return *bad;
  AlbumLock lock(c.state->lock);
  auto text = c.state->store.load_text(*id);
  lock.unlock();
  if (!text) return rejection(store_error_text(text.failure()));
  return json_reply(std::move(text).value());
}

Reply rename_album(const CommandContext& c, const Args& a) {
  auto id = a.text("id");
  auto name = a.text("name");
  if (auto bad = argument_failure(id, name)) return *bad;
  // Capturing name by reference works because change_album calls the lambda before it returns.
  return change_album(c, *id,
                      [&](Album& al) { al.summary.name = text::trim_white_space(*name); });
}

Reply remove_album(const CommandContext& c, const Args& a) {
  auto id = a.text("id");
  if (auto bad = argument_failure(id)) return *bad;
  AlbumLock lock(c.state->lock);
  // The removal takes the same lock as the load, change and save commands, so none of them can
  // write the album back halfway through it.
  c.state->store.remove_album_files(*id);
  lock.unlock();
  return json_reply(kNull);
}

Reply set_cull(const CommandContext& c, const Args& a) {
  auto id = a.text("id");
  auto cull = a.any("cull");
  if (auto bad = argument_failure(id, cull)) return *bad;
  return change_album(c, *id, [&](Album& al) {
    // JSON null is a request to clear the value, not a missing argument; other values are stored
    // without a check of their shape.
    if (cull->is_null())
      al.cull.reset();
    else
      al.cull = std::move(*cull);
  });
}

Reply add_analysis_time(const CommandContext& c, const Args& a) {
  auto id = a.text("id");
  auto ms = a.unsigned_integer("ms");
  if (auto bad = argument_failure(id, ms)) return *bad;
  return change_album(c, *id, [&](Album& al) {
    // An album without a time counts as 0. A stored 1200 and an added 300 give 1500, and a sum
    // beyond 64 bits stays at the largest value.
    al.summary.analysisMs = saturating_add(al.summary.analysisMs.value_or(0), *ms);
  });
}

Reply read_cached(const CommandContext& c, const Args& a) {
  auto path = a.text("path");
  if (auto bad = argument_failure(path)) return *bad;
  auto reply = cached_file_reply(*path, c.state->store.cache_dir());
  if (!reply) return rejection(io_error_text(reply.failure()));
  return std::move(reply).value();
}

Reply startup_folder(const CommandContext& c, const Args&) {
  return json_reply(encode_optional_text(startup_folder_of(c.command_line)));
}

Reply startup_view(const CommandContext&, const Args&) {
  return json_reply(encode_optional_text(valid_env("QUORVEL_VIEW")));
}

Reply list_presets(const CommandContext& c, const Args&) {
  std::string out;
  out.reserve(128);
  Preset::list_to_json_text(c.state->store.load_presets(), out);
  return json_reply(std::move(out));
}

Reply save_presets(const CommandContext& c, const Args& a) {
  // The whole list is parsed before the store is called, so one that cannot be read leaves the
  // stored presets as they were.
  auto presets = a.read<std::vector<Preset>>(
      "presets", [](const json::Value& v) { return Preset::list_from_json_value(v); });
  if (auto bad = argument_failure(presets)) return *bad;
  auto stored = c.state->store.store_presets(*presets);
  if (!stored) return rejection(store_error_text(stored.failure()));
  return json_reply(kNull);
}

Reply find_apps(const CommandContext& c, const Args&) {
  std::string out;
  out.reserve(128);
  EditorApp::list_to_json_text(c.services.image->find_editor_apps(), out);
  return json_reply(std::move(out));
}

Reply open_in_app(const CommandContext& c, const Args& a) {
  auto app_path = a.text("appPath");
  auto paths = a.texts("paths");
  if (auto bad = argument_failure(app_path, paths)) return *bad;
  // Only an editor that the discovery reports right now is started: the
  // page cannot make us run an arbitrary program.
  bool known = false;
  // The path must equal a discovered one character for character; another spelling of the same
  // file is refused.
  for (const auto& e : c.services.image->find_editor_apps())
    if (e.path == *app_path) known = true;
  if (!known) return rejection("programa não encontrado");
  // Only absolute paths are handed over: one that starts with "-" would be
  // read as an option of the launcher or of the editor.
  for (const std::string& p : *paths)
    if (p.empty() || p.front() != '/') return rejection(kNotAbsolutePath + p);
  // One unsuitable path has refused the whole call by now, before anything is opened. An empty
  // list passes the loop above.
  auto opened = c.services.image->open_with_app(*app_path, *paths);
  if (!opened) return rejection(io_error_text(opened.failure()));
  return json_reply(kNull);
}

Reply session_save(const CommandContext& c, const Args& a) {
  auto provider = a.text("provider");
  auto access = a.text("accessToken");
  auto refresh = a.optional_text("refreshToken");
  auto profile = a.any("profile");
  if (auto bad = argument_failure(provider, access, refresh, profile)) return *bad;
  return account_answer(
      c.services.account->session_save(c.app, *provider, *access, *refresh, *profile));
}

Reply session_load(const CommandContext& c, const Args&) {
  return account_answer(c.services.account->session_load(c.app));
}

Reply session_clear(const CommandContext& c, const Args&) {
  return account_answer(c.services.account->session_clear(c.app));
}

}  // namespace quorvel::commands
