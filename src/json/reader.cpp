/*
 * Parses JSON text by recursive descent, either into a Value tree or piece by piece into types the
 * caller asks for. The methods share a cursor, pos_, a count of nesting levels left, depth_, and
 * the first failure, which later ones do not replace. peek() skips whitespace and shows the next
 * byte without consuming it, and the readers go on from there. Containers are walked by enter(),
 * then next_key() with colon() or next_element() in a loop, then leave(). After false or -1 the
 * caller should stop and take the error; finish() checks that nothing but whitespace is left.
 */
#include "json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text_util.hpp"
#include "json/writer.hpp"

namespace quorvel::json {

namespace {

constexpr bool is_ws(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// 0: plain; 1: '"', '\\' or a control character; 2: non-ASCII.
constexpr unsigned char string_class(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' ? 1 : (c >= 0x80 ? 2 : 0);
}
// Filled at compile time, so the string scanners classify a byte with one lookup instead of
// several comparisons.
struct StringTable {
  unsigned char cls[256];
  constexpr StringTable() : cls() {
    for (int i = 0; i < 256; ++i) cls[i] = string_class(static_cast<unsigned char>(i));
  }
};
constexpr StringTable kString;

}  // namespace

// Rounds to nearest, handling the range by hand because casting a double beyond the float range is
// undefined.
float to_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest finite float and the next power of two:
  // from here on, rounding to nearest (ties to even) gives an infinity.
  constexpr double kHalfway = 0x1.ffffffp127;
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > kMax || d < -kMax) {
    float inf = std::numeric_limits<float>::infinity();
    if (d >= kHalfway) return inf;
    if (d <= -kHalfway) return -inf;
    // Just above the largest float but below the halfway point, rounding goes back down:
    // 3.4028235e38 gives the largest float, not infinity.
    return d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  }
  return static_cast<float>(d);
}

std::string describe_float(double d) {
  std::string s = "floating point `";
  // JSON has no spelling for infinities or NaN, so these get fixed words and only finite values
  // reach write_f64.
  if (std::isfinite(d)) {
    write_f64(d, s);
  } else {
    s += std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf");
  }
  s += '`';
  return s;
}

// Quotes text for an error message with escapes that differ from JSON's: NUL becomes \0 and other
// control characters use braces. Bytes from 0x80 up are copied unchanged, so UTF-8 text stays
// readable.
std::string describe_string(std::string_view v) {
  std::string s = "string \"";
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : v) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case 0:
        s += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          s += "\\u{";
          if (c >> 4) s += kHex[c >> 4];
          s += kHex[c & 15];
          s += '}';
        } else {
          s += ch;
        }
    }
  }
  s += '"';
  return s;
}

std::string describe(const Value& v) {
  // The numbers follow the order of the alternatives in Value's variant; reordering those means
  // changing these cases too.
  switch (v.variant().index()) {
    case 0:
      return "null";
    case 1:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case 2: {
      const Number& n = v.as_number();
      std::string s;
      switch (n.kind) {
        case Number::Kind::U64:
          s = "integer `";
          write_u64(n.u, s);
          s += '`';
          return s;
        case Number::Kind::I64:
          s = "integer `";
          write_i64(n.i, s);
          s += '`';
          return s;
        case Number::Kind::F64:
          return describe_float(n.f);
      }
      return s;
    }
    case 3:
      return describe_string(v.as_string());
    case 4:
      return "sequence";
    default:
      return "map";
  }
}

// ---------------------------------------------------------------- errors

std::string Reader::error_text() const {
  // Line and column are worked out here by rescanning the text, so parsing itself does not have to
  // track them.
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = err_at_ < text_.size() ? err_at_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string s = err_;
  s += " at line ";
  write_u64(line, s);
  s += " column ";
  // The column counts bytes, not characters, from the line start to the error position. An error
  // at the first byte of a line is stored one past that byte by fail_at_next, which makes it
  // column 1.
  write_u64(end - line_start, s);
  return s;
}

// Records the first failure only, so an error found deep in a value survives whatever its callers
// report later. Returns false so that callers can write return fail(...).
bool Reader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    err_ = std::move(message);
    err_at_ = pos_;
  }
  return false;
}

