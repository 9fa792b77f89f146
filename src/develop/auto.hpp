// Automatic develop settings from a photo's preview and its faces.
#pragma once

#include <array>
#include <vector>

#include "develop/raster.hpp"
#include "records/records.hpp"

namespace quorvel::develop {

// White balance, exposure, tone, a fixed vibrance and, with a large and
// certain enough face, the retouch amounts. `auto_` is set; `aspect` and
// `preset` are absent. Never fails. (The settings function is named
// auto_settings because `auto` is a keyword.)
Edit auto_settings(const PixelView& preview, const std::vector<Face>& faces);

// RGB bytes as fractions (byte / 255).
std::vector<std::array<float, 3>> rgb8_to_f32(const Rgb8& img);

}  // namespace quorvel::develop
