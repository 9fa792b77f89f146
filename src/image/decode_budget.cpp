/*
 * Counts the decoded bytes in flight under one mutex and makes larger requests queue by ticket
 * until theirs fit, while small ones are added at once. The Hold that acquire returns gives its
 * bytes back on release, which wakes the queue.
 */
#include "image/decode_budget.hpp"

namespace quorvel::image {

void DecodeBudget::Hold::release() {
  if (budget_) budget_->give_back(bytes_);
  budget_ = nullptr;
}

DecodeBudget::Hold DecodeBudget::acquire(std::uint64_t bytes) {
  std::unique_lock<std::mutex> g(m_);
  if (bytes <= never_waits_) {
    used_ += bytes;
    return Hold(this, bytes);
  }
  const std::uint64_t ticket = next_ticket_++;
  // First come, first served: a large request is not passed over forever by
  // a stream of small ones.
  cv_.wait(g, [&] {
    // Small and oversized requests can push used_ past capacity_, so the min keeps the unsigned
    // subtraction from wrapping.
    return serving_ == ticket && (used_ == 0 || bytes <= capacity_ - std::min(used_, capacity_));
  });
  used_ += bytes;
  ++serving_;
  cv_.notify_all();
  return Hold(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> g(m_);
    used_ -= bytes;
  }
  cv_.notify_all();
}

std::uint64_t DecodeBudget::in_flight() const {
  std::lock_guard<std::mutex> g(m_);
  return used_;
}

std::uint64_t DecodeBudget::waiting() const {
  std::lock_guard<std::mutex> g(m_);
  return next_ticket_ - serving_;
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace quorvel::image
