// Reading a large file whole into memory not yet touched: most of such a
// read is the system making the buffer's pages, which threads do at once.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvel::platform {

// What a read got: how many bytes from the start of the file (fewer when it
// ended before), or the system's error number.
struct PieceRead {
  std::size_t count = 0;
  int error = 0;
};

// Runs job(0), ..., job(n - 1), side by side where it can, and returns once
// all have ended.
using RunPieces = std::function<void(std::size_t n, const std::function<void(std::size_t)>& job)>;

// Reads bytes [0, size) of the open file `fd` into `data`; a read of several
// megabytes in a few pieces, side by side through `run`.
PieceRead read_in_pieces(int fd, char* data, std::size_t size, const RunPieces& run);

}  // namespace quorvel::platform
