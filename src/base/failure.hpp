// A failure inside the native side: a message and the chain of its
// underlying causes, outermost first.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

struct Failure {
  std::string message;
  std::vector<std::string> causes;
  // The operating system's error number behind the failure, when one is:
  // kept through wrapped(), so a caller can tell a missing file apart.
  std::optional<int> os_error;

  Failure() = default;
  explicit Failure(std::string msg) : message(std::move(msg)) {}
  Failure(std::string msg, std::vector<std::string> chain)
      : message(std::move(msg)), causes(std::move(chain)) {}

  // A new failure whose cause is this one (its message and its causes).
  Failure wrapped(std::string outer) const {
    std::vector<std::string> chain;
    chain.reserve(causes.size() + 1);
    chain.push_back(message);
    chain.insert(chain.end(), causes.begin(), causes.end());
    Failure out(std::move(outer), std::move(chain));
    out.os_error = os_error;
    return out;
  }

  // The message followed by each cause, joined by ": ".
  std::string chain_text() const {
    std::string out = message;
    for (const auto& c : causes) {
      out += ": ";
      out += c;
    }
    return out;
  }
};

// A value or a failure.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Failure& failure() const { return std::get<1>(v_); }
  Failure&& take_failure() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
  return Status(Unit{});
}

}  // namespace quorvel
