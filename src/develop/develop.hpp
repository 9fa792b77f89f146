// The develop services on decoded images and photo records: rendering,
// retouch masks, edited thumbnails and automatic settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "develop/auto.hpp"
#include "develop/render.hpp"
#include "image/image.hpp"
#include "records/records.hpp"

namespace quorvel::develop {

// The pixels of a decoded image, without copying.
PixelView view_of(const image::Image& img);

// render_edit of a decoded image into a 3-channel image.
image::Image render_edit(const image::Image& src, const Edit& edit, bool cap,
                         std::uint32_t long_edge, const std::optional<MaskImage>& mask);

// The photo's retouch mask: its `mask` file decoded as the type its
// extension names, with the width of the widest face that has landmarks.
// None without a path, a readable image, or such a face wider than 0.
std::optional<MaskImage> load_mask_image(const Photo& photo);

// Quality of the edited-thumbnail JPEG.
inline constexpr int kEditedThumbQuality = 84;

// "{id}_e{8 hex}.jpg": the first 8 hexadecimal digits of the FNV-1a hash of
// the settings' compact JSON text.
std::string edited_thumb_name(const std::string& photo_id, const Edit& edit);

// Renders the photo's settings onto its thumbnail (with its retouch mask when
// it has one) and writes the JPEG into `cache_dir`, which must exist; answers
// the file's path. None when there are no settings or they are neutral, there
// is no thumbnail or it cannot be decoded, the photo id is not 16 lower-case
// hexadecimal digits, or the file cannot be written. Nothing else is touched.
std::optional<std::string> edited_thumb(const Photo& photo, const std::filesystem::path& cache_dir);

// auto_settings of a decoded image.
Edit auto_settings(const image::Image& preview, const std::vector<Face>& faces);

// Automatic settings from the photo's stored preview and its faces (none
// when absent); none when there is no preview or it cannot be decoded.
std::optional<Edit> auto_edit_one(const Photo& photo);

}  // namespace quorvel::develop
