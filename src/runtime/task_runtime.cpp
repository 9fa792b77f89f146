/*
 * A fixed set of workers takes tasks in order from one mutex-guarded queue and runs them unlocked,
 * so a task can spawn another. Shutdown order matters: the blocking pool ends first, while workers
 * still accept continuations, and only then is stopping_ set and the workers joined. The text
 * helpers build the one-line messages that faults carry.
 */
#include "runtime/task_runtime.hpp"

#include <cstdio>

namespace quorvel::runtime {

std::string fault_text(std::uint64_t work_number, const std::optional<std::string>& message) {
  return describe_fault("task " + std::to_string(work_number), message);
}

std::string describe_fault(const std::string& subject, const std::optional<std::string>& message) {
  std::string out = subject + " failed";
  if (!message) return out;
  out += " with message \"";
  // With a signed char, UTF-8 bytes from 0x80 up would be negative and wrongly pass the
  // control-character test below.
  for (unsigned char c : *message) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

TaskRuntime::TaskRuntime(unsigned workers, std::unique_ptr<BlockingPool> pool)
    : pool_(pool ? std::move(pool) : std::make_unique<BlockingPool>()) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { loop(); });
}

TaskRuntime::~TaskRuntime() {
  // Bodies still running post their continuations; let them land first.
  pool_.reset();
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> g(mutex_);
      wake_.wait(g, [this] { return stopping_ || !tasks_.empty(); });
      // Reached with an empty queue only when stopping, so queued tasks run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace quorvel::runtime
