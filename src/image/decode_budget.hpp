// Room for decoded pixels, shared by every decoder of the process. Each
// decode takes room for the pixels it is about to produce and gives it back
// when it returns, so photos decoded in parallel (one per core during an
// analysis) together stay within the budget: a decode that does not fit
// waits until enough room is free.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvel::image {

// The decoded bytes that may be in flight at once across the process.
inline constexpr std::uint64_t kDecodeBudgetBytes = 2ull * 1024 * 1024 * 1024;

// Decodes of at most this many bytes (thumbnails, masks, 2048 previews) are
// counted but never wait: the edited thumbnails are made under the album
// lock, and no call holding it is kept waiting by large photos in flight.
inline constexpr std::uint64_t kDecodeNeverWaitsBytes = 32ull * 1024 * 1024;

class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t capacity, std::uint64_t never_waits = kDecodeNeverWaitsBytes)
      : capacity_(capacity), never_waits_(never_waits) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Room taken; given back when the hold goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
      }
      return *this;
    }
    ~Hold() { release(); }
    void release();

   private:
    friend class DecodeBudget;
    Hold(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits for room for `bytes`, in the order the requests came, and takes it.
  // A request larger than the whole budget is let through once nothing else
  // is in flight, so it waits but is never refused; one of at most
  // `never_waits` bytes is taken at once. Holders must not wait for anything
  // else that a waiter may hold (no decoder takes a lock).
  Hold acquire(std::uint64_t bytes);

  std::uint64_t in_flight() const;
  // Requests waiting for room.
  std::uint64_t waiting() const;

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  const std::uint64_t never_waits_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t used_ = 0;
  std::uint64_t next_ticket_ = 0;  // handed to the next request
  std::uint64_t serving_ = 0;      // the ticket whose turn it is
};

// The budget of the process's decoders (kDecodeBudgetBytes).
DecodeBudget& decode_budget();

}  // namespace quorvel::image
