/*
 * Exercises the pieces that run work on other threads: a queue that keeps order, a pool that
 * grows, a runtime that passes a result to a continuation, and a parallel loop. Latches, promises
 * and joining destructors make the results visible before they are checked, so nothing depends on
 * sleeping. A replaceable thread starter simulates a system that has no threads left, which shows
 * how a refusal travels from the pool up through the runtime.
 */
#include <atomic>
#include <cerrno>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/blocking_pool.hpp"
#include "runtime/parallel.hpp"
#include "runtime/serial_queue.hpp"
#include "runtime/task_runtime.hpp"

namespace quorvel::runtime {
namespace {

TEST(SerialQueue, RunsJobsOneAfterAnotherInPostOrder) {
  // Declared outside the block so that it outlives the queue. It needs no lock, because jobs do
  // not overlap and it is read only after the queue is gone.
  std::vector<int> seen;
  {
    SerialQueue q;
    for (int i = 0; i < 100; ++i) q.post([&seen, i] { seen.push_back(i); });
  }  // the destructor runs what was posted
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(BlockingPool, StartsAnotherThreadWhileEveryThreadIsBusy) {
  BlockingPool pool;
  std::latch second_ran(1);
  std::promise<void> first_done;
  // The first job occupies its thread until the second has run, so the second needs a thread of
  // its own.
  ASSERT_TRUE(pool.submit([&] {
                    second_ran.wait();  // would never end if the pool did not grow
                    first_done.set_value();
                  })
                  .ok());
  ASSERT_TRUE(pool.submit([&] { second_ran.count_down(); }).ok());
  first_done.get_future().wait();
}

TEST(BlockingPool, RefusesWorkWhenNoThreadCanBeStartedAndDropsTheJob) {
  BlockingPool pool(std::chrono::seconds(10), [](std::function<void()>, int& error) {
    error = EAGAIN;
    return false;
  });
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  // Moving the pointer into the job makes the job its only owner, so an expired watch proves that
  // the refused job was destroyed and not kept for later.
  Status s = pool.submit([&ran, held = std::move(held)] { ran = true; });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message, "could not start a thread for blocking work");
  ASSERT_EQ(s.failure().causes.size(), 1u);
  // 11 is the value of EAGAIN on Linux, and the words are the system's own text for it.
  EXPECT_EQ(s.failure().causes[0], "Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(TaskRuntime, ContinuesWithTheBodysValueAfterReleasingItsCaptures) {
  TaskRuntime rt;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::promise<std::pair<int, bool>> got;
  Status s = rt.spawn_blocking<int>([held = std::move(held)] { return *held * 6; },
                                    [&](Outcome<int> o) {
                                      // The watch is checked inside the continuation; a check
                                      // after the wait could pass even if the body were destroyed
                                      // late.
                                      got.set_value({std::get<0>(o), watch.expired()});
                                    });
  ASSERT_TRUE(s.ok());
  auto [value, released] = got.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(released);
}

TEST(TaskRuntime, TurnsAThrowingBodyIntoAFaultWithItsWorkNumber) {
  TaskRuntime rt;
  std::promise<std::string> got;
  auto then = [&](Outcome<int> o) { got.set_value(std::get<1>(o).text); };
  ASSERT_TRUE(rt.spawn_blocking<int>(
                    []() -> int { throw std::runtime_error("index \"7\" out of range"); }, then)
                  .ok());
  // A fresh runtime numbers its first work 1. The quotes in the exception's text arrive escaped.
  EXPECT_EQ(got.get_future().get(), "task 1 failed with message \"index \\\"7\\\" out of range\"");
}

TEST(TaskRuntime, FaultTextEscapesQuotesAndControlCharacters) {
  EXPECT_EQ(fault_text(3, std::nullopt), "task 3 failed");
  EXPECT_EQ(fault_text(12, std::string("a\\b\n\x01")),
            "task 12 failed with message \"a\\\\b\\n\\u{1}\"");
}

TEST(TaskRuntime, ReportsAPoolThatCannotStartAThread) {
  auto pool = std::make_unique<BlockingPool>(std::chrono::seconds(10),
                                             [](std::function<void()>, int& error) {
                                               error = EAGAIN;
                                               return false;
                                             });
  TaskRuntime rt(1, std::move(pool));
  bool continued = false;
  Status s = rt.spawn_blocking<int>([] { return 1; }, [&](Outcome<int>) { continued = true; });
  // The refusal comes back as the status alone; the continuation is not called as well, so a
  // caller handles the failure once.
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(continued);
}

TEST(Parallel, VisitsEveryIndexOnce) {
  std::vector<std::atomic<int>> hits(1000);
  // Counting with atomics allows visits from several threads. A count of 1 everywhere rules out
  // both skipped and repeated indices, and the loop must have finished before it returns.
  parallel_for_each_index(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  parallel_for_each_index(0, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace quorvel::runtime
