#include "commands/dispatcher.hpp"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include "base/text_util.hpp"
#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/cache_files.hpp"
#include "commands/dispatcher_impl.hpp"
#include "commands/tasks.hpp"
#include "commands/texts.hpp"
#include "json/writer.hpp"
#include "runtime/serial_queue.hpp"
#include "runtime/task_runtime.hpp"
#include "store/ids.hpp"

namespace quorvel::commands {

namespace {

using Done = std::function<void(Reply)>;

Reply json_reply(std::string text) {
  Reply r;
  r.kind = Reply::Kind::Json;
  r.text = std::move(text);
  return r;
}

Reply rejection(std::string text) {
  Reply r;
  r.kind = Reply::Kind::Rejection;
  r.text = std::move(text);
  return r;
}

Reply bytes_reply(std::vector<std::uint8_t> bytes) {
  Reply r;
  r.kind = Reply::Kind::Bytes;
  r.bytes = std::move(bytes);
  return r;
}

const char kNull[] = "null";
const std::string kNotAbsolutePath = "caminho não absoluto: ";

// ------------------------------------------------------- start-up folder

// The process's command line as the kernel holds it (the same for the window
// and the headless driver).
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

std::optional<std::string> valid_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> startup_folder() {
  auto args = process_arguments();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a[0] == '-' || !text::is_valid_utf8(a)) continue;
    struct stat st {};
    if (::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return a;
  }
  return valid_env("QUORVEL_OPEN");
}

// --------------------------------------------------------------- dispatcher

class DispatcherImpl;

struct Command {
  std::string_view name;
  bool async;
  // Synchronous commands answer here, on the command thread; asynchronous
  // ones run here inside their task and call `done` when finished.
  void (*run)(DispatcherImpl& d, const Args& args, Done done);
};

class DispatcherImpl final : public Dispatcher {
 public:
  DispatcherImpl(AppHandle app, Services services, std::shared_ptr<AppState> state,
                 DispatcherOptions options)
      : app_(std::move(app)),
        services_(std::move(services)),
        state_(std::move(state)),
        open_dir_(std::move(options.open_dir)),
        tasks_(2, std::move(options.pool)) {}

  ~DispatcherImpl() override { drain(); }

  void invoke(Call call, Done done) override;
  void drain() override {
    std::unique_lock<std::mutex> g(pending_mutex_);
    idle_.wait(g, [this] { return pending_ == 0; });
  }

  const AppHandle& app() const { return app_; }
  const Services& services() const { return services_; }
  const std::shared_ptr<AppState>& state() const { return state_; }
  const store::OpenDirFn& open_dir() const { return open_dir_; }

  // Runs `body` on the blocking pool and answers its text, or its failure
  // converted by `to_text`, or the fault.
  void run_blocking(std::function<Result<std::string>()> body,
                    std::string (*to_text)(const Failure&), Done done) {
    auto shared_done = std::make_shared<Done>(std::move(done));
    Status started = tasks_.spawn_blocking<Result<std::string>>(
        std::move(body), [to_text, shared_done](runtime::Outcome<Result<std::string>> outcome) {
          Done& d = *shared_done;
          if (outcome.index() == 1)
            return d(rejection(framework_error_text(std::get<1>(outcome).text)));
          auto& result = std::get<0>(outcome);
          if (!result) return d(rejection(to_text(result.failure())));
          d(json_reply(std::move(result).value()));
        });
    if (!started)
      (*shared_done)(
          rejection(std::string(kCannotStartWork) + ": " + started.failure().chain_text()));
  }

