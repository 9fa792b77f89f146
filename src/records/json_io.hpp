// The machinery shared by the JSON forms of all records: one table of fields
// per record (rows of key, member and mode) drives the text reader, the value
// reader, the compact writer and the value writer alike.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/from_value.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quorvel::records_io {

// required: key present, null refused; optional: missing or null is absent;
// defaulted: missing gives the default (also in a short array form);
// opt_defaulted: both.
enum class Mode : std::uint8_t { required, optional, defaulted, opt_defaulted };

// One field of a record: its JSON key, the member that holds it, and its
// mode. `usize` fields are counts, named "usize" in error texts.
template <class R, class V>
struct Row {
  std::string_view key;
  V R::*member;
  // The readers consult it for absent fields only; whether null is accepted depends on the
  // member's type and the visitor overload it selects.
  Mode mode;
  // Changes only the type name in the readers' error texts; the JSON written is the same as for
  // any std::uint64_t.
  bool usize = false;
};

template <class R, class V>
constexpr Row<R, V> row(std::string_view key, V R::*member, Mode mode) {
  return {key, member, mode};
}
// The flag sends the field to the visitor's usize instead of f, so the member has to be a
// std::uint64_t.
template <class R, class V>
constexpr Row<R, V> count_row(std::string_view key, V R::*member, Mode mode) {
  return {key, member, mode, true};
}

// Specialised per record: `name` (as error texts name the record, "struct
// Photo") and `rows`, a tuple of Row in field order. Everything else about
// the record's JSON form comes from these through FieldTable.
template <class T>
struct Fields;

// Satisfied by a type with a Fields specialisation; it keeps the visitors' record overloads of f
// apart from those for scalars, strings and lists.
template <class T>
concept Record = requires {
  Fields<T>::rows;
  Fields<T>::name;
};

// Calls fn(index constant) for 0 .. N-1, in order.
template <std::size_t N, class Fn>
constexpr void for_each_index(Fn&& fn) {
  // The index arrives as a type, so fn can use it as a template argument; the comma fold keeps the
  // calls in order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<N>{});
}

// Compile-time view of Fields<T>. The readers turn a key or an array position into a row index and
// pass it to field; the writers walk the rows in order. The visitor `s` decides what happens to
// the member: TextIn and ValueIn fill it, TextOut and ValueOut write it.
template <Record T>
struct FieldTable {
  using Rows = std::remove_cvref_t<decltype(Fields<T>::rows)>;
  static constexpr int N = static_cast<int>(std::tuple_size_v<Rows>);
  static_assert(N <= 32, "the readers keep the keys seen in 32 bits");
  static constexpr std::string_view desc = Fields<T>::name;

  // Keys and modes are copied out of the tuple into arrays, because a tuple can only be indexed by
  // a constant while the readers hold a run-time index.
  static constexpr std::array<std::string_view, N> keys = [] {
    std::array<std::string_view, N> out{};
    for_each_index<N>([&](auto i) { out[i] = std::get<i>(Fields<T>::rows).key; });
    return out;
  }();
  static constexpr std::array<Mode, N> modes = [] {
    std::array<Mode, N> out{};
    for_each_index<N>([&](auto i) { out[i] = std::get<i>(Fields<T>::rows).mode; });
    return out;
  }();

  // "<name> with <N> elements": what an array form that ends too early
  // lacks.
  static std::string_view len_desc() {
    // Built once per record type and kept static, so the returned view stays valid.
    static const std::string text = std::string(desc) + " with " + std::to_string(N) + " elements";
    return text;
  }

  // Exact comparison in row order; -1 tells the reader that the key is unknown. If two rows shared
  // a key, the first would win.
  static int match(std::string_view key) {
    for (int i = 0; i < N; ++i) {
      if (keys[static_cast<std::size_t>(i)] == key) return i;
    }
    return -1;
  }

