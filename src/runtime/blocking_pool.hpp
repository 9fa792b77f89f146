// The pool for blocking work: it starts a new thread whenever a job arrives
// and no thread is idle, so a long job never holds up a short one, and an
// idle thread ends after a while.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/failure.hpp"

namespace quorvel::runtime {

class BlockingPool {
 public:
  // Starts a thread that runs `body`; gives back false (with errno-like
  // `error` set) when no thread can be started. Tests replace it to see the
  // pool refuse work.
  using ThreadStarter = std::function<bool(std::function<void()> body, int& error)>;

  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                        ThreadStarter starter = {});
  // Waits until every job taken has run and every thread has ended.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread. Fails, and drops the job unrun, when the
  // job would need a new thread and none can be started.
  Status submit(std::function<void()> job);

  // Threads alive right now (busy or idle).
  std::size_t thread_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::runtime
