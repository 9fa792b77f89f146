#include "image/decode_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quorvel::image {
namespace {

// Waits (a bounded while) until `budget` has `n` requests waiting.
void until_waiting(const DecodeBudget& budget, std::uint64_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (budget.waiting() != n && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(budget.waiting(), n);
}

TEST(DecodeBudget, ARequestLargerThanTheBudgetPassesAlone) {
  DecodeBudget budget(100, 0);
  {
    auto hold = budget.acquire(250);
    EXPECT_EQ(budget.in_flight(), 250u);
  }
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, RequestsWaitForRoomInTheOrderTheyCame) {
  DecodeBudget budget(100, 0);
  auto first = budget.acquire(60);
  std::promise<void> big_may_go;
  std::atomic<bool> small_got{false};
  // 95 does not fit beside 60; the 10 behind it would, but waits its turn.
  std::thread big([&] {
    auto h = budget.acquire(95);
    big_may_go.get_future().wait();
  });
  until_waiting(budget, 1);
  std::thread small([&] {
    auto h = budget.acquire(10);
    small_got = true;
  });
  until_waiting(budget, 2);
  EXPECT_EQ(budget.in_flight(), 60u);
  // The first room back goes to the 95; the 10 does not fit beside it.
  first.release();
  until_waiting(budget, 1);
  EXPECT_EQ(budget.in_flight(), 95u);
  EXPECT_FALSE(small_got.load());
  big_may_go.set_value();
  big.join();
  small.join();
  EXPECT_TRUE(small_got.load());
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, AnOversizedRequestWaitsUntilNothingElseIsInFlight) {
  DecodeBudget budget(100, 0);
  auto a = budget.acquire(30);
  auto b = budget.acquire(30);
  std::atomic<bool> got{false};
  std::thread huge([&] {
    auto h = budget.acquire(500);
    got = true;
  });
  until_waiting(budget, 1);
  a.release();
  // Still one hold in flight: the oversized request keeps waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  b.release();
  huge.join();
  EXPECT_TRUE(got.load());
}

TEST(DecodeBudget, SmallRequestsAreCountedButNeverWait) {
  DecodeBudget budget(100, 5);
  auto full = budget.acquire(100);
  std::thread queued([&] { auto h = budget.acquire(50); });
  until_waiting(budget, 1);
  {
    auto small = budget.acquire(5);  // past the queue and over the budget
    EXPECT_EQ(budget.in_flight(), 105u);
  }
  full.release();
  queued.join();
  EXPECT_EQ(budget.in_flight(), 0u);
}

}  // namespace
}  // namespace quorvel::image
