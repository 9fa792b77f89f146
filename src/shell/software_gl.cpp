/*
 * Decides from EGL extension lists and the variable's present value whether WebKit should paint on
 * the CPU.
 */
#include "shell/software_gl.hpp"

#include <algorithm>

namespace quorvel::shell {

bool is_software_device(std::string_view extensions) {
  constexpr std::string_view name = "EGL_MESA_device_software";
  // Only a whole space-separated word counts: a longer name containing this one fails the `ends`
  // or `starts` test and the search moves on.
  for (size_t at = extensions.find(name); at != std::string_view::npos; at = extensions.find(name, at + 1)) {
    const size_t end = at + name.size();
    const bool starts = at == 0 || extensions[at - 1] == ' ';
    const bool ends = end == extensions.size() || extensions[end] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::optional<std::string> cpu_painting_value(const char* present, const std::vector<std::string>& devices) {
  // all_of is true for an empty list, hence the separate test. A variable set to "" counts as set.
  if (present != nullptr || devices.empty()) return std::nullopt;
  const bool all_software =
      std::all_of(devices.begin(), devices.end(), [](const std::string& d) { return is_software_device(d); });
  if (!all_software) return std::nullopt;
  return std::string("1");
}

bool paints_on_cpu(const char* value) {
  return value != nullptr && std::string_view(value) != "0";
}

}  // namespace quorvel::shell
