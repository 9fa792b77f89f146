// A photo of an album as the engine sees it: decoded once, turned upright.
// RAW photos come through their paired JPEG or the largest JPEG preview
// embedded in the RAW file; they are never demosaiced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/failure.hpp"
#include "exif/exif.hpp"
#include "image/codec.hpp"
#include "image/image.hpp"
#include "records/records.hpp"

namespace quorvel::image {

// The upright image (possibly reduced by the options) with the size of the
// full upright image.
struct LoadedPhoto {
  Image image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The transform that EXIF data asks for (IFD0 Orientation), none without it.
Orientation exif_orientation(const std::optional<exif::Exif>& exif);

// Decodes one ordinary image file by its content (its extension as the
// fallback) and turns it upright by its own recorded orientation.
// Errors: "abrindo <path>" with the OS error when it cannot be opened; the
// bare OS error when it cannot be read; the decoder's error.
Result<LoadedPhoto> open_image_file(const std::filesystem::path& path,
                                    const DecodeOptions& options = {});

// The three roads: not RAW -> its own file; RAW with a pair -> the pair
// (the pair's own orientation); RAW without a pair -> the largest embedded
// JPEG preview ("lendo <path>" when the file cannot be read, "RAW sem preview
// embutido" when there is none), turned by the preview's own orientation,
// or by `exif`'s (the RAW file's) when the preview records none.
Result<LoadedPhoto> load_photo_image(const Photo& photo, const std::optional<exif::Exif>& exif,
                                     const DecodeOptions& options = {});

// exif::read_file of the photo's path, then load_photo_image at full size.
Result<Image> load_photo(const Photo& photo);

}  // namespace quorvel::image