  // Visits field `i` of `r` with `s` (s.f(member), or s.usize for counts).
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    return dispatch<S, R>(s, r, i, std::make_index_sequence<N>{});
  }

  // Visits field I of `r` with `s`.
  template <std::size_t I, class S, class R>
  static bool at(S& s, R& r) {
    constexpr auto row = std::get<I>(Fields<T>::rows);
    if constexpr (row.usize) {
      return s.usize(r.*row.member);
    } else {
      return s.f(r.*row.member);
    }
  }

  // Calls fn(index constant) for every field, in order.
  template <class Fn>
  static constexpr void each(Fn&& fn) {
    for_each_index<N>(fn);
  }

 private:
  // Turns the run-time index into a constant: the fold compares i with 0, 1, 2 and so on, and the
  // `true` after the comma stops it at the match. The visitor's own answer is kept in ok, so a
  // failed read does not make the fold go on. An i outside the rows matches nothing and gives
  // false.
  template <class S, class R, std::size_t... I>
  static bool dispatch(S& s, R& r, int i, std::index_sequence<I...>) {
    bool ok = false;
    ((static_cast<std::size_t>(i) == I ? (ok = at<I>(s, r), true) : false) || ...);
    return ok;
  }
};

inline std::string missing_field(std::string_view key) {
  std::string m = "missing field `";
  m += key;
  m += '`';
  return m;
}
inline std::string duplicate_field(std::string_view key) {
  std::string m = "duplicate field `";
  m += key;
  m += '`';
  return m;
}
// n is the array's size when it is too long, or, when it is too short, the position of the first
// absent field that cannot default.
inline std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length ";
  json::write_u64(n, m);
  m += ", expected ";
  m += expected;
  return m;
}

// Plain `optional` is not among them: an array form that stops before such a field is refused,
// though an object may leave its key out.
inline bool can_default(Mode m) {
  return m == Mode::defaulted || m == Mode::opt_defaulted;
}

// Required and defaulted floats must be written as numbers, or the file
// would not read back: NaN becomes 0 and an infinity the largest finite
// value of its sign.
inline float storable(float f) {
  if (std::isnan(f)) return 0.0f;
  if (std::isinf(f))
    return f > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return f;
}

// ------------------------------------------------------------ text input

struct TextIn;
template <Record T>
bool read_record(json::Reader& r, T& v);

// Visitor that parses the reader's next value into a member, the overload being picked by the
// member's type. On false the member may be half filled, and the reason is fetched from the
// reader.
struct TextIn {
  json::Reader& r;

  bool f(std::string& v) { return r.read_string(v); }
  bool f(bool& v) { return r.read_bool(v); }
  bool f(float& v) { return r.read_f32(v); }
  bool f(std::uint8_t& v) { return unsigned_(v, "u8"); }
  bool f(std::uint32_t& v) { return unsigned_(v, "u32"); }
  bool f(std::uint64_t& v) { return unsigned_(v, "u64"); }
  bool usize(std::uint64_t& v) { return unsigned_(v, "usize"); }
  bool f(std::int8_t& v) { return signed_(v, "i8"); }
  bool f(std::int64_t& v) { return signed_(v, "i64"); }
  bool f(json::Value& v) { return r.read_value(v); }
  template <class T>
  bool f(std::optional<T>& v) {
    if (r.peek() == 'n') {
      v.reset();
      return r.read_null();
    }
    // Starts from a fresh value, so nothing held earlier shows through in fields the text leaves
    // out.
    v.emplace();
    return f(*v);
  }
  template <class T>
  bool f(std::vector<T>& v) {
    if (r.peek() != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    v.clear();
    bool first = true;
    for (;;) {
      // Below 0 is an error, 0 the end of the array, anything else an element to read. The element
      // is appended before it is read, so a failure leaves an incomplete last one.
      int e = r.next_element(first);
      if (e < 0) return false;
      if (e == 0) break;
      v.emplace_back();
      if (!f(v.back())) return false;
    }
    r.leave();
    return true;
  }
  template <Record T>
  bool f(T& v) {
    return read_record(r, v);
  }

 private:
  template <class I>
  bool unsigned_(I& v, std::string_view expected) {
    std::uint64_t u = 0;
    // The type's largest value goes along as the limit, 255 for u8; the cast below relies on the
    // reader refusing anything above it.
    if (!r.read_unsigned(u, std::numeric_limits<I>::max(), expected)) return false;
    v = static_cast<I>(u);
    return true;
  }
  template <class I>
  bool signed_(I& v, std::string_view expected) {
    std::int64_t i = 0;
    if (!r.read_signed(i, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), expected))
      return false;
    v = static_cast<I>(i);
    return true;
  }
};

