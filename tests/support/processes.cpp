#include "support/processes.hpp"

#include <dirent.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quorvel::test_support {

namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// What the child answers when it cannot become an unprivileged user.
constexpr const char* kCannotDrop =
    "\x01"
    "cannot drop privileges";

// The state letter of thread `tid` of this process ('R' running or
// runnable, 'S' asleep, ...), or 0 when it is gone.
char thread_state(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');  // the name may hold spaces and parentheses
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// True when every other thread of this process is asleep.
bool others_asleep() {
  const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return true;
  bool asleep = true;
  while (const dirent* e = ::readdir(dir)) {
    const std::string tid = e->d_name;
    if (tid == "." || tid == ".." || tid == self) continue;
    const char state = thread_state(tid);
    // Gone, asleep, or ended and waiting to be reaped.
    if (state != 0 && state != 'S' && state != 'Z' && state != 'X') asleep = false;
  }
  ::closedir(dir);
  return asleep;
}

// A fork copies every lock of the process as it stands, and only the
// forking thread goes on in the child: a lock another thread held then (the
// allocator's, say, while a store's thread of its own frees a replaced
// album) stays held in the child forever. So the fork waits, a while at
// most, until the other threads (the store's, the worker pool's) are asleep,
// which they are between their pieces of work.
void wait_until_others_asleep() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int asleep_in_a_row = 0;
  while (asleep_in_a_row < 2 && std::chrono::steady_clock::now() < until) {
    asleep_in_a_row = others_asleep() ? asleep_in_a_row + 1 : 0;
    if (asleep_in_a_row < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

Child::Child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  wait_until_others_asleep();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    } catch (...) {
      out = "exception";
    }
    write_all(fds[1], out);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  read_fd_ = fds[0];
}

Child::~Child() {
  if (pid_ > 0) wait();
  if (read_fd_ >= 0) ::close(read_fd_);
}

std::string Child::wait() {
  if (pid_ <= 0) return "the child could not be started";
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(read_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  return out;
}

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  Child child([&]() -> std::string {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return kCannotDrop;
    }
    return body();
  });
  std::string out = child.wait();
  if (out == kCannotDrop) return std::nullopt;
  return out;
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace quorvel::test_support
