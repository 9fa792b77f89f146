// Small generated fixtures for the image, EXIF, RAW and analysis tests:
// EXIF blocks, JPEG / PNG / TIFF / WebP files.
#pragma once

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/codec.hpp"
#include "image/image.hpp"
#include "support/files.hpp"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

// The shared whole-file helpers, under the names these tests use.
using test_support::read_bytes;
using test_support::write_bytes;

// Bitwise CRC-32 in its reflected form: each byte is folded into the low end, then eight shifts
// follow. `0u - (c & 1u)` is all ones when the bit about to leave is set and zero otherwise, so
// the polynomial is applied without a branch. The register starts as all ones and is inverted on
// return, so an empty input gives 0.
inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// An EXIF (TIFF-structured) block with fields of IFD0 and its Exif IFD.
class ExifBuilder {
 public:
  // Selects the directory a field goes to: `tiff` for IFD0, `exif` for the Exif IFD that IFD0
  // points to.
  enum Ctx { tiff, exif };
  // One directory field before serialisation. `type` decides which of the three payload members is
  // read: `text` for 2, `raw` for 7, `values` for the rest. `count` is written as it stands and
  // not checked against the payload, so whoever fills an entry must keep the two in step.
  struct Entry {
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint64_t> values;  // integers, or rational pairs (num, den)
    std::string text;                   // ASCII payload (NULs included)
    Bytes raw;                          // UNDEFINED payload
  };

  // The count is the length of the string as given and no NUL is added, so a test can build text
  // with no terminator or with several. Setting a tag again replaces the earlier entry, here and
  // in the other setters.
  ExifBuilder& ascii(Ctx c, std::uint16_t tag, const std::string& text_with_nuls) {
    Entry e{2, std::uint32_t(text_with_nuls.size()), {}, text_with_nuls, {}};
    at(c)[tag] = e;
    return *this;
  }
  // A text and its terminating NUL.
  ExifBuilder& text(Ctx c, std::uint16_t tag, const std::string& t) {
    return ascii(c, tag, t + std::string(1, '\0'));
  }
  // `type` is the TIFF type code and the count is the number of values. Rationals have their own
  // setter because there two stored integers make up a count of one.
  ExifBuilder& ints(Ctx c, std::uint16_t tag, std::uint16_t type, std::vector<std::uint64_t> v) {
    Entry e{type, std::uint32_t(v.size()), v, {}, {}};
    at(c)[tag] = e;
    return *this;
  }
  ExifBuilder& short_(Ctx c, std::uint16_t tag, std::uint16_t v) { return ints(c, tag, 3, {v}); }
  ExifBuilder& rational(Ctx c, std::uint16_t tag, std::int64_t num, std::int64_t den,
                        bool is_signed = false) {
    // Type 10 is the signed rational and 5 the unsigned one. Both halves are cut to 32 bits, so -1
    // is stored as 0xFFFFFFFF, the two's complement form a signed reader expects.
    Entry e{std::uint16_t(is_signed ? 10 : 5),
            1,
            {std::uint64_t(std::uint32_t(num)), std::uint64_t(std::uint32_t(den))},
            {},
            {}};
    at(c)[tag] = e;
    return *this;
  }
  ExifBuilder& undefined(Ctx c, std::uint16_t tag, Bytes b) {
    Entry e{7, std::uint32_t(b.size()), {}, {}, b};
    at(c)[tag] = e;
    return *this;
  }