// Like fail, but places the error on the byte about to be read rather than the last one consumed;
// at the end of the text there is no such byte and the position stays.
bool Reader::fail_at_next(std::string message) {
  if (!failed_) {
    failed_ = true;
    err_ = std::move(message);
    err_at_ = pos_ < text_.size() ? pos_ + 1 : pos_;
  }
  return false;
}

// Leaves pos_ on the byte it returns. The unsigned cast keeps byte 0xFF apart from -1, which means
// end of text.
int Reader::peek() {
  const std::size_t n = text_.size();
  while (pos_ < n && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return pos_ < n ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// ---------------------------------------------------------------- scalars

bool Reader::parse_ident(std::string_view word) {
  // The first byte has been peeked.
  for (char w : word) {
    // Text that stops inside a word is an end-of-input error, while a wrong letter is reported at
    // that letter: "tru" and "trux" fail differently.
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != w) return fail_at_next("expected ident");
    ++pos_;
  }
  // What follows the word is not looked at: in "nullx" the x is left for the caller, and finish()
  // rejects it.
  return true;
}

bool Reader::read_null() {
  return parse_ident("null");
}

// Reads exactly four digits from pos_, in either case: "00e9" builds 0, 0, 14 and then 14 * 16 + 9
// = 233.
bool Reader::hex4(std::uint32_t& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return fail_at_next("invalid escape");
    }
    ++pos_;
    v = v * 16 + d;
  }
  return true;
}

// After the opening quote; appends the decoded text to `out` when given.
bool Reader::scan_string(std::string* out) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const auto* u = reinterpret_cast<const unsigned char*>(data);
  // Start of the text not yet copied. Plain stretches are appended in one piece when an escape or
  // the closing quote is met, not byte by byte.
  std::size_t run = pos_;
  for (;;) {
    while (pos_ < n && kString.cls[u[pos_]] == 0) ++pos_;
    if (pos_ >= n) return fail("EOF while parsing a string");
    unsigned char c = u[pos_];
    if (c == '"') {
      if (out) out->append(data + run, pos_ - run);
      ++pos_;
      return true;
    }
    // Non-ASCII text is checked even when nothing is stored, so a skipped string must be valid
    // UTF-8 too. A good sequence stays part of the current run and is copied with it.
    if (c >= 0x80) {
      std::size_t bad = 0;
      std::size_t len = text::utf8_sequence(u + pos_, n - pos_, bad);
      if (len == 0) {
        pos_ += bad;
        return fail("invalid unicode code point");
      }
      pos_ += len;
      continue;
    }
    if (c != '\\') {
      return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Copies what precedes the backslash; the escape's own bytes must not reach the output.
    if (out) out->append(data + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) return fail("EOF while parsing a string");
    char e = data[pos_++];
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u': {
        std::uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return fail("EOF while parsing a string");
          if (data[pos_] != '\\') return fail_at_next("unexpected end of hex escape");
          ++pos_;
          if (pos_ >= n) return fail("EOF while parsing a string");
          if (data[pos_] != 'u') return fail_at_next("unexpected end of hex escape");
          ++pos_;
          std::uint32_t lo;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = (((cp - 0xD800) << 10) | (lo - 0xDC00)) + 0x10000;
        }
        if (out) text::append_utf8(cp, *out);
        break;
      }
      default:
        return fail("invalid escape");
    }
    if (simple && out) out->push_back(simple);
    run = pos_;
  }
}

bool Reader::skip_string() {
  return scan_string(nullptr);
}

bool Reader::read_number(Number& out) {
  return scan_number(&out);
}

