#include "commands/dispatcher.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/command_context.hpp"
#include "commands/dispatcher_impl.hpp"
#include "commands/sync_commands.hpp"
#include "commands/tasks.hpp"
#include "commands/texts.hpp"
#include "runtime/serial_queue.hpp"
#include "runtime/task_runtime.hpp"

namespace quorvel::commands {

namespace {

using Done = std::function<void(Reply)>;

class DispatcherImpl;

// One row of the command table: a synchronous command answers from `sync` on
// the command thread; an asynchronous one runs `async` inside its task,
// which calls `done` when the work has finished.
struct Command {
  std::string_view name;
  Reply (*sync)(const CommandContext& c, const Args& args);
  void (*async)(DispatcherImpl& d, const Args& args, Done done);
  bool raw_bytes = false;  // answers raw bytes (Reply::Kind::Bytes) instead of JSON
};

class DispatcherImpl final : public Dispatcher {
 public:
  DispatcherImpl(CommandContext context, DispatcherOptions options)
      : context_(std::move(context)),
        open_dir_(std::move(options.open_dir)),
        tasks_(2, std::move(options.pool)) {}

  ~DispatcherImpl() override { drain(); }

  void invoke(Call call, Done done) override;
  void drain() override {
    std::unique_lock<std::mutex> g(pending_mutex_);
    idle_.wait(g, [this] { return pending_ == 0; });
  }

  const CommandContext& context() const { return context_; }
  const store::OpenDirFn& open_dir() const { return open_dir_; }

  // Runs `body` on the blocking pool as work of its own, answering nobody:
  // drain() waits for it as for a command. A body that throws is dropped.
  void run_in_background(std::function<void()> body) {
    {
      std::lock_guard<std::mutex> g(pending_mutex_);
      ++pending_;
    }
    Status started = tasks_.spawn_blocking<bool>(
        [body = std::move(body)] {
          body();
          return true;
        },
        [this](runtime::Outcome<bool>) { end_pending(); });
    if (!started) end_pending();
  }

