// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/failure.hpp"

namespace quorvel::platform {

// The file's bytes; the OS error when it cannot be opened or read. Opened
// without blocking, so a named pipe never holds a reader up.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Writes the bytes to a fresh temporary name beside `path` and renames it
// over `path`, so a reader or a crash never sees a half-written file. The
// temporary file is removed when anything fails.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quorvel::platform
