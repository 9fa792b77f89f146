/*
 * Converts parsed JSON values to C++ types, refusing whatever does not fit instead of clamping it.
 * The number checks live in read_unsigned, read_signed and read_f32, which report through a bool
 * and a message; the functions returning Result wrap them and turn the message into a Failure. Two
 * kinds of message are kept apart: "invalid type" for the wrong sort of value, "invalid value" for
 * a number of the right sort that is out of range.
 */
#include "json/from_value.hpp"

#include <cmath>
#include <limits>

#include "json/reader.hpp"

namespace quorvel::json {

std::string invalid_type_message(const Value& found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += describe(found);
  m += ", expected ";
  m += expected;
  return m;
}

namespace {

std::string invalid_value_message(const Value& found, std::string_view expected) {
  std::string m = "invalid value: ";
  m += describe(found);
  m += ", expected ";
  m += expected;
  return m;
}

// The limit passed down is T's own maximum, so the narrowing cast cannot lose bits.
template <typename T>
Result<T> unsigned_from(const Value& v, std::string_view expected) {
  std::uint64_t u = 0;
  std::string err;
  if (!read_unsigned(v, std::numeric_limits<T>::max(), expected, u, err))
    return Failure(std::move(err));
  return static_cast<T>(u);
}

// Both limits come from T, so the cast keeps the value: for i8, -128 passes and -129 is refused.
template <typename T>
Result<T> signed_from(const Value& v, std::string_view expected) {
  std::int64_t i = 0;
  std::string err;
  if (!read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected, i,
                   err)) {
    return Failure(std::move(err));
  }
  return static_cast<T>(i);
}

}  // namespace

// Writes `out` only on success and `err` only on failure. Floats are refused as a type even when
// whole, so 5.0 does not read as 5.
bool read_unsigned(const Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out,
                   std::string& err) {
  if (!v.is_number()) {
    err = invalid_type_message(v, expected);
    return false;
  }
  const Number& n = v.as_number();
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      err = invalid_value_message(v, expected);
      return false;
    // The JSON reader uses this kind only for integers below zero, so no range test is made.
    case Number::Kind::I64:
      err = invalid_value_message(v, expected);
      return false;
    case Number::Kind::F64:
      break;
  }
  err = invalid_type_message(v, expected);
  return false;
}

bool read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected,
                 std::int64_t& out, std::string& err) {
  if (!v.is_number()) {
    err = invalid_type_message(v, expected);
    return false;
  }
  const Number& n = v.as_number();
  switch (n.kind) {
    case Number::Kind::U64:
      // A non-negative integer arrives as U64 and is compared unsigned, which needs max to be zero
      // or more; a negative one would turn into a huge limit. For i8, 200 exceeds 127 and is
      // refused.
      if (n.u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      err = invalid_value_message(v, expected);
      return false;
    case Number::Kind::I64:
      if (n.i >= min && n.i <= max) {
        out = n.i;
        return true;
      }
      err = invalid_value_message(v, expected);
      return false;
    case Number::Kind::F64:
      break;
  }
  err = invalid_type_message(v, expected);
  return false;
}

// Integers are accepted and rounded to the nearest float, so 16777217 becomes 16777216.
bool read_f32(const Value& v, float& out, std::string& err) {
  if (!v.is_number()) {
    err = invalid_type_message(v, "f32");
    return false;
  }
  const Number& n = v.as_number();
  switch (n.kind) {
    case Number::Kind::U64:
      out = static_cast<float>(n.u);
      return true;
    case Number::Kind::I64:
      out = static_cast<float>(n.i);
      return true;
    case Number::Kind::F64: {
      float f = to_f32(n.f);
      // to_f32 turns values too large for a float into infinity, so testing its result catches
      // them, as well as any infinity or NaN already in the value.
      if (std::isinf(f) || std::isnan(f)) {
        err = invalid_value_message(v, "f32");
        return false;
      }
      out = f;
      return true;
    }
  }
  return false;
}

Result<std::string> string_from_value(const Value& v) {
  if (!v.is_string()) return Failure(invalid_type_message(v, "a string"));
  return v.as_string();
}

// An absent optional and an empty string stay distinct: null gives no value, "" gives a string of
// length 0.
Result<std::optional<std::string>> optional_string_from_value(const Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return Failure(invalid_type_message(v, "a string"));
  return std::optional<std::string>(v.as_string());
}

Result<bool> bool_from_value(const Value& v) {
  if (!v.is_bool()) return Failure(invalid_type_message(v, "a boolean"));
  return v.as_bool();
}

Result<std::uint8_t> u8_from_value(const Value& v) {
  return unsigned_from<std::uint8_t>(v, "u8");
}
Result<std::int8_t> i8_from_value(const Value& v) {
  return signed_from<std::int8_t>(v, "i8");
}
Result<std::uint32_t> u32_from_value(const Value& v) {
  return unsigned_from<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> u64_from_value(const Value& v) {
  return unsigned_from<std::uint64_t>(v, "u64");
}
Result<std::int64_t> i64_from_value(const Value& v) {
  return signed_from<std::int64_t>(v, "i64");
}

Result<float> f32_from_value(const Value& v) {
  float f = 0;
  std::string err;
  if (!read_f32(v, f, err)) return Failure(std::move(err));
  return f;
}

// The first element that is not a string fails the whole call, and the message describes that
// element, not the array.
Result<std::vector<std::string>> strings_from_value(const Value& v) {
  if (!v.is_array()) return Failure(invalid_type_message(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  for (const Value& e : v.as_array()) {
    if (!e.is_string()) return Failure(invalid_type_message(e, "a string"));
    out.push_back(e.as_string());
  }
  return out;
}

Result<std::vector<std::uint8_t>> bytes_from_value(const Value& v) {
  if (!v.is_array()) return Failure(invalid_type_message(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.as_array().size());
  std::string err;
  for (const Value& e : v.as_array()) {
    std::uint64_t u = 0;
    // The limit of 255 makes the cast below exact. For [1, 256] the call fails with "invalid
    // value: integer `256`, expected u8", and the bytes gathered so far are dropped.
    if (!read_unsigned(e, 255, "u8", u, err)) return Failure(std::move(err));
    out.push_back(static_cast<std::uint8_t>(u));
  }
  return out;
}

}  // namespace quorvel::json
