/*
 * Jobs pass through one mutex-guarded queue shared by submit() and the detached workers. submit()
 * queues the job first, then either wakes an idle worker or starts a new one, undoing both steps
 * if the start fails. Since no thread is joined, the destructor instead waits for the thread count
 * to reach zero, while each worker's shared pointer keeps the state alive through its final
 * unlock.
 */
#include "runtime/blocking_pool.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os_error.hpp"

namespace quorvel::runtime {

struct BlockingPool::State {
  std::chrono::milliseconds idle_timeout;
  ThreadStarter starter;
  mutable std::mutex mutex;
  std::condition_variable work;
  std::condition_variable ended;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

bool start_std_thread(std::function<void()> body, int& error) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    error = e.code().value() ? e.code().value() : EAGAIN;
    return false;
  }
}

void worker(const std::shared_ptr<BlockingPool::State>& s) {
  std::unique_lock<std::mutex> g(s->mutex);
  for (;;) {
    // Queued jobs are checked before stopping, so a shutdown still drains the queue.
    if (!s->jobs.empty()) {
      auto job = std::move(s->jobs.front());
      s->jobs.pop_front();
      g.unlock();
      job();
      job = nullptr;  // release what the job held before taking the lock
      g.lock();
      continue;
    }
    if (s->stopping) break;
    ++s->idle;
    bool woke =
        s->work.wait_for(g, s->idle_timeout, [&] { return !s->jobs.empty() || s->stopping; });
    --s->idle;
    // The predicate is rechecked under the lock, so a job queued just as the time runs out is
    // still taken.
    if (!woke) break;  // idle for too long
  }
  --s->threads;
  s->ended.notify_all();
}

}  // namespace

BlockingPool::BlockingPool(std::chrono::milliseconds idle_timeout, ThreadStarter starter)
    : state_(std::make_shared<State>()) {
  state_->idle_timeout = idle_timeout;
  state_->starter = starter ? std::move(starter) : ThreadStarter(start_std_thread);
}

BlockingPool::~BlockingPool() {
  std::unique_lock<std::mutex> g(state_->mutex);
  state_->stopping = true;
  state_->work.notify_all();
  state_->ended.wait(g, [&] { return state_->threads == 0; });
}

Status BlockingPool::submit(std::function<void()> job) {
  auto& s = *state_;
  std::unique_lock<std::mutex> g(s.mutex);
  s.jobs.push_back(std::move(job));
  // A notified worker counts as idle until it holds the lock again, so idle is compared with the
  // whole queue. With one idle worker and one job still unclaimed, a second job makes 1 >= 2 false
  // and starts a thread.
  if (s.idle >= s.jobs.size()) {
    s.work.notify_one();
    return ok_status();
  }
  // Start the thread with the lock held: it waits for the lock, and a failed
  // start can take back exactly the job queued here.
  ++s.threads;
  int error = 0;
  auto self = state_;
  if (s.starter([self] { worker(self); }, error)) return ok_status();
  --s.threads;
  // Destroying the job may run code from its captures, so that waits until the lock is released.
  std::function<void()> dropped = std::move(s.jobs.back());
  s.jobs.pop_back();
  s.ended.notify_all();
  g.unlock();
  dropped = nullptr;
  return Failure("could not start a thread for blocking work",
                 {platform::os_error_text(error ? error : EAGAIN)});
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->threads;
}

}  // namespace quorvel::runtime
