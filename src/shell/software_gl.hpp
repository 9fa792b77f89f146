#pragma once
// Where the machine's only GL is a software rasterizer (no graphics card, a
// virtual machine without one), WebKit paints the page faster on the CPU
// than through that GL: the window then asks WebKit to paint on the CPU.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// The variable with which WebKit paints the page's layers on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether an EGL device's extension list marks Mesa's software device.
bool is_software_device(std::string_view extensions);

// What the variable should be set to, given its present value (none when
// unset) and the extension lists of the machine's EGL devices: "1" when
// there are devices and every one is the software device; nothing where
// the variable is set already (the user's choice stands), EGL lists no
// device, or a graphics card is there.
std::optional<std::string> cpu_painting_value(const char* present, const std::vector<std::string>& devices);

// Whether WebKit paints on the CPU with the variable at `value` (none when
// unset): any value but "0" turns it on.
bool paints_on_cpu(const char* value);

// The style the window gives its own pages where it paints on the CPU:
// dialogs dim the window without blurring it and show without an entrance
// (the page reads these properties, with its own look where they are unset).
inline constexpr const char* kCpuPaintingStyle =
    ":root { --dialog-backdrop: none; --dialog-entrance: none; }";

}  // namespace quorvel::shell