  Bytes build(bool big_endian = false) const {
    // The byte order has to be set before anything is written, because put16 and put32 read it
    // from the member.
    be_ = big_endian;
    Bytes out;
    if (be_) {
      out = {'M', 'M', 0, 42};
    } else {
      out = {'I', 'I', 42, 0};
    }
    // The header ends with the offset of IFD0, which follows directly at byte 8.
    put32(out, 8);
    auto ifd0 = tiff_;
    const bool has_exif = !exif_.empty();
    // The Exif pointer (a single LONG) goes in with a dummy value so that its 12 bytes are counted
    // in the sizes below. It is added to a copy of the map, so build() can be called again with
    // either byte order.
    if (has_exif) ifd0[0x8769] = Entry{4, 1, {0}, {}, {}};  // patched below
    const std::size_t ifd0_at = out.size();
    // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte offset to the next
    // directory.
    const std::size_t ifd0_size = 2 + ifd0.size() * 12 + 4;
    std::size_t data_at = ifd0_at + ifd0_size;
    // The Exif IFD comes after IFD0 and the values IFD0 keeps outside its entries. With no IFD0
    // fields but the pointer, IFD0 takes 18 bytes from 8, so `data_at` and `exif_at` are both 26.
    std::size_t exif_at = data_at + payload_size(ifd0);
    // Filling in the pointer now moves nothing: a LONG fits inside its entry and adds nothing to
    // payload_size.
    if (has_exif) ifd0[0x8769].values = {exif_at};
    write_ifd(out, ifd0, data_at);
    if (has_exif) {
      const std::size_t exif_data = exif_at + 2 + exif_.size() * 12 + 4;
      write_ifd(out, exif_, exif_data);
    }
    return out;
  }

 private:
  std::map<std::uint16_t, Entry>& at(Ctx c) { return c == tiff ? tiff_ : exif_; }
  // Bytes per element for a TIFF type code. The default of 1 serves the byte, text and undefined
  // types.
  static std::size_t type_size(std::uint16_t t) {
    switch (t) {
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
        return 4;
      case 5:
      case 10:
      case 12:
        return 8;
      default:
        return 1;
    }
  }
  static std::size_t size_of(const Entry& e) { return type_size(e.type) * e.count; }
  // Space taken by the values that do not fit in their entries. It must use the same limit of 4
  // bytes and the same rounding to even as write_ifd, or the Exif IFD would not start where the
  // pointer says. A 5-byte text counts as 6, a SHORT as 0.
  static std::size_t payload_size(const std::map<std::uint16_t, Entry>& m) {
    std::size_t n = 0;
    for (auto& [t, e] : m) {
      const std::size_t s = size_of(e);
      if (s > 4) n += s + (s & 1);
    }
    return n;
  }
  // Writes the low 16 bits of `v` in the byte order build() chose; put32 does the same for the low
  // 32 bits.
  void put16(Bytes& o, std::uint32_t v) const {
    if (be_) {
      o.push_back(std::uint8_t(v >> 8)), o.push_back(std::uint8_t(v));
    } else {
      o.push_back(std::uint8_t(v)), o.push_back(std::uint8_t(v >> 8));
    }
  }
  void put32(Bytes& o, std::uint64_t v) const {
    if (be_) {
      for (int i = 3; i >= 0; --i) o.push_back(std::uint8_t(v >> (8 * i)));
    } else {
      for (int i = 0; i < 4; ++i) o.push_back(std::uint8_t(v >> (8 * i)));
    }
  }
  // Serialises the value alone, without padding. Text and undefined bytes are copied untouched by
  // the byte order, and a rational is written as two 32-bit halves, numerator first.
  Bytes payload(const Entry& e) const {
    Bytes p;
    if (e.type == 2) {
      p.assign(e.text.begin(), e.text.end());
    } else if (e.type == 7) {
      p = e.raw;
    } else if (e.type == 5 || e.type == 10) {
      for (auto v : e.values) put32(p, v);
    } else {
      for (auto v : e.values) {
        const std::size_t s = type_size(e.type);
        if (s == 1) p.push_back(std::uint8_t(v));
        if (s == 2) put16(p, std::uint32_t(v));
        if (s == 4) put32(p, v);
      }
    }
    return p;
  }
  // Appends one directory and then its outlying values. `data_at` must be the absolute offset at
  // which those values will land, that is `out.size()` on entry plus 2 + 12 * entries + 4, since
  // the offsets are written before the data is. The map yields tags in ascending order, as TIFF
  // requires.
  void write_ifd(Bytes& out, const std::map<std::uint16_t, Entry>& m, std::size_t data_at) const {
    put16(out, std::uint32_t(m.size()));
    Bytes data;
    for (auto& [tag, e] : m) {
      put16(out, tag);
      put16(out, e.type);
      put32(out, e.count);
      Bytes p = payload(e);
      // Values of up to 4 bytes sit in the entry itself, left-justified and filled with zeros: a
      // SHORT 6 becomes 06 00 00 00 in little-endian and 00 06 00 00 in big-endian.
      if (p.size() <= 4) {
        p.resize(4, 0);
        out.insert(out.end(), p.begin(), p.end());
      } else {
        // The offset is taken before the value is appended, so it points at the value's first
        // byte.
        put32(out, data_at + data.size());
        data.insert(data.end(), p.begin(), p.end());
        // TIFF offsets must be even, so an odd-sized value is followed by one filler byte that its
        // count does not include.
        if (data.size() & 1) data.push_back(0);
      }
    }
    // A next-directory offset of zero ends the chain.
    put32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
  }

