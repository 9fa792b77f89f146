// Taking a command's arguments from its call. Each getter fails with the
// complete rejection text "invalid args `key` for command `name`: reason".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "commands/call.hpp"
#include "json/value.hpp"

namespace quorvel::commands {

class Args {
 public:
  Args(const Call& call, std::string command);

  const std::string& command() const { return command_; }

  Result<std::string> text(const char* key) const;
  // A missing key and null both give nothing.
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<std::uint64_t> unsigned_integer(const char* key) const;
  Result<bool> boolean(const char* key) const;
  // Any value, null included; only a missing key or a bytes call fails.
  Result<json::Value> any(const char* key) const;
  Result<std::vector<std::string>> texts(const char* key) const;
  Result<std::vector<std::uint8_t>> byte_list(const char* key) const;

  // A value read by a record reader; its failure message becomes the reason.
  template <typename T>
  Result<T> read(const char* key,
                 const std::function<Result<T>(const json::Value&)>& reader) const {
    auto v = lookup(key);
    if (!v) return v.take_failure();
    auto r = reader(**v);
    if (!r) return invalid(key, r.failure().message);
    return r;
  }

 private:
  // Reads the arguments object, keeping each list of bytes among its members
  // as bytes; any other text leaves no arguments at all.
  void parse(std::string_view text);
  // The member `key` as a value (a list of bytes is turned into one on
  // first use), or nullptr.
  const json::Value* find(const std::string& key) const;
  // The value of `key`, or the missing-key / bytes-payload failure.
  Result<const json::Value*> lookup(const char* key) const;
  Failure invalid(const char* key, const std::string& reason) const;

  std::string command_;
  bool bytes_ = false;
  mutable json::Value args_;
  // Members that are lists of bytes (a mask's PNG: millions of numbers),
  // read straight into bytes instead of one value per number.
  mutable std::map<std::string, std::vector<std::uint8_t>> byte_lists_;
};

}  // namespace quorvel::commands
