// The real image engine and account access, as the window and the headless
// driver hand them to the dispatcher.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/ports.hpp"

namespace quorvel::engine {

Services make_services();

// Renders one photo for the export: loaded upright, its settings and retouch
// mask applied, encoded as 8-bit RGB JPEG or TIFF.
Result<std::vector<std::uint8_t>> render_export_file(const Photo& photo, const Edit& edit,
                                                     std::optional<std::uint32_t> long_edge,
                                                     bool tiff, int quality);

}  // namespace quorvel::engine
