// The runtime of the asynchronous commands: a few worker threads run the
// command tasks, and a task hands its blocking body to the blocking pool and
// continues on a worker when the body ends, holding no thread meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/failure.hpp"
#include "runtime/blocking_pool.hpp"

namespace quorvel::runtime {

// A blocking body that stopped abnormally (threw) instead of giving back its
// value; `text` describes it with the number the runtime gave the work.
struct Fault {
  std::string text;
};

template <typename T>
using Outcome = std::variant<T, Fault>;

// "task <n> failed with message \"<message>\"", quotes and control characters
// escaped; "task <n> failed" when the fault carried no message.
std::string fault_text(std::uint64_t work_number, const std::optional<std::string>& message);
// The same form for another subject: "<subject> failed with message \"...\"".
std::string describe_fault(const std::string& subject, const std::optional<std::string>& message);

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 2, std::unique_ptr<BlockingPool> pool = nullptr);
  // Runs every task and continuation still queued, then ends the workers.
  // Blocking bodies still running finish first (the pool waits for them).
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a task on a worker thread.
  void spawn(std::function<void()> task);

  // Runs `body` on the blocking pool; then runs `then` with its value, or
  // with the fault when it threw, on a worker thread. Fails, without running
  // either, when the pool cannot start a thread for it.
  template <typename T>
  Status spawn_blocking(std::function<T()> body, std::function<void(Outcome<T>)> then) {
    std::uint64_t number = ++work_numbers_;
    return pool_->submit([this, number, body = std::move(body), then = std::move(then)]() mutable {
      std::optional<Outcome<T>> outcome;
      try {
        outcome.emplace(std::in_place_index<0>, body());
      } catch (const std::exception& e) {
        outcome.emplace(std::in_place_index<1>, Fault{fault_text(number, std::string(e.what()))});
      } catch (...) {
        outcome.emplace(std::in_place_index<1>, Fault{fault_text(number, std::nullopt)});
      }
      body = nullptr;  // the body's captures (a state reference) end on the pool thread
      auto shared = std::make_shared<Outcome<T>>(std::move(*outcome));
      spawn([then = std::move(then), shared]() mutable { then(std::move(*shared)); });
    });
  }

  BlockingPool& pool() { return *pool_; }

 private:
  void loop();

  std::unique_ptr<BlockingPool> pool_;
  std::atomic<std::uint64_t> work_numbers_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quorvel::runtime
