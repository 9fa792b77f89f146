#include "image/decode_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  DecodeBudget budget(100);
  {
    auto hold = budget.acquire(250);
    EXPECT_EQ(budget.in_flight(), 250u);
  }
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, RequestsWaitForRoomInTheOrderTheyCame) {
  DecodeBudget budget(100);
  auto first = budget.acquire(60);
  std::atomic<int> order{0};
  std::atomic<int> big_at{0}, small_at{0};
  // 50 does not fit beside 60; the 10 behind it would, but waits its turn.
  std::thread big([&] {
    auto h = budget.acquire(50);
    big_at = ++order;
  });
  until_waiting(budget, 1);
  std::thread small([&] {
    auto h = budget.acquire(10);
    small_at = ++order;
  });
  until_waiting(budget, 2);
  EXPECT_EQ(order.load(), 0);
  EXPECT_EQ(budget.in_flight(), 60u);
  first.release();
  big.join();
  small.join();
  EXPECT_EQ(big_at.load(), 1);
  EXPECT_EQ(small_at.load(), 2);
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, AnOversizedRequestWaitsUntilNothingElseIsInFlight) {
  DecodeBudget budget(100);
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

}  // namespace
}  // namespace quorvel::image
