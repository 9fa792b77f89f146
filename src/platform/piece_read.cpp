/*
 * Reads a file into memory by positioned reads, splitting a large one into up to four ranges that
 * the caller's runner may take in parallel. Each range has its own result slot, and the slots are
 * joined in file order afterwards.
 */
#include "platform/piece_read.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quorvel::platform {

namespace {

PieceRead read_piece(int fd, char* data, std::size_t from, std::size_t to) {
  PieceRead r;
  while (from + r.count < to) {
    // pread leaves the shared file offset alone, so the pieces can use one descriptor at once.
    const ssize_t n =
        ::pread(fd, data + from + r.count, to - from - r.count, static_cast<off_t>(from + r.count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      break;
    }
    if (n == 0) break;  // the file ended
    r.count += static_cast<std::size_t>(n);
  }
  return r;
}

}  // namespace

PieceRead read_in_pieces(int fd, char* data, std::size_t size, const RunPieces& run) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  constexpr std::size_t kMostPieces = 4;
  // Under 8 MiB gives one piece, 10 MiB two of 5 MiB, and 16 MiB or more four, the last also
  // taking the division's remainder.
  const std::size_t pieces = std::min(kMostPieces, std::max<std::size_t>(1, size / kPiece));
  if (pieces == 1) return read_piece(fd, data, 0, size);
  const std::size_t step = size / pieces;
  auto end_of = [&](std::size_t i) { return i + 1 == pieces ? size : (i + 1) * step; };
  std::vector<PieceRead> got(pieces);
  run(pieces, [&](std::size_t i) { got[i] = read_piece(fd, data, i * step, end_of(i)); });
  PieceRead all;
  // A short piece ends the count, since bytes after a gap would not be contiguous; errors in later
  // pieces are then not looked at.
  for (std::size_t i = 0; i < pieces; ++i) {
    if (got[i].error) return got[i];
    all.count += got[i].count;
    if (got[i].count < end_of(i) - i * step) break;  // the file ended in this piece
  }
  return all;
}

}  // namespace quorvel::platform
