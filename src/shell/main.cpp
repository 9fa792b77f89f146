// The quorvel executable: builds the window around the embedded web app and
// runs the GTK main loop until the window closes.
#include <gtk/gtk.h>
#include <pthread.h>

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
#include "platform/os_error.hpp"
#include "shell/assets.hpp"
#include "shell/scope.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

namespace quorvel::shell {

namespace {

constexpr int kFatalStatus = 101;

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

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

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

  // A second start on the same data folder hands over to the running window.
  SingleInstance instance;
  if (auto data = platform::data_dir(); data.ok() && !instance.claim(*data)) std::_Exit(0);

  auto window = std::make_unique<Window>(context.window, context.assets);
  window->create();
  instance.forward_to(window->gtk_window());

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
  try {
    return quorvel::shell::run(argc, argv);
  } catch (const std::exception& e) {
    quorvel::shell::fatal_start(e.what());
  }
}