// Reads a record from either of its forms: an object with keys in any order, or an array with
// values in row order. An absent field keeps what v held, so defaults are the record's own initial
// values and callers pass a fresh T.
template <Record T>
bool read_record(json::Reader& r, T& v) {
  using F = FieldTable<T>;
  TextIn in{r};
  int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    // One bit per row, set when its key is met: it catches repeats and, after the loop, required
    // keys that never came.
    std::uint32_t seen = 0;
    bool first = true;
    std::string_view key;
    for (;;) {
      int k = r.next_key(first, key);
      if (k < 0) return false;
      if (k == 0) break;
      int idx = F::match(key);
      if (idx < 0) {
        // Unknown keys are passed over with their values and set no bit, so a repeat of one is not
        // reported.
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      std::uint32_t bit = std::uint32_t{1} << idx;
      if (seen & bit) return r.fail(duplicate_field(key));
      seen |= bit;
      if (!r.colon() || !F::field(in, v, idx)) return false;
    }
    r.leave();
    for (int i = 0; i < F::N; ++i) {
      if (F::modes[i] == Mode::required && !(seen & (std::uint32_t{1} << i)))
        return r.fail(missing_field(F::keys[i]));
    }
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool first = true;
    for (int i = 0; i < F::N; ++i) {
      int e = r.next_element(first);
      if (e < 0) return false;
      if (e == 0) {
        // The array ended before field i, which is fine when all the rest can default. With modes
        // required, defaulted, required and one element, j passes 1 and stops at 2: "invalid
        // length 2".
        for (int j = i; j < F::N; ++j) {
          if (!can_default(F::modes[j]))
            return r.fail(invalid_length(static_cast<std::size_t>(j), F::len_desc()));
        }
        r.leave();
        return true;
      }
      if (!F::field(in, v, i)) return false;
    }
    if (!r.end_array()) return false;
    r.leave();
    return true;
  }
  if (c == -1) return r.fail("EOF while parsing a value");
  return r.invalid_type(F::desc);
}

// A whole document holding one record.
template <Record T>
Result<T> record_from_text(std::string_view text) {
  json::Reader r(text);
  Result<T> out{T{}};
  // finish runs only after a good record; on either failure the half-read record is dropped.
  if (!read_record(r, *out) || !r.finish()) return r.failure();
  return out;
}

// ------------------------------------------------------------ value input

template <Record T>
bool read_record_value(const json::Value& val, T& v, std::string& err);

// The counterpart of TextIn over a parsed value. cur points at the value to read next and is set
// before each visit; it is borrowed, so the tree must outlive the read. Failure texts go to the
// caller's err.
struct ValueIn {
  const json::Value* cur;
  std::string& err;

  bool f(std::string& v) {
    if (!cur->is_string()) return type("a string");
    v = cur->as_string();
    return true;
  }
  bool f(bool& v) {
    if (!cur->is_bool()) return type("a boolean");
    v = cur->as_bool();
    return true;
  }
  bool f(float& v) { return json::read_f32(*cur, v, err); }
  bool f(std::uint8_t& v) { return unsigned_(v, "u8"); }
  bool f(std::uint32_t& v) { return unsigned_(v, "u32"); }
  bool f(std::uint64_t& v) { return unsigned_(v, "u64"); }
  bool usize(std::uint64_t& v) { return unsigned_(v, "usize"); }
  bool f(std::int8_t& v) { return signed_(v, "i8"); }
  bool f(std::int64_t& v) { return signed_(v, "i64"); }
  bool f(json::Value& v) {
    v = *cur;
    return true;
  }
  template <class T>
  bool f(std::optional<T>& v) {
    if (cur->is_null()) {
      v.reset();
      return true;
    }
    v.emplace();
    return f(*v);
  }
  template <class T>
  bool f(std::vector<T>& v) {
    if (!cur->is_array()) return type("a sequence");
    const json::Array& arr = cur->as_array();
    v.clear();
    v.reserve(arr.size());
    for (const json::Value& e : arr) {
      // cur moves along the elements and is not put back; read_record_value sets it anew for each
      // field.
      cur = &e;
      v.emplace_back();
      if (!f(v.back())) return false;
    }
    return true;
  }
  template <Record T>
  bool f(T& v) {
    return read_record_value(*cur, v, err);
  }

