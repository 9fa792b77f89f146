// JSON texts built from C++ values, for the arguments of command calls in
// tests instead of escaped strings:
//   Json::object({{"id", id}, {"force", true}}).text()  gives  {"id":"…","force":true}
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::test_support {

class Json {
 public:
  Json(std::nullptr_t);
  Json(bool value);
  template <std::integral I>
  requires(!std::same_as<I, bool>) Json(I value) : text_(std::to_string(value)) {}
  Json(double value);
  Json(const char* text) : Json(std::string_view(text)) {}
  Json(const std::string& text) : Json(std::string_view(text)) {}
  Json(std::string_view text);

  // Members in the order given (a key given twice is written twice).
  static Json object(std::initializer_list<std::pair<std::string_view, Json>> members);
  static Json array(std::initializer_list<Json> items);
  template <class T>
  static Json array_of(const std::vector<T>& items) {
    std::vector<Json> all;
    all.reserve(items.size());
    for (const T& item : items) all.emplace_back(item);
    return list(all);
  }
  // Bytes as a list of numbers 0 to 255, as the page sends file contents.
  static Json bytes(std::span<const std::uint8_t> data);
  // A text that is JSON already, taken as it stands.
  static Json raw(std::string json);

  const std::string& text() const { return text_; }
  operator const std::string&() const { return text_; }

 private:
  Json() = default;
  static Json list(std::span<const Json> items);

  std::string text_;
};

}  // namespace quorvel::test_support
