#pragma once
// The machine's EGL devices, as EGL lists them without opening a display
// (no driver is loaded and no thread started, so it can run at start while
// the window's process has a single thread).

#include <string>
#include <vector>

namespace quorvel::shell {

// Each device's extension list; empty when EGL cannot list devices.
std::vector<std::string> egl_device_extensions();

}  // namespace quorvel::shell