 private:
  AppHandle app_;
  Services services_;
  std::shared_ptr<AppState> state_;
  store::OpenDirFn open_dir_;
  std::mutex pending_mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
  runtime::TaskRuntime tasks_;
  // Destroyed first: no call is taken once the dispatcher goes.
  runtime::SerialQueue command_thread_;
};

// Each getter's failure is already the rejection text.
#define TAKE(var, expr)                                            \
  auto var##_r = (expr);                                           \
  if (!var##_r) return done(rejection(var##_r.failure().message)); \
  auto var = std::move(var##_r).value()

std::string outermost(const Failure& f) {
  return store_error_text(f);
}
std::string chain(const Failure& f) {
  return error_chain_text(f);
}

// ------------------------------------------------- synchronous commands

void list_albums(DispatcherImpl& d, const Args&, Done done) {
  auto list = d.state()->store.list_album_summaries();
  if (!list) return done(rejection(store_error_text(list.failure())));
  std::string out;
  out.reserve(128);
  AlbumSummary::list_to_json_text(*list, out);
  done(json_reply(std::move(out)));
}

void get_album(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  AlbumLock lock(d.state()->lock);
  auto album = d.state()->store.load(id);
  lock.unlock();
  if (!album) return done(rejection(store_error_text(album.failure())));
  done(json_reply(encode_album_result(*album)));
}

// Load, change, save under the album lock.
template <typename Change>
void change_album(DispatcherImpl& d, const std::string& id, Change change, Done& done) {
  AlbumLock lock(d.state()->lock);
  auto album = d.state()->store.load(id);
  if (!album) return done(rejection(store_error_text(album.failure())));
  change(*album);
  auto saved = d.state()->store.save(*album);
  lock.unlock();
  if (!saved) return done(rejection(store_error_text(saved.failure())));
  done(json_reply(kNull));
}

void rename_album(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(name, a.text("name"));
  change_album(
      d, id, [&](Album& al) { al.summary.name = text::trim_white_space(name); }, done);
}

void remove_album(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  AlbumLock lock(d.state()->lock);
  d.state()->store.remove_album_files(id);
  lock.unlock();
  done(json_reply(kNull));
}

void set_cull(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(cull, a.any("cull"));
  change_album(
      d, id,
      [&](Album& al) {
        if (cull.is_null())
          al.cull.reset();
        else
          al.cull = std::move(cull);
      },
      done);
}

void add_analysis_time(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(ms, a.unsigned_integer("ms"));
  change_album(
      d, id,
      [&](Album& al) {
        al.summary.analysisMs = saturating_add(al.summary.analysisMs.value_or(0), ms);
      },
      done);
}

void read_cached(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(path, a.text("path"));
  auto bytes = read_cached_file(path, d.state()->store.cache_dir());
  if (!bytes) return done(rejection(io_error_text(bytes.failure())));
  done(bytes_reply(std::move(bytes).value()));
}

void startup_folder_cmd(DispatcherImpl&, const Args&, Done done) {
  done(json_reply(encode_optional_text(startup_folder())));
}

void startup_view(DispatcherImpl&, const Args&, Done done) {
  done(json_reply(encode_optional_text(valid_env("QUORVEL_VIEW"))));
}

void list_presets(DispatcherImpl& d, const Args&, Done done) {
  std::string out;
  out.reserve(128);
  Preset::list_to_json_text(d.state()->store.load_presets(), out);
  done(json_reply(std::move(out)));
}

void save_presets(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(presets, a.read<std::vector<Preset>>("presets", [](const json::Value& v) {
    return Preset::list_from_json_value(v);
  }));
  auto stored = d.state()->store.store_presets(presets);
  if (!stored) return done(rejection(store_error_text(stored.failure())));
  done(json_reply(kNull));
}

void find_apps(DispatcherImpl& d, const Args&, Done done) {
  std::string out;
  out.reserve(128);
  EditorApp::list_to_json_text(d.services().image->find_editor_apps(), out);
  done(json_reply(std::move(out)));
}

void open_in_app(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(app_path, a.text("appPath"));
  TAKE(paths, a.texts("paths"));
  // Only an editor that the discovery reports right now is started: the
  // page cannot make us run an arbitrary program.
  bool known = false;
  for (const auto& e : d.services().image->find_editor_apps())
    if (e.path == app_path) known = true;
  if (!known) return done(rejection("programa não encontrado"));
  // Only absolute paths are handed over: one that starts with "-" would be
  // read as an option of the launcher or of the editor.
  for (const std::string& p : paths)
    if (p.empty() || p.front() != '/') return done(rejection(kNotAbsolutePath + p));
  auto opened = d.services().image->open_with_app(app_path, paths);
  if (!opened) return done(rejection(io_error_text(opened.failure())));
  done(json_reply(kNull));
}

void account_answer(Result<std::string> r, Done& done) {
  if (!r) return done(rejection(r.failure().message));
  done(json_reply(std::move(r).value()));
}

void session_save(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(provider, a.text("provider"));
  TAKE(access, a.text("accessToken"));
  TAKE(refresh, a.optional_text("refreshToken"));
  TAKE(profile, a.any("profile"));
  account_answer(d.services().account->session_save(d.app(), provider, access, refresh, profile),
                 done);
}

void session_load(DispatcherImpl& d, const Args&, Done done) {
  account_answer(d.services().account->session_load(d.app()), done);
}

void session_clear(DispatcherImpl& d, const Args&, Done done) {
  account_answer(d.services().account->session_clear(d.app()), done);
}

// ------------------------------------------------ asynchronous commands

void open_folder(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(path, a.text("path"));
  StateRef state = d.state();
  const store::OpenDirFn* open_dir = &d.open_dir();
  d.run_blocking(
      [state = std::move(state), path = std::move(path), open_dir]() mutable {
        return open_folder_task(std::move(state), std::move(path), *open_dir);
      },
      outermost, std::move(done));
}

void update_photos(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(patches, a.read<std::vector<PhotoPatch>>("patches", [](const json::Value& v) {
    return PhotoPatch::list_from_json_value(v);
  }));
  d.run_blocking(
      [state = d.state(), image = d.services().image, id = std::move(id),
       patches = std::move(patches)]() mutable {
        return update_photos_task(std::move(state), *image, std::move(id), std::move(patches));
      },
      chain, std::move(done));
}

void analyze_album(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(force, a.boolean("force"));
  d.run_blocking(
      [app = d.app(), state = d.state(), image = d.services().image, id = std::move(id),
       force]() mutable {
        return analyze_album_task(app, std::move(state), *image, std::move(id), force);
      },
      chain, std::move(done));
}

void export_album(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(options, a.read<ExportOptions>("options", [](const json::Value& v) {
    return ExportOptions::from_json_value(v);
  }));
  d.run_blocking(
      [app = d.app(), state = d.state(), image = d.services().image, id = std::move(id),
       options = std::move(options)]() mutable {
        return export_album_task(app, std::move(state), *image, std::move(id), std::move(options));
      },
      outermost, std::move(done));
}

void auto_edit(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(photo_ids, a.texts("photoIds"));
  d.run_blocking(
      [state = d.state(), image = d.services().image, id = std::move(id),
       photo_ids = std::move(photo_ids)]() mutable {
        return auto_edit_task(std::move(state), *image, std::move(id), std::move(photo_ids));
      },
      chain, std::move(done));
}

void save_mask(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(id, a.text("id"));
  TAKE(photo_id, a.text("photoId"));
  TAKE(png, a.byte_list("png"));
  d.run_blocking(
      [state = d.state(), image = d.services().image, id = std::move(id),
       photo_id = std::move(photo_id), png = std::move(png)]() mutable {
        return save_mask_task(std::move(state), *image, std::move(id), std::move(photo_id),
                              std::move(png));
      },
      chain, std::move(done));
}

void auth_api(DispatcherImpl& d, const Args& a, Done done) {
  TAKE(call,
       a.read<ApiCall>("call", [](const json::Value& v) { return ApiCall::from_json_value(v); }));
  auto shared_done = std::make_shared<Done>(std::move(done));
  d.services().account->auth_api(d.app(), std::move(call), [shared_done](Result<std::string> r) {
    account_answer(std::move(r), *shared_done);
  });
}

#undef TAKE

// In the order of the page's list of commands.
constexpr std::array<Command, 23> kCommands{{
    {"list_albums", false, list_albums},
    {"open_folder", true, open_folder},
    {"get_album", false, get_album},
    {"rename_album", false, rename_album},
    {"remove_album", false, remove_album},
    {"set_cull", false, set_cull},
    {"update_photos", true, update_photos},
    {"analyze_album", true, analyze_album},
    {"add_analysis_time", false, add_analysis_time},
    {"export_album", true, export_album},
    {"read_cached", false, read_cached},
    {"startup_folder", false, startup_folder_cmd},
    {"startup_view", false, startup_view},
    {"auto_edit", true, auto_edit},
    {"save_mask", true, save_mask},
    {"list_presets", false, list_presets},
    {"save_presets", false, save_presets},
    {"find_apps", false, find_apps},
    {"open_in_app", false, open_in_app},
    {"auth_api", true, auth_api},
    {"session_save", false, session_save},
    {"session_load", false, session_load},
    {"session_clear", false, session_clear},
}};

const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Runs a command body; a body that throws (a broken assumption, an
// allocation that failed) is answered with the fault's text instead of
// ending the process. Every lock a body takes is a guard, so it is free again.
void run_guarded(const Command& c, DispatcherImpl& d, const Call& call, const Done& answer) {
  try {
    Args args(call, call.name);
    c.run(d, args, answer);
  } catch (const std::exception& e) {
    answer(rejection(runtime::describe_fault("command " + call.name, std::string(e.what()))));
  } catch (...) {
    answer(rejection(runtime::describe_fault("command " + call.name, std::nullopt)));
  }
}

void DispatcherImpl::invoke(Call call, Done done) {
  {
    std::lock_guard<std::mutex> g(pending_mutex_);
    ++pending_;
  }
  // `done` is called exactly once (a second answer, after a fault, is
  // dropped); the pending count falls after it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Done answer = [this, answered, done = std::move(done)](Reply r) {
    if (answered->exchange(true)) return;
    done(std::move(r));
    std::lock_guard<std::mutex> g(pending_mutex_);
    if (--pending_ == 0) idle_.notify_all();
  };
  command_thread_.post([this, call = std::move(call), answer = std::move(answer)]() mutable {
    const Command* c = find_command(call.name);
    if (!c) return answer(rejection(unknown_command_text(call.name)));
    if (!c->async) return run_guarded(*c, *this, call, answer);
    tasks_.spawn([this, c, call = std::move(call), answer = std::move(answer)]() mutable {
      run_guarded(*c, *this, call, answer);
    });
  });
}

}  // namespace

bool is_async_command(std::string_view name) {
  const Command* c = find_command(name);
  return c && c->async;
}

Result<std::unique_ptr<Dispatcher>> create_dispatcher(AppHandle app, Services services,
                                                      DispatcherOptions options) {
  auto store = Store::create(app.data_dir, app.cache_dir);
  if (!store) return store.take_failure();
  auto state = std::make_shared<AppState>(std::move(store).value());
  std::unique_ptr<Dispatcher> d = std::make_unique<DispatcherImpl>(
      std::move(app), std::move(services), std::move(state), std::move(options));
  return d;
}

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(AppHandle app, Services services) {
  return create_dispatcher(std::move(app), std::move(services), DispatcherOptions{});
}

}  // namespace quorvel::commands