 private:
  bool type(std::string_view expected) {
    err = json::invalid_type_message(*cur, expected);
    return false;
  }
  template <class I>
  bool unsigned_(I& v, std::string_view expected) {
    std::uint64_t u = 0;
    if (!json::read_unsigned(*cur, std::numeric_limits<I>::max(), expected, u, err)) return false;
    v = static_cast<I>(u);
    return true;
  }
  template <class I>
  bool signed_(I& v, std::string_view expected) {
    std::int64_t i = 0;
    if (!json::read_signed(*cur, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                           expected, i, err)) {
      return false;
    }
    v = static_cast<I>(i);
    return true;
  }
};

template <Record T>
bool read_record_value(const json::Value& val, T& v, std::string& err) {
  using F = FieldTable<T>;
  ValueIn in{nullptr, err};
  if (val.is_object()) {
    std::uint32_t seen = 0;
    for (const auto& [key, e] : val.as_object()) {
      int idx = F::match(key);
      if (idx < 0) continue;
      seen |= std::uint32_t{1} << idx;
      in.cur = &e;
      if (!F::field(in, v, idx)) return false;
    }
    for (int i = 0; i < F::N; ++i) {
      if (F::modes[i] == Mode::required && !(seen & (std::uint32_t{1} << i))) {
        err = missing_field(F::keys[i]);
        return false;
      }
    }
    return true;
  }
  if (val.is_array()) {
    const json::Array& arr = val.as_array();
    const std::size_t n = arr.size();
    for (int i = 0; i < F::N; ++i) {
      if (static_cast<std::size_t>(i) >= n) {
        for (int j = i; j < F::N; ++j) {
          if (!can_default(F::modes[j])) {
            err = invalid_length(static_cast<std::size_t>(j), F::len_desc());
            return false;
          }
        }
        return true;
      }
      in.cur = &arr[static_cast<std::size_t>(i)];
      if (!F::field(in, v, i)) return false;
    }
    // Checked last, so a bad value among the first N is reported before the surplus. Five elements
    // for a record of three give "invalid length 5, expected fewer elements in array".
    if (n > static_cast<std::size_t>(F::N)) {
      err = invalid_length(n, "fewer elements in array");
      return false;
    }
    return true;
  }
  err = json::invalid_type_message(val, F::desc);
  return false;
}

template <Record T>
Result<T> record_from_value(const json::Value& val) {
  Result<T> out{T{}};
  std::string err;
  if (!read_record_value(val, *out, err)) return Failure(std::move(err));
  return out;
}

template <Record T>
Result<std::vector<T>> list_from_value(const json::Value& val) {
  if (!val.is_array()) return Failure(json::invalid_type_message(val, "a sequence"));
  Result<std::vector<T>> out{std::vector<T>{}};
  std::string err;
  out->reserve(val.as_array().size());
  for (const json::Value& e : val.as_array()) {
    out->emplace_back();
    // One bad element fails the whole list, with that element's message and no index.
    if (!read_record_value(e, out->back(), err)) return Failure(std::move(err));
  }
  return out;
}

// ------------------------------------------------------------ text output

template <Record T>
void write_record(std::string& o, const T& v);

// Visitor that appends a member as compact JSON. It returns true throughout, because
// FieldTable::field needs a bool; write_fields ignores it.
struct TextOut {
  std::string& o;

  bool f(const std::string& v) {
    json::write_string(v, o);
    return true;
  }
  bool f(const bool& v) {
    o.append(v ? "true" : "false");
    return true;
  }
  bool f(const float& v) {
    json::write_f32(storable(v), o);
    return true;
  }
  // Being no template, this is preferred to the general optional overload: a non-finite value is
  // written as null, where storable would put a number in its place.
  bool f(const std::optional<float>& v) {
    if (v && std::isfinite(*v)) {
      json::write_f32(*v, o);
    } else {
      o.append("null");
    }
    return true;
  }
  bool f(const std::uint8_t& v) { return u(v); }
  bool f(const std::uint32_t& v) { return u(v); }
  bool f(const std::uint64_t& v) { return u(v); }
  bool usize(const std::uint64_t& v) { return u(v); }
  bool f(const std::int8_t& v) { return i(v); }
  bool f(const std::int64_t& v) { return i(v); }
  bool f(const json::Value& v) {
    json::write(v, o);
    return true;
  }
  template <class T>
  bool f(const std::optional<T>& v) {
    if (v) return f(*v);
    o.append("null");
    return true;
  }
  template <class T>
  bool f(const std::vector<T>& v) {
    o.push_back('[');
    bool first = true;
    for (const T& e : v) {
      if (!first) o.push_back(',');
      first = false;
      f(e);
    }
    o.push_back(']');
    return true;
  }
  template <Record T>
  bool f(const T& v) {
    write_record(o, v);
    return true;
  }

