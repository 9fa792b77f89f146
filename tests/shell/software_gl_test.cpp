/*
 * Checks three decisions about painting without a graphics card: whether one EGL extension list
 * belongs to a software device, which value the CPU painting variable should get for a set of
 * devices, and whether a given value of that variable means CPU painting. Each test walks a table
 * of inputs and expected answers. The inputs are passed as arguments, so no test sets an
 * environment variable or opens an EGL display.
 */
#include "shell/software_gl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

// Extension lists as Mesa gives them for its software device and for a
// graphics card's.
const std::string kSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
const std::string kCard = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

TEST(SoftwareGl, TheSoftwareDeviceIsKnownByItsWholeExtensionName) {
  struct Case {
    std::string extensions;
    bool software;
  };
  // The name must match as a whole word, at any position in the list. A plain substring search
  // would also accept the rows with one letter added at the end or the front.
  const Case cases[] = {
      {kSoftware, true},
      {"EGL_EXT_device_drm_render_node EGL_MESA_device_software", true},
      {"EGL_MESA_device_software", true},
      {kCard, false},
      {"EGL_MESA_device_softwarex", false},
      {"XEGL_MESA_device_software", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_software_device(c.extensions), c.software) << c.extensions;
}

TEST(SoftwareGl, CpuPaintingOnlyWhereEveryDeviceIsSoftwareAndNeverOverTheUsersChoice) {
  const std::optional<std::string> cpu = "1";
  struct Case {
    const char* present;
    std::vector<std::string> devices;
    std::optional<std::string> value;
  };
  // An empty optional means that there is no value to set. "All devices are software" is trivially
  // true of an empty list, so that row needs a rule of its own.
  const Case cases[] = {
      {nullptr, {kSoftware}, cpu},
      {nullptr, {kSoftware, kSoftware}, cpu},
      {nullptr, {kCard, kSoftware}, std::nullopt},  // a graphics card is there
      {nullptr, {kCard}, std::nullopt},
      {nullptr, {}, std::nullopt},                  // EGL lists no device
      {"0", {kSoftware}, std::nullopt},             // set by hand: kept
      {"1", {kCard}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cpu_painting_value(c.present, c.devices), c.value) << (c.present ? c.present : "unset");
}

TEST(SoftwareGl, WebKitPaintsOnTheCpuWithTheVariableSetToAnythingButZero) {
  const struct {
    const char* value;
    bool cpu;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases)
    EXPECT_EQ(paints_on_cpu(c.value), c.cpu) << (c.value ? c.value : "unset");
}

}  // namespace
}  // namespace quorvel::shell