  std::map<std::uint16_t, Entry> tiff_, exif_;
  // Mutable because build() is const yet has to pass the byte order on to the writers.
  mutable bool be_ = false;
};

// The value is not limited to 1..8, so tests can also store out-of-range orientations such as 262.
inline Bytes exif_with_orientation(std::uint16_t value) {
  return ExifBuilder().short_(ExifBuilder::tiff, 0x0112, value).build();
}

// An image of w x h made of a grid of solid blocks, colours[row][col].
inline image::Image block_image(
    std::uint32_t w, std::uint32_t h,
    const std::vector<std::vector<std::array<std::uint8_t, 3>>>& colours) {
  // `colours` needs at least one row, and each row at least as many columns as the first.
  image::Image img(w, h, 3);
  const std::size_t rows = colours.size(), cols = colours[0].size();
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Scales the pixel position to a block index with integer division: at width 32 with 2
      // columns, x = 15 gives 30 / 32 = 0 and x = 16 gives 1.
      const auto& c = colours[y * rows / h][x * cols / w];
      std::memcpy(img.pixels.data() + (std::size_t(y) * w + x) * 3, c.data(), 3);
    }
  return img;
}

// Sets every sample to `v`, so in a 4-channel image alpha gets the same value as the colours.
inline image::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t v) {
  image::Image img(w, h, ch);
  std::fill(img.pixels.begin(), img.pixels.end(), v);
  return img;
}

// A JPEG with an optional EXIF block in APP1 right after SOI.
inline Bytes jpeg_bytes(const image::Image& img, int quality = 95,
                        const std::optional<Bytes>& exif = std::nullopt) {
  auto enc = image::encode_jpeg(img, quality);
  if (!enc) throw std::runtime_error(enc.failure().message);
  Bytes b = std::move(enc.value());
  if (!exif) return b;
  Bytes app{0xFF, 0xE1};
  // A JPEG segment length counts its own 2 bytes but not the marker. With the 6-byte identifier,
  // that leaves room for at most 65527 bytes of EXIF in the 16-bit field. The 26-byte block from
  // exif_with_orientation gives 34.
  const std::size_t len = 2 + 6 + exif->size();
  app.push_back(std::uint8_t(len >> 8));
  app.push_back(std::uint8_t(len));
  // Only the first 6 bytes are inserted; the array also holds the literal's own terminating NUL.
  const char id[] = "Exif\0\0";
  app.insert(app.end(), id, id + 6);
  app.insert(app.end(), exif->begin(), exif->end());
  // SOI is 2 bytes long, so this puts the segment ahead of whatever the encoder wrote after it.
  b.insert(b.begin() + 2, app.begin(), app.end());
  return b;
}

