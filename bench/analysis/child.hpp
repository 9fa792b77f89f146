// Child processes of the benchmarks: started with extra environment and
// optional pipes to their standard input and output, waited for with their
// peak memory, and talked to line by line.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quorvel::bench {

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

inline Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            bool pipes) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& e : env_extra) env_strings.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
  if (pipes) {
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    posix_spawn_file_actions_addclose(&fa, to_child[1]);
    posix_spawn_file_actions_addclose(&fa, from_child[0]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  Child c;
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (pipes) {
    close(to_child[0]);
    close(from_child[1]);
    c.in = to_child[1];
    c.out = from_child[0];
  }
  return c;
}

// Waits for the child; its peak resident memory in KiB.
inline long wait_child(pid_t pid, int* status) {
  struct rusage ru {};
  wait4(pid, status, 0, &ru);
  return ru.ru_maxrss;
}

inline void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = write(fd, s.data() + done, s.size() - done);
    if (w <= 0) std::abort();
    done += std::size_t(w);
  }
}

// Reads one line (without its newline); false at end of output.
inline bool read_line(int fd, std::string& buffer, std::string& line) {
  for (;;) {
    const auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    char chunk[65536];
    const ssize_t r = read(fd, chunk, sizeof chunk);
    if (r <= 0) return false;
    buffer.append(chunk, std::size_t(r));
  }
}

// Sends open_folder of `shoot` as call 1 to a driver and reads up to its
// answer; the album id, or "" (with the line told on standard error) when it
// failed. `buf` keeps what was read past the answer.
inline std::string open_album(const Child& d, const std::string& shoot, std::string& buf) {
  write_all(d.in, "{\"id\":1,\"cmd\":\"open_folder\",\"args\":{\"path\":\"" + shoot + "\"}}\n");
  std::string line;
  const std::string key = "\"id\":1,\"ok\":{\"id\":\"";
  while (read_line(d.out, buf, line)) {
    if (line.rfind("{" + key, 0) == 0) return line.substr(key.size() + 1, 16);
    if (line.find("\"err\"") != std::string::npos) {
      std::fprintf(stderr, "open_folder failed: %s\n", line.c_str());
      return "";
    }
  }
  return "";
}

// The driver to measure: QUORVEL_DISPATCH when set (an older build, say),
// else the one built with the benchmark.
inline std::string driver_path() {
  const char* other = std::getenv("QUORVEL_DISPATCH");
  return other ? other : QUORVEL_DISPATCH_PATH;
}

}  // namespace quorvel::bench
