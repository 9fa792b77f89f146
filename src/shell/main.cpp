// The quorvel executable: builds the window around the embedded web app and
// runs the GTK main loop until the window closes.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "engine/services.hpp"
#include "platform/folders.hpp"
#include "platform/lock_file.hpp"
#include "platform/os_error.hpp"
#include "shell/assets.hpp"
#include "shell/gl_probe.hpp"
#include "shell/scope.hpp"
#include "shell/single_instance.hpp"
#include "shell/software_gl.hpp"
#include "shell/window.hpp"

namespace quorvel::shell {

namespace {

constexpr int kFatalStatus = 101;
// A start refused because a window already runs on the data folder.
constexpr int kAlreadyOpenStatus = 1;

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

[[noreturn]] void fatal_start(const std::string& description) {
  fatal("erro ao iniciar o Quorvel: " + description);
}

// Everything the window is built from, fixed for the life of the process.
struct AppContext {
  WindowConfig window;
  AssetTable assets;
};

AppContext generate_context(bool automation) {
  WindowConfig w;
  w.automation = automation;
  return AppContext{w, embedded_assets()};
}

// Builds the context on a thread of its own with an 8 MiB stack and waits
// for it.
AppContext context_on_own_thread(bool automation) {
  struct Job {
    bool automation;
    std::optional<AppContext> context;
  } job{automation, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->context.emplace(generate_context(j->automation));
        } catch (...) {
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    fatal_start("falha ao iniciar a thread do contexto: " + platform::os_error_text(err));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("falha ao criar o contexto da aplicação");
  return std::move(*job.context);
}

// The setup step: the two folders, the store and the one application state,
// inside the dispatcher.
Result<std::unique_ptr<commands::Dispatcher>> app_setup(Window& window, AppHandle& app,
                                                        std::vector<std::string> command_line) {
  auto data = platform::data_dir();
  if (!data.ok()) return data.failure();
  auto cache = platform::cache_dir();
  if (!cache.ok()) return cache.failure();
  app.data_dir = *data;
  app.cache_dir = *cache;
  app.emit = [&window](std::string_view event, std::string payload) {
    window.emit(event, std::move(payload));
  };
  return commands::Dispatcher::create(app, engine::make_services(), std::move(command_line));
}

// WebKit opens a remote inspector to anyone on the machine when one of its
// WEBKIT_INSPECTOR_* variables is set; only a test run driven through
// WebDriver (--automation) keeps them, since the driver reaches the window
// that way.
void remove_inspector_variables() {
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("WEBKIT_INSPECTOR_")) continue;
    names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

// On a machine whose only GL is a software rasterizer (no graphics card,
// a virtual machine without one) WebKit paints the page through that GL
// slower than on the CPU: a scroll of the grid or a repaint after a mark
// takes several frames more. The window then asks WebKit to paint on the
// CPU; the variable set by hand wins either way.
void paint_on_cpu_where_gl_is_software() {
  const char* present = std::getenv(kCpuPaintingVariable);
  if (present != nullptr) return;
  const auto value = cpu_painting_value(present, egl_device_extensions());
  if (value) ::setenv(kCpuPaintingVariable, value->c_str(), 0);
}

bool has_automation_flag(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  const bool automation = has_automation_flag(argc, argv);

  AppContext context = context_on_own_thread(automation);

  // GTK keeps the arguments it does not know; the command layer is handed
  // the whole command line below.
  int gtk_argc = 1;
  char* gtk_args[] = {argv[0], nullptr};
  char** gtk_argv = gtk_args;
  g_set_prgname("quorvel");
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    fatal_start("não foi possível abrir a tela (DISPLAY não disponível)");
  }

  // One window per data folder: the first start holds the folder's lock
  // for its whole life; a later one asks that window to come forward and
  // ends. A folder that cannot be locked keeps the app from starting, but
  // for one on a file system that keeps no locks at all: there it runs and
  // says so.
  auto data = platform::data_dir();
  platform::FolderLock lock;
  if (data.ok()) {
    lock = platform::lock_data_folder(*data);
    using State = platform::FolderLock::State;
    if (lock.state == State::refused) fatal(lock.text);
    if (lock.state == State::no_locks) std::fprintf(stderr, "%s\n", lock.text.c_str());
    if (lock.state == State::in_use) {
      auto presented = present_running_window(*data);
      if (presented.ok()) std::_Exit(0);
      std::fprintf(stderr, "%s\n", already_open_text(*data, presented.failure().message).c_str());
      std::fflush(stderr);
      std::_Exit(kAlreadyOpenStatus);
    }
  }

  auto window = std::make_unique<Window>(context.window, context.assets);
  window->create();
  SingleInstance instance;
  if (data.ok()) instance.serve(*data, window->gtk_window());

  AppHandle app;
  auto dispatcher = app_setup(*window, app, std::vector<std::string>(argv, argv + argc));
  if (!dispatcher.ok()) fatal_start(dispatcher.failure().chain_text());
  window->start(std::move(*dispatcher), FileScope({app.cache_dir, app.data_dir}));

  gtk_main();
  // Nothing to flush: every command saves before it answers.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace quorvel::shell

int main(int argc, char** argv) {
  // Before anything else, while this is the only thread: the environment is
  // not safe to change once others run.
  if (!quorvel::shell::has_automation_flag(argc, argv))
    quorvel::shell::remove_inspector_variables();
  quorvel::shell::paint_on_cpu_where_gl_is_software();
  try {
    return quorvel::shell::run(argc, argv);
  } catch (const std::exception& e) {
    quorvel::shell::fatal_start(e.what());
  }
}