// Checks the syntax in one pass while gathering the digits, then picks the number's kind. A null
// out_ptr stops after the syntax, so range errors are not reported then.
bool Reader::scan_number(Number* out_ptr) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  if (pos_ >= n) return fail("EOF while parsing a value");
  // A local index: the loops below then need not keep pos_ up to date.
  std::size_t p = pos_;
  // Moves pos_ to the offending byte first, so that the error points at it and not at the start of
  // the number.
  auto bad = [&](std::size_t at) {
    pos_ = at;
    return fail_at_next("invalid number");
  };
  bool neg = false;
  if (data[p] == '-') {
    neg = true;
    ++p;
  }
  if (p >= n) {
    pos_ = p;
    return fail("invalid number");
  }
  std::uint64_t mag = 0;
  bool overflow = false;
  std::size_t int_digits = 0;
  bool int_zero = false;
  unsigned char c = static_cast<unsigned char>(data[p]);
  if (c == '0') {
    ++p;
    int_zero = true;
    int_digits = 1;
    // A zero may not be followed by another digit: 01 is refused at the 1.
    if (p < n && is_digit(static_cast<unsigned char>(data[p]))) return bad(p);
  } else if (c >= '1' && c <= '9') {
    while (p < n && is_digit(c = static_cast<unsigned char>(data[p]))) {
      unsigned d = c - '0';
      // Tested before multiplying, as the product could wrap. 18446744073709551615 passes; with a
      // final 6 the limit drops to 1844674407370955160, which the digits so far exceed. After an
      // overflow mag is meaningless and is not used.
      if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      mag = mag * 10 + d;
      ++int_digits;
      ++p;
    }
  } else {
    return bad(p);
  }
  bool is_float = false;
  std::size_t frac_lead_zeros = 0;
  bool frac_nonzero = false;
  // The digits as one integer and a power of ten, for the exact fast path.
  std::uint64_t sig = mag;
  int sig_digits = int_zero ? 0 : static_cast<int>(int_digits);
  int frac_used = 0;
  bool truncated = overflow || sig_digits > 19;
  if (p < n && data[p] == '.') {
    is_float = true;
    ++p;
    if (p >= n || !is_digit(static_cast<unsigned char>(data[p]))) {
      if (p >= n) {
        pos_ = p;
        return fail("invalid number");
      }
      return bad(p);
    }
    while (p < n && is_digit(c = static_cast<unsigned char>(data[p]))) {
      if (!frac_nonzero) {
        if (c == '0') {
          ++frac_lead_zeros;
        } else {
          frac_nonzero = true;
        }
      }
      // Nineteen digits fit in 64 bits. Any further digit marks the number as truncated, which
      // rules out the fast path below.
      if (sig_digits < 19) {
        sig = sig * 10 + (c - '0');
        // Zeros before the first significant digit do not count toward the 19, but still shift the
        // power of ten: 0.0012 gives sig 12 with frac_used 4.
        if (sig != 0) ++sig_digits;
        ++frac_used;
      } else {
        truncated = true;
      }
      ++p;
    }
  }
  long long exp = 0;
  if (p < n && (data[p] == 'e' || data[p] == 'E')) {
    is_float = true;
    ++p;
    bool eneg = false;
    if (p < n && (data[p] == '+' || data[p] == '-')) {
      eneg = data[p] == '-';
      ++p;
    }
    if (p >= n || !is_digit(static_cast<unsigned char>(data[p]))) {
      if (p >= n) {
        pos_ = p;
        return fail("invalid number");
      }
      return bad(p);
    }
    while (p < n && is_digit(c = static_cast<unsigned char>(data[p]))) {
      // Stops growing once it is far beyond the range of a double, so a very long exponent cannot
      // overflow; the remaining digits are still consumed.
      if (exp < 100000000) exp = exp * 10 + (c - '0');
      ++p;
    }
    if (eneg) exp = -exp;
  }
  pos_ = p;
  if (!out_ptr) return true;  // syntax only
  Number& out = *out_ptr;
  // Integers that fit stay exact: U64 from zero up, I64 below zero. Those that do not fit go on to
  // become doubles.
  if (!is_float && !overflow) {
    if (!neg) {
      out = Number::of_u64(mag);
      return true;
    }
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      // Negating as unsigned also works for 2^63, whose positive value has no signed 64-bit form.
      out = Number::of_i64(static_cast<std::int64_t>(0 - mag));
      return true;
    }
    // An integer cannot hold the sign of -0, so it becomes a double; the integer readers
    // consequently refuse it as a wrong type.
    if (mag == 0) {
      out = Number::of_f64(-0.0);
      return true;
    }
  }
  // Both the digits and the power of ten are exact doubles, so one
  // multiplication or division rounds correctly.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The power of ten left once the fraction digits are moved into sig: 1.25e3 has sig 125 and e =
  // 3 - 2 = 1, so 125 * 10 = 1250.
  const long long e = exp - frac_used;
  if (!truncated && sig <= (std::uint64_t{1} << 53) && e >= -22 && e <= 22) {
    double m = static_cast<double>(sig);
    double v = e < 0 ? m / kPow10[-e] : m * kPow10[e];
    out = Number::of_f64(neg ? -v : v);
    return true;
  }
  double d = 0;
  // The slower, general conversion, starting from the original text with its sign, so digits that
  // did not fit in sig still count.
  auto r = std::from_chars(data + start, data + pos_, d, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large, or too small to be told from zero.
    long long e10;
    // from_chars gives the same error for too large and too small, so the decimal exponent of the
    // leading digit decides. 1e400 gives 0 + 400 and is refused; 0.001e-400 gives -2 - 1 - 400 =
    // -403 and becomes zero.
    if (!int_zero) {
      e10 = static_cast<long long>(int_digits) - 1 + exp;
    } else if (frac_nonzero) {
      e10 = -static_cast<long long>(frac_lead_zeros) - 1 + exp;
    } else {
      e10 = -1;  // all zeros
    }
    if (e10 > 0) return fail("number out of range");
    d = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != data + pos_) {
    return fail("invalid number");
  }
  out = Number::of_f64(d);
  return true;
}

