/*
 * Splits a call's arguments into two stores when the Args is built: lists of bytes go to
 * byte_lists_, other members to args_. The getters then go through lookup(), or find() directly,
 * check the JSON type and wrap a mismatch with the key and command name. A key sits in one store
 * at a time, and find() moves it from the first to the second when it is asked for as a value.
 * That move happens inside const getters, so one Args must not be shared between threads without a
 * lock.
 */
#include "commands/args.hpp"

#include "commands/texts.hpp"
#include "json/reader.hpp"

namespace quorvel::commands {

namespace {

std::string invalid_type(const json::Value& v, const char* expected) {
  return "invalid type: " + json::describe(v) + ", expected " + expected;
}

// An integer of the JSON value within [0, max]; `expected` names the kind.
Result<std::uint64_t> unsigned_of(const json::Value& v, std::uint64_t max, const char* expected) {
  // With max 255, 256 ends as "invalid value" while 1.5 or a string ends as "invalid type". An I64
  // number is refused as out of range whatever it holds.
  if (!v.is_number()) return Failure(invalid_type(v, expected));
  const auto& n = v.as_number();
  switch (n.kind) {
    case json::Number::Kind::U64:
      if (n.u <= max) return n.u;
      break;
    case json::Number::Kind::I64:
      break;
    case json::Number::Kind::F64:
      return Failure(invalid_type(v, expected));
  }
  return Failure("invalid value: " + json::describe(v) + ", expected " + expected);
}

}  // namespace

Args::Args(const Call& call, std::string command) : command_(std::move(command)) {
  // A bytes call never has its args_json parsed; the flag makes the getters fail with the
  // bytes-payload reason instead of the missing-key one.
  if (call.bytes) {
    bytes_ = true;
    return;
  }
  parse(call.args_json);
}

void Args::parse(std::string_view text) {
  json::Reader r(text);
  if (r.peek() != '{') {
    auto parsed = json::parse(text);
    if (parsed) args_ = std::move(parsed).value();  // not an object: every key is missing
    return;
  }
  json::Object members;
  bool ok = r.enter();
  bool first = true;
  std::string_view key;
  while (ok) {
    const int next = r.next_key(first, key);
    // Zero is the regular end of the object and a negative result is malformed text, so only zero
    // leaves ok set.
    if (next <= 0) {
      ok = next == 0;
      break;
    }
    std::string name(key);
    if (!r.colon()) {
      ok = false;
      break;
    }
    // A key given twice keeps its last value, as in any object.
    std::vector<std::uint8_t> list;
    // When the list does not read as bytes, read_value() below takes it instead, so this relies on
    // the reader still standing at the bracket.
    if (r.peek() == '[' && r.read_byte_list(list)) {
      members.erase(name);
      byte_lists_.insert_or_assign(std::move(name), std::move(list));
      continue;
    }
    json::Value v;
    if (!r.read_value(v)) {
      ok = false;
      break;
    }
    // find() looks in byte_lists_ first, so for {"a":[1],"a":2} a list left here would hide the
    // later 2.
    byte_lists_.erase(name);
    members.insert_or_assign(std::move(name), std::move(v));
  }
  if (ok) {
    r.leave();
    ok = r.finish();
  }
  if (!ok) {
    byte_lists_.clear();  // not a document: every key is missing
    return;
  }
  args_ = json::Value(std::move(members));
}

const json::Value* Args::find(const std::string& key) const {
  // byte_lists_ is non-empty only after parse() stored an object in args_, which is what makes
  // as_object() valid here.
  if (auto it = byte_lists_.find(key); it != byte_lists_.end()) {
    json::Array numbers;
    numbers.reserve(it->second.size());
    for (std::uint8_t b : it->second) numbers.push_back(json::Value::u64(b));
    args_.as_object().insert_or_assign(key, json::Value(std::move(numbers)));
    byte_lists_.erase(it);
  }
  return args_.find(key);
}

Failure Args::invalid(const char* key, const std::string& reason) const {
  return Failure(invalid_args_text(key, command_, reason));
}

Result<const json::Value*> Args::lookup(const char* key) const {
  if (bytes_) return invalid(key, bytes_payload_reason(command_, key));
  const json::Value* v = find(key);
  if (!v) return invalid(key, missing_key_reason(command_, key));
  return v;
}

Result<std::string> Args::text(const char* key) const {
  auto v = lookup(key);
  if (!v) return v.take_failure();
  if (!(*v)->is_string()) return invalid(key, invalid_type(**v, "a string"));
  return (*v)->as_string();
}

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  // lookup() is not used because it turns a missing key into a failure, so the bytes check is
  // repeated here.
  if (bytes_) return invalid(key, bytes_payload_reason(command_, key));
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, invalid_type(*v, "a string"));
  return std::optional<std::string>(v->as_string());
}

Result<std::uint64_t> Args::unsigned_integer(const char* key) const {
  auto v = lookup(key);
  if (!v) return v.take_failure();
  auto n = unsigned_of(**v, UINT64_MAX, "u64");
  if (!n) return invalid(key, n.failure().message);
  return n;
}

Result<bool> Args::boolean(const char* key) const {
  auto v = lookup(key);
  if (!v) return v.take_failure();
  if (!(*v)->is_bool()) return invalid(key, invalid_type(**v, "a boolean"));
  return (*v)->as_bool();
}

Result<json::Value> Args::any(const char* key) const {
  auto v = lookup(key);
  if (!v) return v.take_failure();
  return **v;
}

Result<std::vector<std::string>> Args::texts(const char* key) const {
  auto v = lookup(key);
  if (!v) return v.take_failure();
  if (!(*v)->is_array()) return invalid(key, invalid_type(**v, "a sequence"));
  std::vector<std::string> out;
  out.reserve((*v)->as_array().size());
  for (const auto& e : (*v)->as_array()) {
    if (!e.is_string()) return invalid(key, invalid_type(e, "a string"));
    out.push_back(e.as_string());
  }
  return out;
}

Result<std::vector<std::uint8_t>> Args::byte_list(const char* key) const {
  // Copies the bytes without going through find(), which would expand them into one JSON value per
  // number. The slower path below still serves a key that an earlier getter has already converted.
  if (!bytes_)
    if (auto it = byte_lists_.find(key); it != byte_lists_.end()) return it->second;
  auto v = lookup(key);
  if (!v) return v.take_failure();
  if (!(*v)->is_array()) return invalid(key, invalid_type(**v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve((*v)->as_array().size());
  for (const auto& e : (*v)->as_array()) {
    // One element outside 0 to 255 fails the whole list, so the cast below cannot cut a value
    // short.
    auto b = unsigned_of(e, 255, "u8");
    if (!b) return invalid(key, b.failure().message);
    out.push_back(static_cast<std::uint8_t>(*b));
  }
  return out;
}

}  // namespace quorvel::commands
