/*
 * Starts a program with this process's environment, then hands its pid to a detached thread whose
 * only work is to wait for it.
 */
#include "platform/spawn.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace quorvel::platform {

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  // A C string stops at its first NUL, so such a name or argument would arrive cut short.
  if (text::has_nul(program)) return os_failure(EINVAL);
  for (const auto& a : args)
    if (text::has_nul(a)) return os_failure(EINVAL);
  // The pointers borrow the strings' own buffers, which must outlive the spawn call.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) return os_failure(rc);
  // Reap the child whenever it ends, so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok_status();
}

}  // namespace quorvel::platform
