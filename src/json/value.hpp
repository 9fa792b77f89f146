// The in-memory JSON value: null, boolean, number (unsigned or signed 64-bit
// integer, or 64-bit float), text, array or object. An object holds each key
// once, in ascending byte order of the keys.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::json {

class Value;

struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  Number() : u(0) {}
  static Number of_u64(std::uint64_t v) {
    Number n;
    n.kind = Kind::U64;
    n.u = v;
    return n;
  }
  static Number of_i64(std::int64_t v) {
    Number n;
    n.kind = Kind::I64;
    n.i = v;
    return n;
  }
  static Number of_f64(double v) {
    Number n;
    n.kind = Kind::F64;
    n.f = v;
    return n;
  }
  bool operator==(const Number& o) const;
};

using Array = std::vector<Value>;
// std::less<std::string> compares bytes as unsigned chars: ascending byte
// order, the shorter key first on a common prefix.
using Object = std::map<std::string, Value>;

class Value {
 public:
  using Variant = std::variant<std::nullptr_t, bool, Number, std::string, Array, Object>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(n) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  static Value u64(std::uint64_t v) { return Value(Number::of_u64(v)); }
  static Value i64(std::int64_t v) { return Value(Number::of_i64(v)); }
  static Value f64(double v) { return Value(Number::of_f64(v)); }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return std::holds_alternative<Number>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  const Number& as_number() const { return std::get<Number>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The member `key` of an object, or nullptr (also for non-objects).
  const Value* find(const std::string& key) const {
    if (!is_object()) return nullptr;
    const auto& o = as_object();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
  }

  const Variant& variant() const { return v_; }
  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  Variant v_;
};

inline bool Number::operator==(const Number& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::U64:
      return u == o.u;
    case Kind::I64:
      return i == o.i;
    case Kind::F64:
      return f == o.f;
  }
  return false;
}

}  // namespace quorvel::json
