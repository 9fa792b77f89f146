/*
 * Connects photo records and stored image files to the pixel renderer and the automatic settings.
 * Files named by a photo are read and decoded, wrapped as views without copying, and passed on;
 * results come back as an owned image, a file path or settings. A photo that lacks what a step
 * needs, or a file that cannot be read, gives nullopt.
 */
#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/text_util.hpp"
#include "develop/develop.hpp"
#include "image/codec.hpp"
#include "store/ids.hpp"

namespace quorvel::develop {

namespace {

namespace fs = std::filesystem;

// Our own cache files (thumbnail, preview, mask) are decoded as the type
// their extension names; they are stored upright.
std::optional<image::Image> decode_by_extension(const std::string& path) {
  // A NUL inside the path would end it early at the system call, so a different file could be
  // opened.
  if (path.empty() || text::has_nul(path)) return std::nullopt;
  fs::path p(path);
  image::Format format = image::format_from_extension(p.extension().string());
  if (format == image::Format::unknown) return std::nullopt;
  auto bytes = image::read_file(p);
  if (!bytes) return std::nullopt;
  auto decoded = image::decode_as(format, *bytes);
  if (!decoded || decoded->image.empty()) return std::nullopt;
  // A member of an optional is not moved implicitly on return; without the move the pixels would
  // be copied.
  return std::move(decoded->image);
}

}  // namespace

// The view borrows the pixels, so the image must outlive it and keep its buffer unchanged in size.
PixelView view_of(const image::Image& img) {
  return {img.pixels.data(), img.width, img.height, img.channels};
}

image::Image render_edit(const image::Image& src, const Edit& edit, bool cap,
                         std::uint32_t long_edge, const std::optional<MaskImage>& mask) {
  Rgb8 out = render_edit(view_of(src), edit, cap, long_edge, mask ? &*mask : nullptr);
  image::Image img;
  img.width = out.width;
  img.height = out.height;
  img.channels = 3;
  img.pixels = std::move(out.pixels);
  return img;
}

std::optional<MaskImage> load_mask_image(const Photo& photo) {
  if (!photo.mask || !photo.faces) return std::nullopt;
  float face_width = 0;
  for (const Face& f : *photo.faces)
    if (!f.landmarks.empty()) face_width = std::fmaxf(face_width, f.w);
  // Written as a negated test so that NaN is refused too. Widths 0.1 and 0.3 give 0.3; with no
  // usable face the mask file is not even opened.
  if (!(face_width > 0)) return std::nullopt;
  auto img = decode_by_extension(*photo.mask);
  if (!img) return std::nullopt;
  MaskImage m;
  if (img->channels == 3) {  // already RGB: the pixels move over
    m.image.width = img->width;
    m.image.height = img->height;
    m.image.pixels = std::move(img->pixels);
  } else {
    m.image = to_rgb8(view_of(*img));
  }
  m.face_width = face_width;
  return m;
}

// Equal settings give the same name and changed ones almost surely another, so an edit does not
// pick up the thumbnail of earlier settings.
std::string edited_thumb_name(const std::string& photo_id, const Edit& edit) {
  std::string json;
  json.reserve(128);
  edit.to_json_text(json);
  std::string name = photo_id;
  name += "_e";
  name += store::fnv1a64_hex(json).substr(0, 8);
  name += ".jpg";
  return name;
}

std::optional<std::string> edited_thumb(const Photo& photo, const fs::path& cache_dir) {
  if (!photo.edit || edit_is_neutral(*photo.edit) || !photo.thumb) return std::nullopt;
  if (!store::is_album_id(photo.id)) return std::nullopt;  // ids name files only in 16-hex form
  if (text::has_nul(cache_dir.native())) return std::nullopt;
  auto thumb = decode_by_extension(*photo.thumb);
  if (!thumb) return std::nullopt;
  // The mask is read only when some retouch amount would use it.
  const Edit& e = *photo.edit;
  const bool retouch = e.skin > 0 || e.eyeBags > 0 || e.teeth > 0 || e.eyes > 0;
  std::optional<MaskImage> mask = retouch ? load_mask_image(photo) : std::nullopt;
  // With cap false the long edge of 0 is ignored: an uncropped, unrotated 400 by 300 thumbnail
  // stays 400 by 300. Without a mask the other adjustments still apply.
  image::Image out = render_edit(*thumb, *photo.edit, false, 0, mask);
  fs::path path = cache_dir / edited_thumb_name(photo.id, *photo.edit);
  // Written to a temporary name beside it and renamed over it.
  if (!image::write_jpeg(out, kEditedThumbQuality, path)) return std::nullopt;
  return text::utf8_lossy(path.native());
}

Edit auto_settings(const image::Image& preview, const std::vector<Face>& faces) {
  return auto_settings(view_of(preview), faces);
}

std::optional<Edit> auto_edit_one(const Photo& photo) {
  if (!photo.preview) return std::nullopt;
  auto img = decode_by_extension(*photo.preview);
  if (!img) return std::nullopt;
  static const std::vector<Face> kNone;
  return auto_settings(*img, photo.faces ? *photo.faces : kNone);
}

}  // namespace quorvel::develop
