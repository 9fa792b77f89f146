// JSON text reader. It holds the whole text, the current position and the
// remaining nesting budget; errors end with " at line L column C" (column in
// bytes). The record readers use its token-level operations directly, so
// album files are read into records without a document in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "json/value.hpp"

namespace quorvel::json {

// Nesting budget of a document: at most 127 levels of objects and arrays may
// be open at once. Command arguments and stored files use the same budget.
inline constexpr int kDepthBudget = 128;

// The nearest 32-bit float (an infinity beyond the 32-bit range), without
// undefined behaviour for out-of-range values.
float to_f32(double d);

// The found-value description of reader messages: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_float(double d);

class Reader {
 public:
  // The reader keeps a view of `text`, which must outlive it.
  explicit Reader(std::string_view text) : text_(text) {}
  // A reader of a part of `text` read apart from the rest (the elements of a
  // long array, say): it starts at byte `at` with `depth` levels of the
  // nesting budget left, as the document's reader would stand there.
  Reader(std::string_view text, std::size_t at, int depth) : text_(text), pos_(at), depth_(depth) {}

  // --- errors. The first error sticks; every operation returns false (or -1)
  // once it has failed.
  bool failed() const { return failed_; }
  // The message followed by the position suffix.
  std::string error_text() const;
  Failure failure() const { return Failure(error_text()); }
  // Records `message` at the current position; returns false.
  bool fail(std::string message);
  // Records `message` at the byte that stands at the current position.
  bool fail_at_next(std::string message);

  // Skips whitespace; the next byte, or -1 at the end of the text.
  int peek();
  std::size_t offset() const { return pos_; }
  // Levels of the nesting budget left.
  int depth() const { return depth_; }
  // Goes on at byte `at`, where a value read apart from this reader ended.
  void resume_at(std::size_t at) { pos_ = at; }

  // --- whole values.
  bool read_value(Value& out);
  // Checks one well-formed value and drops it.
  bool skip_value();
  // Reads the literal null (peek() must be 'n').
  bool read_null();
  // After peek() gave '[': an array whose elements are all integers from 0 to
  // 255 in plain digits is read straight into `out` (no value per number)
  // and true is answered. For any other array nothing is consumed and false
  // is answered without an error, so that the caller reads it as a value.
  bool read_byte_list(std::vector<std::uint8_t>& out);

  // --- typed values; anything else fails with the invalid-type message and
  // `expected` (or the kind's description).
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_f32(float& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view expected);
  // Reads the token at the current position for its description and fails
  // with "invalid type: <found>, expected <expected>" (or the token's own
  // syntax error).
  bool invalid_type(std::string_view expected);
  // The number literal at the current position.
  bool read_number(Number& out);

  // --- objects and arrays, after peek() gave '{' or '['.
  // Consumes the bracket and takes one level from the budget.
  bool enter();
  void leave() { ++depth_; }
  // 1: a key follows (in `key`, escapes resolved; valid until the next key),
  // 0: the object closed ('}' consumed), -1: error. `first` starts true.
  int next_key(bool& first, std::string_view& key);
  bool colon();
  // 1: an element follows, 0: the array closed (']' consumed), -1: error.
  int next_element(bool& first);
  // After the last element a record takes: "]", else "trailing comma" or
  // "trailing characters".
  bool end_array();
  // End of document: only whitespace may follow.
  bool finish();

 private:
  // Before the next key or element of a container closed by `close`: 0 at
  // the close (consumed), 1 with `c` the next byte, -1 on a failure.
  int separator(bool& first, char close, const char* eof, const char* expected, int& c);
  bool scan_string(std::string* out);
  bool parse_ident(std::string_view word);
  bool hex4(std::uint32_t& v);
  bool skip_string();
  bool scan_number(Number* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kDepthBudget;
  bool failed_ = false;
  std::size_t err_at_ = 0;
  std::string err_;
  std::string key_buf_;
};

// Parses a whole document.
Result<Value> parse(std::string_view text);

}  // namespace quorvel::json