// Reads the value that was found so that the message can show it, which leaves the error position
// after that value. If the value is itself malformed, its own error is reported instead. Arrays
// and objects are only named, not read.
bool Reader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case 'n':
      if (!parse_ident("null")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_ident("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_ident("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string s;
      if (!scan_string(&s)) return false;
      found = describe_string(s);
      break;
    }
    case '[':
      found = "sequence";
      ++pos_;
      break;
    case '{':
      found = "map";
      ++pos_;
      break;
    default:
      if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        Number num;
        if (!read_number(num)) return false;
        found = describe(Value(num));
      } else {
        return fail_at_next("expected value");
      }
  }
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return fail(std::move(m));
}

bool Reader::read_string(std::string& out) {
  // On a wrong type `out` keeps its content; it is cleared only once a string has started, and may
  // hold partial text if that string is broken.
  if (peek() != '"') return invalid_type("a string");
  ++pos_;
  out.clear();
  return scan_string(&out);
}

bool Reader::read_bool(bool& out) {
  int c = peek();
  if (c == 't') {
    // Set before the rest of the word is checked, so `out` counts only when the call returns true.
    out = true;
    return parse_ident("true");
  }
  if (c == 'f') {
    out = false;
    return parse_ident("false");
  }
  return invalid_type("a boolean");
}

bool Reader::read_f32(float& out) {
  int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type("f32");
  Number num;
  if (!read_number(num)) return false;
  switch (num.kind) {
    case Number::Kind::U64:
      out = static_cast<float>(num.u);
      break;
    case Number::Kind::I64:
      out = static_cast<float>(num.i);
      break;
    case Number::Kind::F64:
      // A number beyond the float range becomes infinity here and the call still succeeds, unlike
      // read_f32 on a parsed Value.
      out = to_f32(num.f);
      break;
  }
  return true;
}

// Numbers are read in full before being judged, so the message can quote them: -1 is an invalid
// value, 1.5 an invalid type. `out` is written only on success.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type(expected);
  Number num;
  if (!read_number(num)) return false;
  std::string m;
  if (num.kind == Number::Kind::U64) {
    if (num.u <= max) {
      out = num.u;
      return true;
    }
    m = "invalid value: ";
  } else if (num.kind == Number::Kind::I64) {
    m = "invalid value: ";
  } else {
    m = "invalid type: ";
  }
  m += describe(Value(num));
  m += ", expected ";
  m += expected;
  return fail(std::move(m));
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type(expected);
  Number num;
  if (!read_number(num)) return false;
  std::string m;
  if (num.kind == Number::Kind::I64 && num.i >= min && num.i <= max) {
    out = num.i;
    return true;
  }
  // Non-negative numbers arrive as U64. The cast needs max to be zero or more, since a negative
  // one would become a huge limit.
  if (num.kind == Number::Kind::U64 && num.u <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(num.u);
    return true;
  }
  m = num.kind == Number::Kind::F64 ? "invalid type: " : "invalid value: ";
  m += describe(Value(num));
  m += ", expected ";
  m += expected;
  return fail(std::move(m));
}

