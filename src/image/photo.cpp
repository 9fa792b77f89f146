/*
 * Picks the file or embedded preview that stands for a photo, decodes it and turns it upright.
 * load_photo reads the EXIF data and hands it to load_photo_image, which goes through
 * open_image_file unless it must take a JPEG out of a RAW file. Both roads end in upright, and a
 * failed read or decode before it goes back to the caller.
 */
#include "image/photo.hpp"

#include "base/text_util.hpp"
#include "platform/os_error.hpp"
#include "raw/preview.hpp"

namespace quorvel::image {

namespace {

std::string shown(const std::filesystem::path& p) {
  return text::utf8_lossy(p.native());
}

LoadedPhoto upright(Decoded d) {
  LoadedPhoto out;
  const bool swap = swaps_axes(d.orientation);
  // The size comes from the stored one, since the image may be reduced: 4000x3000 with rotate_90
  // reports 3000x4000 whatever the decoded pixels measure.
  out.width = swap ? d.stored_height : d.stored_width;
  out.height = swap ? d.stored_width : d.stored_height;
  out.image = apply_orientation(std::move(d.image), d.orientation);
  return out;
}

}  // namespace

Orientation exif_orientation(const std::optional<exif::Exif>& exif) {
  if (!exif) return Orientation::none;
  const auto v = exif::orientation_value(*exif);
  return v ? orientation_from_value(*v) : Orientation::none;
}

Result<LoadedPhoto> open_image_file(const std::filesystem::path& path,
                                    const DecodeOptions& options) {
  auto bytes = read_image_file(path);
  if (!bytes) return bytes.take_failure();
  auto d = decode_as(detect_format(*bytes, path.extension().native()), *bytes, options);
  if (!d) return d.take_failure();
  return upright(std::move(d.value()));
}

Result<LoadedPhoto> load_photo_image(const Photo& photo, const std::optional<exif::Exif>& exif,
                                     const DecodeOptions& options) {
  if (!photo.isRaw) return open_image_file(photo.path, options);
  if (photo.pairPath) return open_image_file(*photo.pairPath, options);
  auto bytes = read_file(photo.path);
  if (!bytes) return bytes.failure().wrapped("lendo " + shown(photo.path));
  const auto range = raw::largest_embedded_jpeg(*bytes);
  if (!range) return Failure("RAW sem preview embutido");
  // A view into bytes, which must stay alive until decode_as returns.
  const std::span<const std::uint8_t> jpeg(bytes->data() + range->offset, range->length);
  auto d = decode_as(Format::jpeg, jpeg, options);
  if (!d) return d.take_failure();
  if (d->orientation == Orientation::none) d->orientation = exif_orientation(exif);
  return upright(std::move(d.value()));
}

Result<Image> load_photo(const Photo& photo) {
  // Matters only for a RAW without a pair; the other roads use the orientation their own file
  // records.
  const auto exif = exif::read_file(photo.path);
  auto r = load_photo_image(photo, exif);
  if (!r) return r.take_failure();
  return std::move(r->image);
}

}  // namespace quorvel::image
