// Exporting photos: rendering them with their develop settings into JPEG or
// TIFF files, or copying their own files, with the marks as XMP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The longest file name a folder takes, in bytes.
inline constexpr std::size_t kLongestFileName = 255;

// The longest leading part of `stem` for which "<stem><tail>" fits in
// kLongestFileName bytes, never cut inside a UTF-8 sequence.
std::string_view fitting_stem(std::string_view stem, std::string_view tail);

// The name of an exported file, "<stem><kept><extension>", and its numbered
// variants, "<stem><kept> (<n>)<extension>": only the stem is cut (by
// fitting_stem) so that each fits.
struct ExportName {
  std::string stem;
  std::string kept;
  std::string extension;  // with its dot, or empty

  // The stem of the file name, its extension kept.
  static ExportName of_file(std::string_view file_name);
  // n = 1 gives the name itself.
  std::string with_number(std::uint64_t n) const;
};

// The sequence name "<prefix>_<number>.<extension>" of the photo at 0-based
// `index` (the number zero-padded to three digits): the prefix is cut.
ExportName sequence_name(const std::string& prefix, std::size_t index,
                         const std::string& extension);

// Writes one file of the export: `fill` writes the content through the
// descriptor into a temporary file in `folder`, which then takes the first
// free name among the name and its numbered variants; a name that exists in
// any form (a dangling link included) is never replaced. No name of the
// file's ever holds part of it: a fill that fails, or a process that ends
// meanwhile, leaves only the temporary file, which is removed when it can be
// (here, or by the next export into the folder). Answers the path taken.
Result<std::filesystem::path> write_export_file(const std::filesystem::path& folder,
                                                const ExportName& name,
                                                const std::function<Status(int fd)>& fill);

// Whether a name is that of a temporary file of write_export_file.
bool is_export_temporary(std::string_view name);

}  // namespace quorvel::exporting