// ---------------------------------------------------------------- containers

bool Reader::enter() {
  // depth_ holds the levels left, and reaching 0 is already an error, so a count of n allows n - 1
  // nested containers. This bounds the recursion of read_value and skip_value, and with it the
  // stack.
  ++pos_;
  if (--depth_ == 0) return fail("recursion limit exceeded");
  return true;
}

// Steps to the next item of an array or object. Returns 0 after consuming the closing bracket, 1
// with `c` holding the byte where an item should start, and -1 after recording an error.
[[gnu::always_inline]] inline int Reader::separator(bool& first, char close, const char* eof,
                                                    const char* expected, int& c) {
  c = peek();
  if (c == close) {
    ++pos_;
    return 0;
  }
  // After a comma the next byte may be the closing bracket; the callers check for that, so they
  // can report a trailing comma. A comma before the first item is not consumed and fails later as
  // a bad key or value.
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c == -1) {
    fail(eof);
    return -1;
  } else if (first) {
    first = false;
  } else {
    fail_at_next(expected);
    return -1;
  }
  return 1;
}

// Returns 1 with a key, 0 at the end of the object, -1 on error. The key may be a view into
// key_buf_, which a later key can overwrite, so copy it before reading a nested value if it is
// still needed.
int Reader::next_key(bool& first, std::string_view& key) {
  int c;
  if (const int s = separator(first, '}', "EOF while parsing an object", "expected `,` or `}`", c);
      s != 1)
    return s;
  if (c == '"') {
    ++pos_;
    // Fast path: no escape, the key is a view into the text.
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    const auto* u = reinterpret_cast<const unsigned char*>(text_.data());
    std::size_t p = pos_;
    while (p < n && kString.cls[u[p]] == 0) ++p;
    // Stopping at anything but the quote means an escape, a non-ASCII byte or an error. pos_ has
    // not moved, so scan_string starts the key again from its first byte.
    if (p < n && u[p] == '"') {
      key = text_.substr(start, p - start);
      pos_ = p + 1;
      return 1;
    }
    key_buf_.clear();
    if (!scan_string(&key_buf_)) return -1;
    key = key_buf_;
    return 1;
  }
  if (c == '}') {
    fail_at_next("trailing comma");
  } else if (c == -1) {
    fail("EOF while parsing a value");
  } else {
    fail_at_next("key must be a string");
  }
  return -1;
}

bool Reader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

// Returns 1 with the element still unread, so the caller must consume it before asking for the
// next one.
int Reader::next_element(bool& first) {
  int c;
  if (const int s = separator(first, ']', "EOF while parsing a list", "expected `,` or `]`", c);
      s != 1)
    return s;
  if (c == ']') {
    fail_at_next("trailing comma");
    return -1;
  }
  if (c == -1) {
    fail("EOF while parsing a value");
    return -1;
  }
  return 1;
}

// Closes an array after the caller has taken the elements it wants; unlike next_element it treats
// a further element as an error.
bool Reader::end_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    // Tells a comma with nothing after it from one followed by more elements.
    if (peek() == ']') return fail_at_next("trailing comma");
    return fail("trailing characters");
  }
  if (c == -1) return fail("EOF while parsing a list");
  return fail_at_next("trailing characters");
}

bool Reader::finish() {
  // An earlier failure is kept and still reported, even if the rest of the text looks complete.
  if (failed_) return false;
  if (peek() != -1) return fail_at_next("trailing characters");
  return true;
}

// ---------------------------------------------------------------- values

