// Readers of single values from an already parsed JSON value (command
// arguments). Failures carry the reader's message without a position, such
// as "invalid type: string \"5\", expected u8".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "json/value.hpp"

namespace quorvel::json {

Result<std::string> string_from_value(const Value& v);
// null reads as absent.
Result<std::optional<std::string>> optional_string_from_value(const Value& v);
Result<bool> bool_from_value(const Value& v);
Result<std::uint8_t> u8_from_value(const Value& v);
Result<std::int8_t> i8_from_value(const Value& v);
Result<std::uint32_t> u32_from_value(const Value& v);
Result<std::uint64_t> u64_from_value(const Value& v);
Result<std::int64_t> i64_from_value(const Value& v);
// Any number, rounded to the nearest 32-bit float; a value beyond the 32-bit
// range is refused ("invalid value: floating point `1e+39`, expected f32"),
// so no infinity reaches a stored file.
Result<float> f32_from_value(const Value& v);
// A JSON array of strings ("a sequence", each element "a string").
Result<std::vector<std::string>> strings_from_value(const Value& v);
// A JSON array of integers 0 to 255.
Result<std::vector<std::uint8_t>> bytes_from_value(const Value& v);

// The same checks as plain functions: true, or false with the message in
// `err`. `expected` names the kind in messages ("u8", "usize", ...).
bool read_unsigned(const Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out,
                   std::string& err);
bool read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected,
                 std::int64_t& out, std::string& err);
bool read_f32(const Value& v, float& out, std::string& err);
// "invalid type: <found>, expected <expected>".
std::string invalid_type_message(const Value& found, std::string_view expected);

}  // namespace quorvel::json
