/*
 * Builds JSON by joining text: a Json holds its finished text, so a container copies its
 * children's texts between brackets. Strings, keys and doubles go through the json writer.
 */
#include "support/json_args.hpp"

#include "json/writer.hpp"

namespace quorvel::test_support {

Json::Json(std::nullptr_t) : text_("null") {}

Json::Json(bool value) : text_(value ? "true" : "false") {}

Json::Json(double value) {
  json::write_f64(value, text_);
}

Json::Json(std::string_view text) {
  json::write_string(text, text_);
}

Json Json::object(std::initializer_list<std::pair<std::string_view, Json>> members) {
  Json out;
  out.text_ = "{";
  for (const auto& [key, value] : members) {
    // More than the opening brace means a member was already written, so a comma is due.
    if (out.text_.size() > 1) out.text_ += ',';
    json::write_string(key, out.text_);
    out.text_ += ':';
    out.text_ += value.text_;
  }
  out.text_ += '}';
  return out;
}

Json Json::array(std::initializer_list<Json> items) {
  return list(std::span<const Json>(items.begin(), items.size()));
}

Json Json::list(std::span<const Json> items) {
  Json out;
  out.text_ = "[";
  for (const Json& item : items) {
    if (out.text_.size() > 1) out.text_ += ',';
    out.text_ += item.text_;
  }
  out.text_ += ']';
  return out;
}

// Written straight into the text: a mask of 20 MB is a list of twenty
// million numbers.
Json Json::bytes(std::span<const std::uint8_t> data) {
  Json out;
  // A byte takes at most four characters, as in "255,", plus two brackets: 4 bytes reserve 18, and
  // [137,80,0,255] uses 14.
  out.text_.reserve(data.size() * 4 + 2);
  out.text_ = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out.text_ += ',';
    out.text_ += std::to_string(data[i]);
  }
  out.text_ += ']';
  return out;
}

Json Json::raw(std::string json) {
  Json out;
  out.text_ = std::move(json);
  return out;
}

}  // namespace quorvel::test_support
