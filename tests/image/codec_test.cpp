/*
 * Runs the image codecs on files made in memory and on disk, and checks the format chosen, the
 * decoded samples, the size limit and the error texts. Most inputs come from the fixtures; the
 * helpers here add what those do not provide, such as headers that claim huge sizes, JPEGs with a
 * chosen number of scans, and grey or CMYK JPEGs. Lossless formats are compared sample by sample,
 * JPEGs within a tolerance. The file tests repeat the path through real files, where the
 * extension, the kind of file and the replacement of a target also matter.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <csetjmp>

#include "image/codec.hpp"
#include "image/fixtures.hpp"

namespace quorvel::image {
namespace {

using test_support::TempDir;
using testing::Bytes;

// Repeatable noise: the fixed seed gives the same image on every run, and the unsigned arithmetic
// wraps by definition. The top byte is used because the low bits of such a generator repeat after
// short cycles. With four channels the alpha varies too.
Image noise(std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint32_t seed = 7) {
  Image img(w, h, ch);
  for (auto& p : img.pixels) p = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  return img;
}

// A known signature beats a contradicting extension. The extension counts only when the bytes
// match nothing; its case is ignored and a leading dot is allowed. A name such as cr2 then gives
// unknown, as does empty input.
TEST(Format, SignatureFirstThenExtension) {
  struct Case {
    Bytes head;
    const char* ext;
    Format expected;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, "png", Format::jpeg},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "jpg", Format::png},
      {{'I', 'I', 42, 0}, "", Format::tiff},
      {{'M', 'M', 0, 42}, "webp", Format::tiff},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, "", Format::webp},
      {{'G', 'I', 'F', '8', '9', 'a'}, "jpg", Format::gif},
      {{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "", Format::heif},
      {{1, 2, 3, 4}, "JPEG", Format::jpeg},
      {{1, 2, 3, 4}, ".Tif", Format::tiff},
      {{1, 2, 3, 4}, "tiff", Format::tiff},
      {{1, 2, 3, 4}, "WebP", Format::webp},
      {{1, 2, 3, 4}, "png", Format::png},
      {{1, 2, 3, 4}, "cr2", Format::unknown},
      {{}, "", Format::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_format(c.head, c.ext), c.expected) << c.ext;
}

TEST(Codecs, LosslessFormatsDecodeToTheirExactSamples) {
  const Image rgb = noise(13, 7, 3), rgba = noise(5, 9, 4), grey = noise(11, 3, 1);
  // libtiff's RGBA interface hands out premultiplied colours (here for a
  // tiled file); opaque pixels come back as stored.
  Image opaque = rgba;
  // Alpha is every fourth byte, starting at index 3.
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  struct Case {
    const char* name;
    Bytes bytes;
    const Image& expected;
  };
  // Each case refers to an image declared above instead of copying it, so those images must
  // outlive the table. Equality covers the channel count too: grey must come back with one
  // channel, not widened to RGB.
  const Case cases[] = {
      {"png rgb", testing::png_bytes(rgb), rgb},
      {"png rgba", testing::png_bytes(rgba), rgba},
      {"png grey", testing::png_bytes(grey), grey},
      {"tiff rgb", testing::tiff_bytes(rgb), rgb},
      {"tiff grey", testing::tiff_bytes(grey), grey},
      {"tiff rgba", testing::tiff_bytes(rgba), rgba},
      {"tiled tiff rgba", testing::tiff_bytes(opaque, 1, true), opaque},
      {"tiled tiff grey", testing::tiff_bytes(grey, 1, true), grey},
      {"lzw tiff rgb", testing::tiff_bytes(rgb, 1, false, COMPRESSION_LZW), rgb},
      {"our tiff", encode_tiff(rgb).value(), rgb},
      {"webp rgb", testing::webp_bytes(rgb), rgb},
      {"webp rgba", testing::webp_bytes(rgba), rgba},
  };
  for (const Case& c : cases) {
    auto d = decode_bytes(c.bytes);
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.failure().chain_text();
    EXPECT_EQ(d.value(), c.expected) << c.name;
  }
}

TEST(Codecs, PngLayoutsAreExpandedTo8BitGreyRgbOrRgba) {
  // 16-bit grey: the high byte is kept.
  auto g16 = decode_png(testing::png_raw(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}));
  ASSERT_TRUE(g16.ok()) << g16.failure().message;
  EXPECT_EQ(g16->channels, 1);
  // PNG stores 16-bit samples with the high byte first, so 0x12 0x34 becomes 0x12 and 0xAB 0xCD
  // becomes 0xAB.
  EXPECT_EQ(g16->pixels, (std::vector<std::uint8_t>{0x12, 0xAB}));
  // Grey with alpha becomes RGBA.
  auto ga = decode_png(testing::png_raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 128}));
  ASSERT_TRUE(ga.ok());
  EXPECT_EQ(ga->pixels, (std::vector<std::uint8_t>{90, 90, 90, 128}));
  // A palette is looked up.
  auto pal = decode_png(testing::png_raw(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, std::nullopt,
                                         {{10, 20, 30}, {40, 50, 60}}));
  ASSERT_TRUE(pal.ok());
  // The indices are 1 then 0, so the second palette entry comes out first.
  EXPECT_EQ(pal->pixels, (std::vector<std::uint8_t>{40, 50, 60, 10, 20, 30}));
  // 1-bit grey is scaled to 0 / 255.
  auto bits = decode_png(testing::png_raw(8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}));
  ASSERT_TRUE(bits.ok());
  // The leftmost pixel is the highest bit, so 10100000 gives white, black, white and then five
  // black pixels.
  EXPECT_EQ(bits->pixels, (std::vector<std::uint8_t>{255, 0, 255, 0, 0, 0, 0, 0}));
}

TEST(Codecs, JpegRoundTripKeepsSizeAndColours) {
  // Both points tested below lie well inside their colour blocks, because JPEG blurs colours
  // across block edges.
  const Image img = testing::block_image(
      64, 32, {{{200, 30, 30}, {30, 200, 30}}, {{30, 30, 200}, {220, 220, 220}}});
  auto enc = encode_jpeg(img, 92);
  ASSERT_TRUE(enc.ok());
  auto dec = decode_bytes(*enc);
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(dec->width, 64u);
  EXPECT_EQ(dec->height, 32u);
  EXPECT_TRUE(testing::near(testing::pixel(*dec, 8, 4), {200, 30, 30}));
  EXPECT_TRUE(testing::near(testing::pixel(*dec, 56, 28), {220, 220, 220}));
  // A grey image is written as RGB and comes back with equal channels.
  auto grey = decode_bytes(encode_jpeg(testing::solid(16, 16, 1, 77), 90).value());
  ASSERT_TRUE(grey.ok());
  EXPECT_TRUE(testing::near(testing::pixel(*grey, 3, 3), {77, 77, 77}, 2));
  // Quality changes the size.
  const Image n = noise(64, 64, 3);
  // Noise compresses badly, which makes the effect of the quality setting on the size plain.
  EXPECT_LT(encode_jpeg(n, 20)->size(), encode_jpeg(n, 95)->size());
}

TEST(Codecs, ReducedDecodingFitsTheBoxAndKeepsTheStoredSize) {
  // 8200 is just over four times the box, so a plain reduction by 4 would leave 2050 pixels, still
  // too wide. The result must be exactly 2048 wide, and 64 x 2048 / 8200 = 15.98 gives a height of
  // 16. Columns 100 and 1900 fall on either side of the colour change at 1024.
  const Image img = testing::block_image(8200, 64, {{{250, 10, 10}, {10, 10, 250}}});
  const Bytes jpg = testing::jpeg_bytes(img, 90);
  for (const Bytes& bytes : {jpg, testing::png_bytes(img)}) {
    DecodeOptions o;
    o.fit_box = 2048;
    auto d = decode_as(detect_format(bytes, ""), bytes, o);
    ASSERT_TRUE(d.ok()) << d.failure().message;
    EXPECT_EQ(d->stored_width, 8200u);
    EXPECT_EQ(d->stored_height, 64u);
    EXPECT_EQ(d->image.width, 2048u);
    EXPECT_EQ(d->image.height, 16u);
    EXPECT_TRUE(testing::near(testing::pixel(d->image, 100, 8), {250, 10, 10}));
    EXPECT_TRUE(testing::near(testing::pixel(d->image, 1900, 8), {10, 10, 250}));
  }
  // A smaller image is not touched by the box.
  DecodeOptions o;
  o.fit_box = 2048;
  auto small = decode_as(Format::jpeg, testing::jpeg_bytes(testing::solid(300, 200, 3, 9)), o);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->image.width, 300u);
}

// Sets the SOF dimensions of a JPEG.
Bytes with_jpeg_size(Bytes b, std::uint16_t w, std::uint16_t h) {
  // Starts after the two bytes of the start marker and steps from segment to segment. The bound
  // keeps the reads and writes up to i + 8 inside the buffer; if no frame header is found, the
  // bytes come back unchanged.
  for (std::size_t i = 2; i + 9 < b.size();) {
    const std::uint8_t m = b[i + 1];
    const std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
    // 0xC0 is a baseline frame and 0xC2 a progressive one. After the marker and length comes one
    // byte of precision, then height before width, each with its high byte first.
    if (m == 0xC0 || m == 0xC2) {
      b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
      b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
      return b;
    }
    // The length includes its own two bytes but not the two of the marker.
    i += 2 + len;
  }
  return b;
}

// A PNG of only its signature and IHDR chunk.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t depth = 8,
                      std::uint8_t colour = PNG_COLOR_TYPE_RGB) {
  // The 13 is the length of the IHDR data: two 4-byte sizes plus the five single bytes added
  // below.
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
  b.insert(b.end(), {depth, colour, 0, 0, 0});
  // The checksum covers the chunk type and its data but not the length field: 4 + 13 = 17 bytes
  // from offset 12. It has to be right, or the header could be refused as damaged before its size
  // is looked at.
  const std::uint32_t crc = testing::crc32(b.data() + 12, 17);
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(crc >> (8 * i)));
  // The header takes 33 bytes; the zeros after it form no valid chunk, so decoding fails once the
  // size has been accepted.
  b.resize(100, 0);
  return b;
}

// 40000 x 40000 x 3 is 4800000000 bytes. In 32 bits that would wrap to 505032704, below the limit
// of 536870912, so the product has to be formed in a wider type. None of these inputs holds data
// for the size it claims, so the refusal can come from the header alone.
TEST(Codecs, RefuseImagesAboveTheLimitFromTheirHeaders) {
  const Bytes tiny_jpeg = testing::jpeg_bytes(testing::solid(8, 8, 3, 100));
  Bytes big_tiff = encode_tiff(testing::solid(2, 2, 3, 1)).value();
  // Patch the width and height entries (the first two of the directory).
  const std::uint32_t ifd = big_tiff[4] | big_tiff[5] << 8 | big_tiff[6] << 16 | big_tiff[7] << 24;
  for (int e = 0; e < 2; ++e) {
    const std::uint32_t v = 40000;
    // A TIFF directory starts with a 2-byte entry count, followed by 12-byte entries whose value
    // sits at offset 8. The low byte is written first, matching the order in which the directory
    // offset was read.
    for (int i = 0; i < 4; ++i) big_tiff[ifd + 2 + 12 * e + 8 + i] = std::uint8_t(v >> (8 * i));
  }
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"png", png_header_only(40000, 40000)},
      {"jpeg", with_jpeg_size(tiny_jpeg, 60000, 60000)},
      {"tiff", big_tiff},
  };
  for (const auto& c : cases) {
    auto d = decode_bytes(c.bytes);
    ASSERT_FALSE(d.ok()) << c.name;
    EXPECT_EQ(d.failure().message.rfind("imagem grande demais: ", 0), 0u)
        << c.name << ": " << d.failure().message;
  }
  EXPECT_EQ(decode_bytes(png_header_only(40000, 40000)).failure().message,
            "imagem grande demais: 40000 x 40000 pixels excedem o limite de 536870912 bytes");
  // Just under the limit the header is accepted (the data then fails).
  auto under = decode_bytes(png_header_only(16384, 10922));
  // 16384 x 10922 x 3 = 536838144, which is 32768 bytes below the limit.
  ASSERT_FALSE(under.ok());
  EXPECT_EQ(under.failure().message.rfind("PNG inválido", 0), 0u) << under.failure().message;
}

TEST(Codecs, TheLimitCountsTheLayoutThatIsDecoded) {
  // Grey with alpha, and grey with a transparent value, are stored at 2 and
  // 1 bytes a pixel but decode to RGBA: 16384 x 8193 x 4 bytes exceed 512 MiB.
  const std::string too_large =
      "imagem grande demais: 16384 x 8193 pixels excedem o limite de 536870912 bytes";
  // The exact product is 536936448 bytes. Counted at the stored 2 bytes a pixel, the first image
  // would come to 268468224 and pass.
  for (const auto& [name, png] :
       {std::pair{"grey and alpha", testing::blank_png(16384, 8193, PNG_COLOR_TYPE_GRAY_ALPHA)},
        std::pair{"grey with tRNS", testing::blank_png(16384, 8193, PNG_COLOR_TYPE_GRAY, true)}}) {
    auto d = decode_bytes(png);
    ASSERT_FALSE(d.ok()) << name;
    EXPECT_EQ(d.failure().message, too_large) << name;
  }
  // 16-bit samples are narrowed to 8 bits row by row: a 16-bit RGB image of
  // exactly 512 MiB at 3 bytes a pixel passes the check (its missing data
  // then fails), one row more does not.
  EXPECT_EQ(decode_bytes(png_header_only(16384, 10922, 16)).failure().message.rfind("PNG inválido", 0),
            0u);
  // At 3 bytes a pixel, 10923 rows need 536887296 bytes, just over the limit. Counted at the
  // stored 6 bytes a pixel, the image of 10922 rows would have been refused as well.
  EXPECT_EQ(decode_bytes(png_header_only(16384, 10923, 16)).failure().message.rfind("imagem grande", 0),
            0u);
}

struct JpegWriteError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// A valid progressive 64 x 64 JPEG of exactly `count` scans (at most 1135):
// one DC scan, then every AC coefficient of every component on its own,
// first at a coarse bit and then refined bit by bit. Far more scans than any
// camera or editor writes.
Bytes progressive_jpeg(int count) {
  jpeg_compress_struct c;
  JpegWriteError err;
  // The error manager must be set before this call, because creation can already report errors.
  // With the standard handlers a fatal libjpeg error ends the whole test process.
  c.err = jpeg_std_error(&err.mgr);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer, libjpeg allocates the buffer itself and the caller has to free
  // it.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 64;
  c.image_height = 64;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // This call clears any scan script, so the script is assigned only after it.
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int comp = 0; comp < 3; ++comp)
    for (int k = 1; k < 64; ++k) {
      // Each coefficient is sent first without its five lowest bits, then five more scans add one
      // bit each, down to bit 0. That makes 1 + 3 x 63 x 6 = 1135 scans.
      scans.push_back({1, {comp, 0, 0, 0}, k, k, 0, 5});
      for (int a = 5; a >= 1; --a) scans.push_back({1, {comp, 0, 0, 0}, k, k, a, a - 1});
    }
  if (count > int(scans.size())) throw std::logic_error("too many scans asked for");
  // Cutting the list at any point leaves a valid script, since the DC scan comes first and each
  // refinement follows the scan it refines. The vector must not change afterwards: the compressor
  // keeps a pointer to its data.
  scans.resize(std::size_t(count));
  c.scan_info = scans.data();
  c.num_scans = count;
  jpeg_start_compress(&c, TRUE);
  std::uint8_t row[64 * 3];
  for (int i = 0; i < 64 * 3; ++i) row[i] = std::uint8_t(i * 10);
  while (c.next_scanline < 64) {
    JSAMPROW r[1] = {row};
    jpeg_write_scanlines(&c, r, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer and size are final only after the compressor has finished, because the buffer may
  // be replaced as it grows.
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// A JPEG of one solid colour written by libjpeg in the given colour space.
Bytes libjpeg_solid(J_COLOR_SPACE space, int components, std::vector<std::uint8_t> sample) {
  // `sample` must hold exactly `components` values: the row repeats it 16 times, and libjpeg reads
  // 16 x `components` bytes from it.
  jpeg_compress_struct c;
  JpegWriteError err;
  c.err = jpeg_std_error(&err.mgr);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on the input colour space, so it has to be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), sample.begin(), sample.end());
  while (c.next_scanline < 8) {
    JSAMPROW r[1] = {row.data()};
    jpeg_write_scanlines(&c, r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

TEST(Codecs, GreyAndCmykJpegs) {
  auto grey = decode_bytes(libjpeg_solid(JCS_GRAYSCALE, 1, {90}));
  ASSERT_TRUE(grey.ok()) << grey.failure().message;
  EXPECT_EQ(grey->channels, 1);
  EXPECT_NEAR(grey->pixels[5], 90, 2);
  // libjpeg marks CMYK with an Adobe segment, whose samples are inverted
  // (255: no ink): full cyan-free, full magenta, yellow-free, no black.
  auto cmyk = decode_bytes(libjpeg_solid(JCS_CMYK, 4, {255, 0, 255, 255}));
  ASSERT_TRUE(cmyk.ok()) << cmyk.failure().message;
  EXPECT_EQ(cmyk->channels, 3);
  // Each colour is its ink sample times the black sample over 255, so {255, 0, 255} with black 255
  // comes through unchanged.
  EXPECT_TRUE(testing::near(testing::pixel(*cmyk, 4, 4), {255, 0, 255}, 4));
  // Reduced while decoding, too.
  DecodeOptions o;
  o.fit_box = 8;
  auto small = decode_as(Format::jpeg, libjpeg_solid(JCS_CMYK, 4, {255, 255, 0, 128}), o);
  // The 16 x 8 image fits the box at 8 x 4. A black sample of 128 halves the colours: 255 x 128 /
  // 255 = 128, while the yellow sample of 0 keeps blue at 0.
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->image.width, 8u);
  EXPECT_EQ(small->image.height, 4u);
  EXPECT_TRUE(testing::near(testing::pixel(small->image, 2, 2), {128, 128, 0}, 4));
}

// Pins the boundary on both sides: 100 scans decode and 101 do not. The files are valid, so the
// count alone causes the refusal.
TEST(Codecs, ProgressiveJpegsOfMoreThanAHundredScansAreRefused) {
  const struct {
    int scans;
    bool decodes;
  } cases[] = {{10, true}, {100, true}, {101, false}, {1000, false}};
  for (const auto& c : cases) {
    auto d = decode_bytes(progressive_jpeg(c.scans));
    EXPECT_EQ(d.ok(), c.decodes) << c.scans << " scans";
    if (d.ok()) {
      EXPECT_EQ(d->width, 64u);
    } else {
      EXPECT_EQ(d.failure().message, "JPEG inválido: mais de 100 varreduras") << c.scans;
    }
  }
}

TEST(Codecs, BrokenJpegsFailWithTheDecodersText) {
  Bytes good = testing::jpeg_bytes(noise(64, 64, 3));
  // The headers are intact and only image data is missing. libjpeg by itself merely warns here and
  // fills in the rest, so the decoder has to turn that into a failure.
  Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  auto t = decode_bytes(cut);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.failure().message, "JPEG inválido: o arquivo termina antes da imagem");

  const Bytes garbage{0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02};
  auto g = decode_bytes(garbage);
  ASSERT_FALSE(g.ok());
  // Only the prefix is compared, because the rest is the decoder library's own wording.
  EXPECT_EQ(g.failure().message.rfind("JPEG inválido: ", 0), 0u);
}

// A PNG named .jpg decodes by its content. Bytes without a signature follow the extension, so
// noise.png fails inside the PNG decoder while noise.xyz is not recognised at all. A GIF is
// recognised but has no decoder, which gives a different message.
TEST(Files, FormatByContentWithTheExtensionAsFallback) {
  TempDir dir;
  const Image img = noise(6, 4, 3);
  testing::write_bytes(dir / "png-data.jpg", testing::png_bytes(img));
  testing::write_bytes(dir / "noise.png", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::write_bytes(dir / "noise.xyz", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::write_bytes(dir / "anim.jpg", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
  auto png = decode_file(dir / "png-data.jpg");
  ASSERT_TRUE(png.ok()) << png.failure().chain_text();
  EXPECT_EQ(png.value(), img);
  EXPECT_EQ(decode_file(dir / "noise.png").failure().message, "PNG inválido: assinatura ausente");
  EXPECT_EQ(decode_file(dir / "noise.xyz").failure().message, "formato de imagem não reconhecido");
  EXPECT_EQ(decode_file(dir / "anim.jpg").failure().message, "formato de imagem não suportado");
}

TEST(Files, OpenAndReadFailuresCarryTheOsText) {
  TempDir dir;
  auto missing = decode_file(dir / "missing.jpg");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().chain_text(), "abrindo " + (dir / "missing.jpg").string() +
                                                ": No such file or directory (os error 2)");
  // A folder opens but cannot be read: the bare OS error.
  std::filesystem::create_directory(dir / "folder.jpg");
  auto folder = decode_file(dir / "folder.jpg");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.failure().chain_text(), "Is a directory (os error 21)");
  // A named pipe never makes a reader wait for a writer: it is not read.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a regression here would
  // hang the test rather than fail it.
  auto pipe = decode_file(dir / "pipe.jpg");
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.failure().chain_text(),
            "abrindo " + (dir / "pipe.jpg").string() + ": não é um arquivo comum");
}

TEST(Files, WritesReplaceTheTargetThroughATemporaryName) {
  TempDir dir;
  const auto target = dir / "x_p.jpg";
  testing::write_bytes(target, Bytes{1, 2, 3});
  ASSERT_TRUE(write_jpeg(testing::solid(30, 20, 3, 128), 86, target).ok());
  auto back = decode_file(target);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->width, 30u);
  ASSERT_TRUE(write_tiff(testing::solid(3, 2, 1, 9), dir / "x.tif").ok());
  // The image was written with one channel but comes back with three equal ones, because the TIFF
  // writer stores RGB.
  EXPECT_EQ(decode_file(dir / "x.tif").value(), testing::solid(3, 2, 3, 9));
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  // Exactly the two targets remain; the `.tmp` check above also names the culprit if a temporary
  // file stays behind.
  EXPECT_EQ(files, 2u);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The finished file must have the permissions of an ordinary new file, for example 0644 under a
  // mask of 022, and not the tighter ones a temporary file often gets.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A missing folder: the bare OS error, nothing left behind.
  auto st2 = write_jpeg(testing::solid(4, 4, 3, 1), 82, dir / "gone" / "x_t.jpg");
  ASSERT_FALSE(st2.ok());
  EXPECT_EQ(st2.failure().chain_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvel::image
