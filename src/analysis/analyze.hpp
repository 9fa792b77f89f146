// The analysis of one photo: its preview and thumbnail files, EXIF facts,
// capture time, exposure and sharpness measures and difference hash.
// Thread-safe; one call per photo on any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "exif/exif.hpp"
#include "image/image.hpp"
#include "records/records.hpp"

namespace quorvel::analysis {

// Sizes and qualities of the cache files and of the measured image.
inline constexpr std::uint32_t kPreviewBox = 2048;
inline constexpr int kPreviewQuality = 86;
inline constexpr std::uint32_t kThumbBox = 560;
inline constexpr int kThumbQuality = 82;
inline constexpr std::uint32_t kWorkBox = 768;

// Reads and decodes the photo once, writes "<id>_p.jpg" and "<id>_t.jpg"
// into cache_dir (each to a temporary name, then renamed) and measures it.
// Fails with the loading errors ("abrindo ...", "lendo ...", "RAW sem
// preview embutido", the decoder's), the bare OS error of a cache file, or
// "id de foto inválido" for an id that is not one plain file name.
Result<PhotoAnalysis> analyze(const Photo& photo, const std::filesystem::path& cache_dir);

// The camera facts of the primary image.
ExifInfo exif_info(const exif::Exif& exif);

// DateTimeOriginal (else DateTime) with SubSecTimeOriginal, in milliseconds
// counted as UTC; nothing when the date cannot be read.
std::optional<std::int64_t> captured_at(const exif::Exif& exif);

// Days from 1970-01-01 in the proleptic Gregorian calendar; out-of-range
// months and days continue the count.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "1/250s", "1.3s", "30.0s" from the exposure time in seconds (numerator
// divided by denominator).
std::string shutter_text(double seconds);

// Grey values divided by 255, row by row.
std::vector<float> luma8_to_f32(const image::Image& grey);

// Variances of the Laplacian per cell of the 6 x 6 grid and overall.
struct Sharpness {
  std::array<double, 36> cells{};
  double global = 0;
};
Sharpness laplacian_variances(const std::vector<float>& v, std::uint32_t w, std::uint32_t h);

// The measures of a grey image (sharpness, exposure, hash).
Metrics measure(const image::Image& grey);

// The 9 x 8 difference hash as 16 lower-case hexadecimal digits.
std::string difference_hash(const image::Image& grey);

}  // namespace quorvel::analysis
