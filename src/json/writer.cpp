/*
 * Turns in-memory JSON values into compact text, with no spaces or line breaks, and appends it to
 * a string the caller owns. A recursive walk over the value picks the form for each kind and hands
 * numbers and text to the leaf writers, which callers can also use directly to emit pieces without
 * building a value. Floats pass through one shared layout step that chooses between plain and
 * exponent notation, with different limits for 32-bit and 64-bit input. No state is kept between
 * calls apart from the output string.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text_util.hpp"

namespace quorvel::json {

namespace {

// 0: plain byte; 1: needs an escape; 2: non-ASCII, check UTF-8.
constexpr unsigned char kClass[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 10
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20 '"'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // 50 '\\'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 70
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 80
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 90
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // a0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // b0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // c0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // d0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // e0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // f0
};

// Lays out the shortest digits of `sci` (std::to_chars scientific output,
// such as "1.3333334e+00") by the plain/exponent rule.
void layout(const char* sci, const char* end, int lo_exp, int hi_exp, std::string& out) {
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // The shortest form of a double has at most 17 significant digits, so 24 is enough; the point is
  // dropped here and placed anew below.
  char digits[24];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp = 0;
  if (p < end) {
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;
    for (; p < end; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  if (exp >= lo_exp && exp <= hi_exp) {
    // For 1.5e-03 the digits are "15" and exp is -3, so two zeros follow the point: 0.0015.
    if (exp < 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (n <= exp + 1) {
      // All digits lie before the point: 1.5e+03 becomes "15", two zeros and ".0", giving 1500.0.
      // The ".0" keeps the number recognisable as a float.
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out.append(".0");
    } else {
      // The point falls inside the digits: 1.2345e+02 splits after exp + 1 = 3 digits into 123.45.
      out.append(digits, static_cast<std::size_t>(exp + 1));
      out.push_back('.');
      out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  // The sign is always written but the exponent is not padded, so 1.5e-07 comes out as 1.5e-7.
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exp < 0 ? -exp : exp);
  out.append(buf, r.ptr);
}

void write_value(const Value& v, std::string& out) {
  // The case numbers are positions in Value::Variant, so reordering its alternatives means
  // renumbering these cases.
  switch (v.variant().index()) {
    case 0:
      out.append("null");
      return;
    case 1:
      out.append(v.as_bool() ? "true" : "false");
      return;
    case 2: {
      const Number& n = v.as_number();
      switch (n.kind) {
        case Number::Kind::U64:
          write_u64(n.u, out);
          return;
        case Number::Kind::I64:
          write_i64(n.i, out);
          return;
        case Number::Kind::F64:
          // JSON has no infinity or NaN, and layout expects digits, so such values become null.
          if (std::isfinite(n.f)) {
            write_f64(n.f, out);
          } else {
            out.append("null");
          }
          return;
      }
      return;
    }
    case 3:
      write_string(v.as_string(), out);
      return;
    case 4: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(e, out);
      }
      out.push_back(']');
      return;
    }
    case 5: {
      out.push_back('{');
      bool first = true;
      // The map yields keys in ascending byte order, so the member order does not depend on
      // insertion order.
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(k, out);
        out.push_back(':');
        write_value(e, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write(const Value& v, std::string& out) {
  write_value(v, out);
}

std::string to_text(const Value& v) {
  std::string out;
  out.reserve(128);
  write_value(v, out);
  return out;
}

void write_string(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending run of plain bytes
  // Bytes from run up to i are accepted but not yet copied; they are appended in one go when
  // something must be replaced, or at the end.
  while (i < n) {
    unsigned char c = p[i];
    unsigned char cls = kClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t bad = 0;
      std::size_t len = text::utf8_sequence(p + i, n - i, bad);
      if (len != 0) {
        i += len;
        continue;
      }
      // Flush what came before, substitute the ill-formed bytes and restart the run after them;
      // the loop relies on bad being non-zero to advance.
      out.append(s.data() + run, i - run);
      out.append(text::kReplacement);
      i += bad;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

// Formatting as float keeps the digits short: 0.1f gives 0.1, where widening to double first would
// give 0.10000000149011612. Exponents -6 to 12 stay plain, so 1e12 is 1000000000000.0 and 1e13 is
// 1e+13.
void write_f32(float f, std::string& out) {
  if (f == 0) {
    out.append(std::signbit(f) ? "-0.0" : "0.0");
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  layout(buf, r.ptr, -6, 12, out);
}

void write_f64(double d, std::string& out) {
  // Both zeros compare equal to 0, so signbit is needed to keep the minus of -0.0.
  if (d == 0) {
    out.append(std::signbit(d) ? "-0.0" : "0.0");
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  layout(buf, r.ptr, -5, 15, out);
}

void write_u64(std::uint64_t v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_i64(std::int64_t v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace quorvel::json
