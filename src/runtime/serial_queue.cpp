/*
 * Posted jobs go through a mutex-guarded queue to a single thread, which runs them with the mutex
 * free, so a job may itself post.
 */
#include "runtime/serial_queue.hpp"

namespace quorvel::runtime {

SerialQueue::SerialQueue() : thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialQueue::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(mutex_);
      wake_.wait(g, [this] { return stopping_ || !jobs_.empty(); });
      // Waking with no jobs means stopping_ is set; until then, remaining jobs keep running.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace quorvel::runtime