// libpng hands over the output in pieces. The pointer given to png_set_write_fn comes back through
// png_get_io_ptr and is the vector being filled.
inline void png_write_cb(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A PNG of the given libpng colour type and bit depth from rows of packed
// samples (16-bit samples big-endian), with an optional eXIf chunk.
inline Bytes png_raw(std::uint32_t w, std::uint32_t h, int colour, int depth, const Bytes& samples,
                     const std::optional<Bytes>& exif = std::nullopt,
                     const std::vector<png_color>& palette = {}) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, png_write_cb, nullptr);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (exif) {
    // The libpng setter wants a non-const pointer, hence the copy. The header chunks are written
    // inside this block, while the copy still exists.
    Bytes copy = *exif;
    png_set_eXIf_1(png, info, png_uint_32(copy.size()), copy.data());
    png_write_info(png, info);
  } else {
    png_write_info(png, info);
  }
  // The row size is derived from the buffer, so `samples` must hold exactly `h` rows of equal
  // length and `h` must not be zero. Two RGB pixels at 16 bits take 12 bytes per row.
  const std::size_t rb = samples.size() / h;
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, samples.data() + y * rb);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A valid 8-bit PNG of zero samples of any size, written row by row and
// quickly compressed (large images stay small); `transparent_zero` adds a
// tRNS chunk that makes grey or RGB value 0 transparent.
inline Bytes blank_png(std::uint32_t w, std::uint32_t h, int colour, bool transparent_zero = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, png_write_cb, nullptr);
  // The fastest level is enough because the rows are all zeros and shrink well anyway; leaving out
  // filtering saves more time.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, w, h, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color_16 key{};
  if (transparent_zero) png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  // Samples per pixel for the colour type; anything not named here is taken as RGBA.
  const int samples = colour == PNG_COLOR_TYPE_GRAY         ? 1
                      : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                      : colour == PNG_COLOR_TYPE_RGB        ? 3
                                                            : 4;
  // The same zero row is written `h` times, so memory use grows with the width and not with the
  // area.
  const Bytes row(std::size_t(w) * samples, 0);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline Bytes png_bytes(const image::Image& img, const std::optional<Bytes>& exif = std::nullopt) {
  // Takes images of 1, 3 or 4 channels; any count other than 1 or 3 is treated as RGBA.
  const int colour = img.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : img.channels == 3 ? PNG_COLOR_TYPE_RGB
                                         : PNG_COLOR_TYPE_RGB_ALPHA;
  return png_raw(img.width, img.height, colour, 8, Bytes(img.pixels.begin(), img.pixels.end()),
                 exif);
}