  void end_pending() {
    std::lock_guard<std::mutex> g(pending_mutex_);
    if (--pending_ == 0) idle_.notify_all();
  }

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
  CommandContext context_;
  store::OpenDirFn open_dir_;
  std::mutex pending_mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
  runtime::TaskRuntime tasks_;
  // Destroyed first: no call is taken once the dispatcher goes.
  runtime::SerialQueue command_thread_;
};

std::string outermost(const Failure& f) {
  return store_error_text(f);
}
std::string chain(const Failure& f) {
  return error_chain_text(f);
}

// ------------------------------------------------ asynchronous commands

// The album list, read on the blocking pool (every album file is read for
// its summary). The first list of a run then has its newest album read
// ahead, as work of its own once the list is answered: the album a
// photographer opens first is mostly the one they last worked on, and its
// first read (the file read, checked, parsed and written again) is the
// longest part of that opening. An album already kept (opened at the start)
// is not let go of for it, and another command holding the albums meanwhile
// is not waited for: the album is then not read ahead.
void list_albums(DispatcherImpl& d, const Args&, Done done) {
  auto state = d.context().state;
  auto newest = std::make_shared<std::string>();
  d.run_blocking(
      [state, newest]() -> Result<std::string> {
        auto list = state->store.list_album_summaries();
        if (!list) return list.take_failure();
        std::string out;
        out.reserve(128);
        AlbumSummary::list_to_json_text(*list, out);
        if (!list->empty()) *newest = list->front().id;
        return out;
      },
      outermost,
      [&d, state, newest, done = std::move(done)](Reply listed) {
        if (listed.kind == Reply::Kind::Json && !newest->empty() &&
            !state->read_ahead_asked.exchange(true)) {
          d.run_in_background([state, id = *newest] {
            AlbumLock lock(state->lock, std::try_to_lock);
            if (lock.owns_lock()) state->store.read_ahead(id);
          });
        }
        done(std::move(listed));
      });
}

void open_folder(DispatcherImpl& d, const Args& a, Done done) {
  auto path = a.text("path");
  if (auto bad = argument_failure(path)) return done(std::move(*bad));
  d.run_blocking(
      [state = d.context().state, path = std::move(path).value(), open_dir = &d.open_dir()]() mutable {
        return open_folder_task(std::move(state), std::move(path), *open_dir);
      },
      outermost, std::move(done));
}

void update_photos(DispatcherImpl& d, const Args& a, Done done) {
  auto id = a.text("id");
  auto patches = a.read<std::vector<PhotoPatch>>(
      "patches", [](const json::Value& v) { return PhotoPatch::list_from_json_value(v); });
  if (auto bad = argument_failure(id, patches)) return done(std::move(*bad));
  d.run_blocking(
      [state = d.context().state, image = d.context().services.image, id = std::move(id).value(),
       patches = std::move(patches).value()]() mutable {
        return update_photos_task(std::move(state), *image, std::move(id), std::move(patches));
      },
      chain, std::move(done));
}

void analyze_album(DispatcherImpl& d, const Args& a, Done done) {
  auto id = a.text("id");
  auto force = a.boolean("force");
  if (auto bad = argument_failure(id, force)) return done(std::move(*bad));
  d.run_blocking(
      [app = d.context().app, state = d.context().state, image = d.context().services.image,
       id = std::move(id).value(), force = *force]() mutable {
        return analyze_album_task(app, std::move(state), *image, std::move(id), force);
      },
      chain, std::move(done));
}

void export_album(DispatcherImpl& d, const Args& a, Done done) {
  auto id = a.text("id");
  auto options = a.read<ExportOptions>(
      "options", [](const json::Value& v) { return ExportOptions::from_json_value(v); });
  if (auto bad = argument_failure(id, options)) return done(std::move(*bad));
  d.run_blocking(
      [app = d.context().app, state = d.context().state, image = d.context().services.image,
       id = std::move(id).value(), options = std::move(options).value()]() mutable {
        return export_album_task(app, std::move(state), *image, std::move(id), std::move(options));
      },
      outermost, std::move(done));
}

void auto_edit(DispatcherImpl& d, const Args& a, Done done) {
  auto id = a.text("id");
  auto photo_ids = a.texts("photoIds");
  if (auto bad = argument_failure(id, photo_ids)) return done(std::move(*bad));
  d.run_blocking(
      [state = d.context().state, image = d.context().services.image, id = std::move(id).value(),
       photo_ids = std::move(photo_ids).value()]() mutable {
        return auto_edit_task(std::move(state), *image, std::move(id), std::move(photo_ids));
      },
      chain, std::move(done));
}

void save_mask(DispatcherImpl& d, const Args& a, Done done) {
  auto id = a.text("id");
  auto photo_id = a.text("photoId");
  auto png = a.byte_list("png");
  if (auto bad = argument_failure(id, photo_id, png)) return done(std::move(*bad));
  d.run_blocking(
      [state = d.context().state, image = d.context().services.image, id = std::move(id).value(),
       photo_id = std::move(photo_id).value(), png = std::move(png).value()]() mutable {
        return save_mask_task(std::move(state), *image, std::move(id), std::move(photo_id),
                              std::move(png));
      },
      chain, std::move(done));
}

void auth_api(DispatcherImpl& d, const Args& a, Done done) {
  auto call =
      a.read<ApiCall>("call", [](const json::Value& v) { return ApiCall::from_json_value(v); });
  if (auto bad = argument_failure(call)) return done(std::move(*bad));
  auto shared_done = std::make_shared<Done>(std::move(done));
  d.context().services.account->auth_api(
      d.context().app, std::move(call).value(), [shared_done](Result<std::string> r) {
        (*shared_done)(r ? json_reply(std::move(r).value()) : rejection(r.failure().message));
      });
}

// In the order of the page's list of commands.
constexpr std::array<Command, 23> kCommands{{
    {"list_albums", nullptr, list_albums},
    {"open_folder", nullptr, open_folder},
    {"get_album", get_album, nullptr},
    {"rename_album", rename_album, nullptr},
    {"remove_album", remove_album, nullptr},
    {"set_cull", set_cull, nullptr},
    {"update_photos", nullptr, update_photos},
    {"analyze_album", nullptr, analyze_album},
    {"add_analysis_time", add_analysis_time, nullptr},
    {"export_album", nullptr, export_album},
    {"read_cached", read_cached, nullptr, true},
    {"startup_folder", startup_folder, nullptr},
    {"startup_view", startup_view, nullptr},
    {"auto_edit", nullptr, auto_edit},
    {"save_mask", nullptr, save_mask},
    {"list_presets", list_presets, nullptr},
    {"save_presets", save_presets, nullptr},
    {"find_apps", find_apps, nullptr},
    {"open_in_app", open_in_app, nullptr},
    {"auth_api", nullptr, auth_api},
    {"session_save", session_save, nullptr},
    {"session_load", session_load, nullptr},
    {"session_clear", session_clear, nullptr},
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
    if (c.sync)
      answer(c.sync(d.context(), args));
    else
      c.async(d, args, answer);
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
    end_pending();
  };
  command_thread_.post([this, call = std::move(call), answer = std::move(answer)]() mutable {
    const Command* c = find_command(call.name);
    if (!c) return answer(rejection(unknown_command_text(call.name)));
    if (c->sync) return run_guarded(*c, *this, call, answer);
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

std::vector<std::string_view> raw_bytes_commands() {
  std::vector<std::string_view> out;
  for (const auto& c : kCommands)
    if (c.raw_bytes) out.push_back(c.name);
  return out;
}

Result<std::unique_ptr<Dispatcher>> create_dispatcher(AppHandle app, Services services,
                                                      std::vector<std::string> command_line,
                                                      DispatcherOptions options) {
  auto store = Store::create(app.data_dir, app.cache_dir);
  if (!store) return store.take_failure();
  CommandContext context{std::move(app), std::move(services),
                         std::make_shared<AppState>(std::move(store).value()),
                         std::move(command_line)};
  std::unique_ptr<Dispatcher> d =
      std::make_unique<DispatcherImpl>(std::move(context), std::move(options));
  return d;
}

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(AppHandle app, Services services,
                                                       std::vector<std::string> command_line) {
  return create_dispatcher(std::move(app), std::move(services), std::move(command_line),
                           DispatcherOptions{});
}

}  // namespace quorvel::commands
