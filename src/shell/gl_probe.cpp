/*
 * Looks up two EGL extension functions at run time and asks them for each device's extension text.
 */
#include "shell/gl_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace quorvel::shell {

std::vector<std::string> egl_device_extensions() {
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || query_string == nullptr) return {};
  EGLint count = 0;
  // The first call has no room for devices and only gives their number; the second fills the list.
  if (!query_devices(0, nullptr, &count) || count <= 0) return {};
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return {};
  std::vector<std::string> out;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    // A device without a text still gets an entry, an empty one.
    out.emplace_back(extensions != nullptr ? extensions : "");
  }
  return out;
}

}  // namespace quorvel::shell
