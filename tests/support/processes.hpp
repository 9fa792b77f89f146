// Running part of a test in a child process: as an unprivileged user, or as
// one of several processes that work on the same files; the output of an
// outside program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvel::test_support {

// Runs `body` in a child process and gives back what it returned ("" for
// success, else what went wrong). The child's own test assertions do not
// reach the test: report through the returned text. The fork waits (5 s at
// most) until the process's other threads are asleep, so that none of them
// holds a lock the child then needs.
class Child {
 public:
  explicit Child(const std::function<std::string()>& body);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Waits for the child; its text, or a description of how it ended.
  std::string wait();

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

// Runs `body` in a child process as a user without privileges (nobody), so
// that the system's permission checks apply as they do for the photographer
// (root passes them all). Without privileges to drop the body runs in a child
// as it is. Gives nothing when the user cannot be changed.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Runs a shell command line and gives back what it wrote on its standard
// output ("" when it could not be started).
std::string command_output(const std::string& command);

}  // namespace quorvel::test_support