 private:
  bool u(std::uint64_t v) {
    json::write_u64(v, o);
    return true;
  }
  bool i(std::int64_t v) {
    json::write_i64(v, o);
    return true;
  }
};

// The fields as "key":value pairs separated by commas, without braces.
template <Record T>
void write_fields(std::string& o, const T& v) {
  using F = FieldTable<T>;
  TextOut out{o};
  for (int i = 0; i < F::N; ++i) {
    if (i) o.push_back(',');
    o.push_back('"');
    // The key goes out as it stands, so a row's key must hold nothing that JSON needs escaped.
    o.append(F::keys[i]);
    o.append("\":");
    F::field(out, v, i);
  }
}

template <Record T>
void write_record(std::string& o, const T& v) {
  // The braces are added here and not in write_fields, so a caller of that can set further pairs
  // beside a record's own.
  o.push_back('{');
  write_fields(o, v);
  o.push_back('}');
}

// ------------------------------------------------------------ value output

template <Record T>
json::Value record_value(const T& v);

// Visitor that builds a value instead of text: each call leaves its result in v, replacing what
// was there, and the caller moves it out before the next call.
struct ValueOut {
  json::Value v;

  bool f(const std::string& s) {
    v = json::Value(s);
    return true;
  }
  bool f(const bool& b) {
    v = json::Value(b);
    return true;
  }
  bool f(const float& x) {
    // A non-finite float becomes null here even when the member is not optional; TextOut writes 0
    // or the largest finite value for one.
    v = std::isfinite(x) ? json::Value::f64(static_cast<double>(x)) : json::Value();
    return true;
  }
  bool f(const std::uint8_t& x) { return u(x); }
  bool f(const std::uint32_t& x) { return u(x); }
  bool f(const std::uint64_t& x) { return u(x); }
  bool usize(const std::uint64_t& x) { return u(x); }
  bool f(const std::int8_t& x) { return i(x); }
  bool f(const std::int64_t& x) { return i(x); }
  bool f(const json::Value& x) {
    v = x;
    return true;
  }
  template <class T>
  bool f(const std::optional<T>& x) {
    if (x) return f(*x);
    v = json::Value();
    return true;
  }
  template <class T>
  bool f(const std::vector<T>& x) {
    // v serves as scratch for the elements, so the array is gathered aside and put into v at the
    // end.
    json::Array arr;
    arr.reserve(x.size());
    for (const T& e : x) {
      f(e);
      arr.push_back(std::move(v));
    }
    v = json::Value(std::move(arr));
    return true;
  }
  template <Record T>
  bool f(const T& x) {
    v = record_value(x);
    return true;
  }

 private:
  bool u(std::uint64_t x) {
    v = json::Value::u64(x);
    return true;
  }
  bool i(std::int64_t x) {
    // Numbers from zero up are stored as unsigned whatever the member's type, so 5 from an i64 and
    // 5 from a u64 are built the same way; only negatives are stored as signed.
    v = x < 0 ? json::Value::i64(x) : json::Value::u64(static_cast<std::uint64_t>(x));
    return true;
  }
};

template <Record T>
json::Value record_value(const T& v) {
  using F = FieldTable<T>;
  json::Object obj;
  ValueOut out;
  F::each([&](auto i) {
    F::template at<i>(out, v);
    // The value is moved out, not copied; the next visit assigns out.v before it is read again.
    obj.emplace(std::string(F::keys[i]), std::move(out.v));
  });
  return json::Value(std::move(obj));
}

}  // namespace quorvel::records_io