// A still WebP (lossless), in the extended container when it carries EXIF.
inline Bytes webp_bytes(const image::Image& img, const std::optional<Bytes>& exif = std::nullopt) {
  // The encoder allocates the output, which has to be copied before WebPFree releases it. Input
  // must have 3 or 4 channels, with rows packed without gaps.
  std::uint8_t* out = nullptr;
  const std::size_t n = img.channels == 4
                            ? WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width),
                                                     int(img.height), int(img.width * 4), &out)
                            : WebPEncodeLosslessRGB(img.pixels.data(), int(img.width),
                                                    int(img.height), int(img.width * 3), &out);
  Bytes simple(out, out + n);
  WebPFree(out);
  if (!exif) return simple;
  // RIFF sizes are little-endian.
  auto le32 = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  Bytes body{'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  // The VP8X payload is 10 bytes: one of flags, three reserved, and three each for width and
  // height.
  le32(body, 10);
  body.push_back(std::uint8_t(0x08 | (img.channels == 4 ? 0x10 : 0)));  // EXIF (and alpha)
  body.insert(body.end(), {0, 0, 0});
  // The canvas size is stored less one, in 24 bits: a width of 32 is written as 1F 00 00.
  const std::uint32_t cw = img.width - 1, chh = img.height - 1;
  body.insert(body.end(), {std::uint8_t(cw), std::uint8_t(cw >> 8), std::uint8_t(cw >> 16)});
  body.insert(body.end(), {std::uint8_t(chh), std::uint8_t(chh >> 8), std::uint8_t(chh >> 16)});
  // Skips the 12 bytes of the simple file's own RIFF header and `WEBP` tag, which the new
  // container replaces.
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the VP8L chunk
  body.insert(body.end(), {'E', 'X', 'I', 'F'});
  le32(body, std::uint32_t(exif->size()));
  body.insert(body.end(), exif->begin(), exif->end());
  // RIFF chunks are padded to an even length, but the chunk size written above leaves the padding
  // out.
  if (exif->size() & 1) body.push_back(0);
  Bytes file{'R', 'I', 'F', 'F'};
  // The RIFF size covers everything after the size field, starting with the `WEBP` tag, and `body`
  // begins with that tag.
  le32(file, std::uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A TIFF written by libtiff (grey or RGB, 8 bits) with an orientation tag.
inline Bytes tiff_bytes(const image::Image& img, std::uint16_t orientation = 1, bool tiled = false,
                        std::uint16_t compression = COMPRESSION_NONE) {
  // libtiff writes to a named file here, so the image goes through a temporary directory and is
  // read back as bytes.
  const test_support::TempDir dir;
  const std::string name = dir.path("image.tif");
  TIFF* t = TIFFOpen(name.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, int(img.channels));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               img.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // A fourth sample has to be declared, as the RGB photometric accounts for only three. It is
  // marked as alpha not multiplied into the colours.
  if (img.channels == 4) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (tiled) {
    // One 16 x 16 tile at the top left holds the whole (small) image.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // Tiles are stored at full size, so the part beyond the image stays zero. Pixels past column
    // or row 16 are not copied.
    std::vector<std::uint8_t> tile(16 * 16 * img.channels, 0);
    for (std::uint32_t y = 0; y < img.height && y < 16; ++y)
      std::memcpy(tile.data() + y * 16 * img.channels, img.row(y),
                  std::min<std::size_t>(img.row_bytes(), 16 * img.channels));
    TIFFWriteEncodedTile(t, 0, tile.data(), tmsize_t(tile.size()));
  } else {
    // The whole image is one strip, filled from the top row down.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.height);
    for (std::uint32_t y = 0; y < img.height; ++y)
      TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.row(y)), y, 0);
  }
  // Closing writes out the directory, so the file must not be read before this.
  TIFFClose(t);
  return read_bytes(name);
}

// The colour of pixel (x, y).
inline std::array<int, 3> pixel(const image::Image& img, std::uint32_t x, std::uint32_t y) {
  // No bounds check: `x` and `y` must lie inside the image.
  const std::uint8_t* p = img.pixels.data() + (std::size_t(y) * img.width + x) * img.channels;
  // Grey is repeated in three channels so callers can compare against RGB colours; alpha is left
  // out of the result.
  if (img.channels == 1) return {p[0], p[0], p[0]};
  return {p[0], p[1], p[2]};
}

// Compares channel by channel with an inclusive limit: a difference of 12 passes and 13 does not.
// The slack absorbs JPEG loss.
inline bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

}  // namespace quorvel::testing

namespace quorvel::testing {

// Inserts APP15 segments after SOI so that the stream is exactly `total`
// bytes long (at least 4 more than it was).
inline Bytes pad_jpeg(Bytes jpeg, std::size_t total) {
  // 4 bytes is the smallest possible segment, a marker and its length with no payload, so a
  // smaller gap cannot be filled.
  if (total < jpeg.size() + 4) throw std::runtime_error("pad_jpeg: too short");
  std::size_t extra = total - jpeg.size();
  Bytes pad;
  while (extra > 0) {
    // 65537 is the 2-byte marker plus the largest length, 65535. If 65539 bytes are needed, a full
    // segment would leave 2, so it is cut to 65533 and the last segment gets 6.
    std::size_t seg = std::min<std::size_t>(extra, 65537);
    // Never leave a remainder too small for a segment of its own.
    if (extra - seg > 0 && extra - seg < 4) seg -= 4;
    const std::size_t len = seg - 2;
    pad.insert(pad.end(), {0xFF, 0xEF, std::uint8_t(len >> 8), std::uint8_t(len)});
    pad.insert(pad.end(), seg - 4, 0x00);
    extra -= seg;
  }
  // The padding goes directly after SOI, so an EXIF segment already in the file ends up behind it.
  jpeg.insert(jpeg.begin() + 2, pad.begin(), pad.end());
  return jpeg;
}

}  // namespace quorvel::testing
