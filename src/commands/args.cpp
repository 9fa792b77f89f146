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
  if (call.bytes) {
    bytes_ = true;
    return;
  }
  auto parsed = json::parse(call.args_json);
  if (parsed) args_ = std::move(parsed).value();  // otherwise: not an object
}

Failure Args::invalid(const char* key, const std::string& reason) const {
  return Failure(invalid_args_text(key, command_, reason));
}

Result<const json::Value*> Args::lookup(const char* key) const {
  if (bytes_) return invalid(key, bytes_payload_reason(command_, key));
  const json::Value* v = args_.find(key);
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
  if (bytes_) return invalid(key, bytes_payload_reason(command_, key));
  const json::Value* v = args_.find(key);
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
  auto v = lookup(key);
  if (!v) return v.take_failure();
  if (!(*v)->is_array()) return invalid(key, invalid_type(**v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve((*v)->as_array().size());
  for (const auto& e : (*v)->as_array()) {
    auto b = unsigned_of(e, 255, "u8");
    if (!b) return invalid(key, b.failure().message);
    out.push_back(static_cast<std::uint8_t>(*b));
  }
  return out;
}

}  // namespace quorvel::commands
