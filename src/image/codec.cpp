/*
 * Finds out which image format some bytes hold, hands them to that format's decoder and returns
 * upright pixels; in the other direction it encodes images as TIFF and writes JPEG or TIFF files.
 * Reading a file runs from the path to its bytes, then to the format by signature with the
 * extension as fallback, then to the decoder, and last to the recorded orientation. The helpers in
 * `detail` bound the memory a decoded image may take and shrink it to a requested box.
 */
#include "image/codec.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/text_util.hpp"
#include "exif/exif.hpp"
#include "image/codec_internal.hpp"
#include "image/resample.hpp"
#include "platform/os_error.hpp"

namespace quorvel::image {

namespace detail {

std::optional<Failure> check_decoded_size(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t bytes_per_pixel) {
  // width and height are at most 2^32 each, so the product of the first two
  // fits; the third factor is checked by division.
  const std::uint64_t px = width * height;
  // Dividing the limit avoids a product that could overflow, and gives the same answer: were the
  // limit 10 bytes at 3 per pixel, 10 / 3 = 3, so 3 pixels pass and 4 fail.
  if (bytes_per_pixel != 0 && px > kDecodeLimitBytes / bytes_per_pixel) {
    return Failure("imagem grande demais: " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels excedem o limite de " +
                   std::to_string(kDecodeLimitBytes) + " bytes");
  }
  return std::nullopt;
}

Result<DecodeBudget::Hold> reserve_decoded(std::uint64_t width, std::uint64_t height,
                                           std::uint64_t bytes_per_pixel) {
  // The check must come first: it ensures that the product passed to the budget below is within
  // the limit and has not wrapped.
  if (auto f = check_decoded_size(width, height, bytes_per_pixel)) return std::move(*f);
  return decode_budget().acquire(width * height * bytes_per_pixel);
}

Orientation recorded_orientation(std::span<const std::uint8_t> bytes) {
  const auto ex = exif::read_bytes(bytes);
  // Missing or unreadable EXIF is no error here; the image is simply taken as upright.
  if (!ex) return Orientation::none;
  const auto v = exif::orientation_value(*ex);
  return v ? orientation_from_value(*v) : Orientation::none;
}

Image reduce_for(Image img, const DecodeOptions& options) {
  const std::uint32_t box = options.fit_box;
  // A box of 0 means no limit. Images are never enlarged: 800 x 600 with a box of 1000 comes back
  // as it is.
  if (box == 0 || (img.width <= box && img.height <= box)) return img;
  const Size s = fit_within(img.width, img.height, box, box);
  return reduce_area(img, s.width, s.height);
}

}  // namespace detail

Format format_from_signature(std::span<const std::uint8_t> h) {
  // Lengths are passed explicitly because the TIFF signatures contain a NUL, where a string
  // comparison would stop. Input too short for a signature does not match it.
  const auto starts = [&](const char* sig, std::size_t n, std::size_t at = 0) {
    return h.size() >= at + n && std::memcmp(h.data() + at, sig, n) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return Format::jpeg;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::png;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::tiff;
  // RIFF is a container shared with other kinds of file, such as WAV, so the type at offset 8 must
  // match too.
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return Format::webp;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
  if (starts("BM", 2)) return Format::bmp;
  // The brand follows the 4-byte box size, hence offset 4.
  if (starts("ftypheic", 8, 4) || starts("ftypheix", 8, 4) || starts("ftypmif1", 8, 4) ||
      starts("ftypmsf1", 8, 4) || starts("ftypavif", 8, 4)) {
    return Format::heif;
  }
  return Format::unknown;
}

Format format_from_extension(std::string_view ext) {
  // Takes the extension with or without its dot, as path::extension() includes it.
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  const std::string e = text::ascii_lower(ext);
  if (e == "jpg" || e == "jpeg") return Format::jpeg;
  if (e == "png") return Format::png;
  if (e == "tif" || e == "tiff") return Format::tiff;
  if (e == "webp") return Format::webp;
  return Format::unknown;
}

Format detect_format(std::span<const std::uint8_t> head, std::string_view ext_hint) {
  // The content wins over the name, so a PNG called photo.jpg is decoded as PNG. Sixteen bytes are
  // enough, as the longest test ends at byte 12.
  const Format f = format_from_signature(head.first(std::min<std::size_t>(16, head.size())));
  return f != Format::unknown ? f : format_from_extension(ext_hint);
}

Result<Decoded> decode_as(Format format, std::span<const std::uint8_t> bytes,
                          const DecodeOptions& options) {
  switch (format) {
    case Format::jpeg:
      return detail::decode_jpeg(bytes, options);
    case Format::png:
      return detail::decode_png_data(bytes, options);
    case Format::tiff:
      return detail::decode_tiff(bytes, options);
    case Format::webp:
      return detail::decode_webp(bytes, options);
    case Format::unknown:
      return Failure("formato de imagem não reconhecido");
    // GIF, BMP and HEIF end here: their signatures are known, so the message differs from the one
    // for unrecognised data.
    default:
      return Failure("formato de imagem não suportado");
  }
}

Result<Image> decode_bytes(std::span<const std::uint8_t> bytes, std::string_view ext_hint) {
  auto d = decode_as(detect_format(bytes, ext_hint), bytes);
  if (!d) return d.take_failure();
  // decode_as leaves the pixels as stored and reports the orientation beside them; it is applied
  // here.
  return apply_orientation(std::move(d->image), d->orientation);
}

Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path) {
  const std::string shown = text::utf8_lossy(path.native());
  // A NUL would cut the path short in a system call and open a different file, so it is refused as
  // an invalid argument.
  if (text::has_nul(path.native())) return platform::os_failure(EINVAL).wrapped("abrindo " + shown);
  auto file = platform::open_regular_file(path);
  if (!file) {
    // A folder is reported as a read of it would be: the bare OS error.
    if (file.failure().os_error == EISDIR) return file.take_failure();
    return file.failure().wrapped("abrindo " + shown);
  }
  return file->read_all();
}

Result<Image> decode_file(const std::filesystem::path& path) {
  auto bytes = read_image_file(path);
  if (!bytes) return bytes.take_failure();
  return decode_bytes(*bytes, path.extension().native());
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  auto d = detail::decode_png_data(bytes, {});
  if (!d) return d.take_failure();
  // Unlike decode_bytes, this returns the pixels as decoded and ignores any orientation.
  return std::move(d->image);
}

Result<std::vector<std::uint8_t>> encode_tiff(const Image& src) {
  if (src.empty()) return Failure("imagem vazia");
  const Image rgb = src.channels == 3 ? src : to_rgb(src);
  // Computed in 64 bits, as the product can exceed 32. TIFF offsets have 32 bits, and the 4096
  // bytes held back below leave room for the header, directory and values.
  const std::uint64_t data_len = std::uint64_t(rgb.width) * rgb.height * 3;
  if (data_len > 0xFFFFFFFFull - 4096) return Failure("imagem grande demais para TIFF");
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  // Header, then the pixels as one strip, then the directory and its
  // out-of-line values.
  const std::uint32_t data_off = 8;
  std::uint32_t ifd_off = std::uint32_t(data_off + data_len);
  // The directory must start at an even offset. A 1 x 1 image has 3 bytes of pixels, so they end
  // at 11 and the directory moves to 12; the padding byte after the pixels fills that gap.
  ifd_off += ifd_off & 1;
  out.reserve(std::size_t(ifd_off) + 256);
  out.insert(out.end(), {'I', 'I', 42, 0});
  u32(ifd_off);
  // ifd_off was worked out from width and height, so the buffer must hold exactly data_len bytes
  // or the offsets in the file will be wrong.
  out.insert(out.end(), rgb.pixels.begin(), rgb.pixels.end());
  if (out.size() & 1) out.push_back(0);
  const std::uint16_t entries = 12;
  // Skips the entry count, the 12-byte entries and the link to the next directory. With the
  // directory at 12 this is 12 + 2 + 144 + 4 = 162, so the resolutions lie at 168 and 176.
  const std::uint32_t extra = ifd_off + 2 + entries * 12 + 4;
  const std::uint32_t bps_off = extra, xres_off = extra + 6, yres_off = extra + 14;
  u16(entries);
  // A value of type 3 has 16 bits and sits in the first two bytes of its field; writing it as a
  // little-endian 32-bit number puts it there.
  auto entry = [&](std::uint16_t tg, std::uint16_t type, std::uint32_t count, std::uint32_t v) {
    u16(tg);
    u16(type);
    u32(count);
    u32(v);
  };
  // Entries must stay in ascending tag order, as TIFF requires, and their number must match
  // `entries`, on which the offsets above depend.
  entry(256, 4, 1, rgb.width);
  entry(257, 4, 1, rgb.height);
  // Three 16-bit values take 6 bytes and do not fit the 4-byte field, so the entry holds their
  // offset.
  entry(258, 3, 3, bps_off);
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, 1, data_off);
  entry(277, 3, 1, 3);  // samples per pixel
  entry(278, 4, 1, rgb.height);
  entry(279, 4, 1, std::uint32_t(data_len));
  entry(282, 5, 1, xres_off);
  entry(283, 5, 1, yres_off);
  entry(296, 3, 1, 2);  // inches
  // A zero link marks the last directory. The values after it must follow the order of bps_off,
  // xres_off and yres_off: 6 bytes of sample depths, then two fractions of 72/1.
  u32(0);
  u16(8), u16(8), u16(8);
  u32(72), u32(1), u32(72), u32(1);
  return out;
}

Status write_jpeg(const Image& img, int quality, const std::filesystem::path& path) {
  // Encoding is finished before the path is touched, so a failure in it leaves an existing file as
  // it was.
  auto bytes = encode_jpeg(img, quality);
  if (!bytes) return bytes.take_failure();
  return write_file_atomic(path, *bytes, {platform::Durability::cache});
}

Status write_tiff(const Image& img, const std::filesystem::path& path) {
  auto bytes = encode_tiff(img);
  if (!bytes) return bytes.take_failure();
  return write_file_atomic(path, *bytes, {platform::Durability::cache});
}

}  // namespace quorvel::image
