// Compact JSON text writer. Every output goes to a growing byte buffer; no
// locale is consulted (numbers come from std::to_chars).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace quorvel::json {

// Appends `v` as compact text: no whitespace, object keys in byte order,
// floats in the 64-bit shortest form.
void write(const Value& v, std::string& out);
std::string to_text(const Value& v);

// A JSON string: quotes and backslashes escaped, \b \t \n \f \r, other
// control characters as \u00xx, everything else as its UTF-8 bytes. Bytes
// that are not valid UTF-8 are written as U+FFFD, so the text always reads
// back.
void write_string(std::string_view s, std::string& out);

// The shortest decimal form that reads back as the same value, with ".0"
// after an integral value; plain between the decimal exponents -6 and 12
// (f32) or -5 and 15 (f64), exponent form (1e-7, 1e+13) outside. The value
// must be finite.
void write_f32(float f, std::string& out);
void write_f64(double d, std::string& out);
void write_u64(std::uint64_t v, std::string& out);
void write_i64(std::int64_t v, std::string& out);

}  // namespace quorvel::json
