// Exporting photos: rendering them with their develop settings into JPEG or
// TIFF files, or copying their own files, with the marks as XMP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "export/xmp.hpp"
#include "records/records.hpp"

namespace quorvel::exporting {

// Renders one photo with an edit into the bytes of an 8-bit RGB file (TIFF
// when `tiff`, else JPEG at `quality`, already bounded to 40..100), scaled
// so that its long side is at most `long_edge` when given. No EXIF, no
// colour profile.
using RenderFile = std::function<Result<std::vector<std::uint8_t>>(
    const Photo& photo, const Edit& edit, std::optional<std::uint32_t> long_edge, bool tiff,
    int quality)>;

// The outcome of one photo.
struct ExportTally {
  std::vector<std::string> files;
  std::vector<std::string> errors;
  std::uint64_t copied = 0;
  std::uint64_t rendered = 0;
  std::uint64_t xmpWritten = 0;
};

// Renders (on a pool of exactly 3 threads) or copies the photos named by the
// options. Never fails as a whole: failures become lines of `errors`.
ExportSummary export_photos(const AppHandle& app, const Album& album, const ExportOptions& options,
                            const std::string& album_id, const RenderFile& render);

Result<ExportTally> render_one(const Photo& photo, const Edit& edit,
                               const std::optional<ExportMark>& mark, const ExportOptions& options,
                               const std::filesystem::path& dest, std::size_t index,
                               const std::string& extension, const RenderFile& render);

// Copies the photo's file (and its pair) and writes its XMP; `sidecars` holds
// the sidecars this export has written so far, none of which it replaces.
Result<ExportTally> copy_one(const Photo& photo, const Edit& edit,
                             const std::optional<ExportMark>& mark, const ExportOptions& options,
                             const std::filesystem::path& dest, xmp::WrittenSidecars& sidecars);

// The file name stem for sequence naming: the prefix trimmed of white space
// (Unicode White_Space, as the album name), "foto" when empty, as one path
// component ("/", "\" and NUL replaced by "_").
std::string sequence_prefix(const std::string& prefix);

// Creates and opens the first free name among the candidate and its
// numbered variants ("IMG_1 (2).jpg", ...), exclusively: a name that exists
// in any form (a dangling link included) is taken. Answers the path and an
// open descriptor for writing.
struct ReservedFile {
  std::filesystem::path path;
  int fd = -1;
};
Result<ReservedFile> reserve_export_path(const std::filesystem::path& folder,
                                         const std::string& file_name);

}  // namespace quorvel::exporting