bool Reader::read_value(Value& out) {
  // Each container level calls this function again, with enter() limiting how deep that goes.
  // `out` is meaningful only when true is returned.
  int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case 'n':
      out = Value();
      return parse_ident("null");
    case 't':
      out = Value(true);
      return parse_ident("true");
    case 'f':
      out = Value(false);
      return parse_ident("false");
    case '"': {
      ++pos_;
      std::string s;
      if (!scan_string(&s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      Array arr;
      bool first = true;
      for (;;) {
        int r = next_element(first);
        if (r < 0) return false;
        if (r == 0) break;
        arr.emplace_back();
        // The element is parsed in place. Nested arrays build their own `arr`, so the reference
        // stays valid during the call.
        if (!read_value(arr.back())) return false;
      }
      leave();
      out = Value(std::move(arr));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      Object obj;
      bool first = true;
      std::string_view key;
      for (;;) {
        int r = next_key(first, key);
        if (r < 0) return false;
        if (r == 0) break;
        // The copy is needed because reading the value may meet nested keys that overwrite
        // key_buf_, which `key` may point into.
        std::string k(key);
        if (!colon()) return false;
        Value v;
        if (!read_value(v)) return false;
        // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
        obj.insert_or_assign(std::move(k), std::move(v));
      }
      leave();
      out = Value(std::move(obj));
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        Number num;
        if (!read_number(num)) return false;
        out = Value(num);
        return true;
      }
      return fail_at_next("expected value");
  }
}

// Follows the same grammar as read_value, including the depth limit and string checks, but builds
// no values. Numbers are checked for syntax only, so 1e400 can be skipped although read_value
// refuses it.
bool Reader::skip_value() {
  int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case 'n':
      return parse_ident("null");
    case 't':
      return parse_ident("true");
    case 'f':
      return parse_ident("false");
    case '"':
      ++pos_;
      return skip_string();
    case '[': {
      if (!enter()) return false;
      bool first = true;
      for (;;) {
        int r = next_element(first);
        if (r < 0) return false;
        if (r == 0) break;
        if (!skip_value()) return false;
      }
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      bool first = true;
      std::string_view key;
      for (;;) {
        int r = next_key(first, key);
        if (r < 0) return false;
        if (r == 0) break;
        if (!colon() || !skip_value()) return false;
      }
      leave();
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        // Checked for its syntax only, as a value that is dropped.
        return scan_number(nullptr);
      }
      return fail_at_next("expected value");
  }
}

// A fast path for arrays of plain byte values, to be called with pos_ on the opening bracket; new
// bytes are added after those already in `out`. A false return records no error, so the caller can
// read the same array again the general way and get the proper message.
bool Reader::read_byte_list(std::vector<std::uint8_t>& out) {
  // The array takes one level like any other; at the last level the value
  // reader reports the error.
  if (failed_ || depth_ <= 1) return false;
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const std::size_t first_size = out.size();
  // Puts back both the cursor and the length of `out`, leaving no trace of the attempt.
  auto give_up = [&] {
    pos_ = start;
    out.resize(first_size);
    return false;
  };
  ++pos_;  // '['
  if (peek() == ']') {
    ++pos_;
    return true;
  }
  for (;;) {
    unsigned value = 0;
    std::size_t digits = 0;
    // Four digits are enough to see that a value exceeds 255 and too few to overflow; a fifth is
    // caught by the check after the number.
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_])) && digits < 4) {
      value = value * 10 + unsigned(text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    // No digits, a leading zero, above 255, or a fraction or exponent next.
    if (digits == 0 || (digits > 1 && text_[pos_ - digits] == '0') || value > 255) return give_up();
    if (pos_ < n && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                     is_digit(static_cast<unsigned char>(text_[pos_]))))
      return give_up();
    out.push_back(static_cast<std::uint8_t>(value));
    const int c = peek();
    // This also steps past the end when the text has run out, but that case is not a comma and
    // give_up() restores the cursor.
    ++pos_;
    if (c == ']') return true;
    if (c != ',') return give_up();
    // Skips whitespace after the comma, since the digit loop expects to start on a digit. For [1,]
    // it stands on the bracket, finds no digit and gives up.
    peek();
  }
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  Result<Value> out{Value()};
  // finish() runs only if the value was read, and turns anything but whitespace after it into a
  // failure, so "1 2" is refused.
  if (!r.read_value(*out) || !r.finish()) return r.failure();
  return out;
}

}  // namespace quorvel::json
