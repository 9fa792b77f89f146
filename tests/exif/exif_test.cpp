/*
 * Checks that EXIF fields are read with the right types from a bare TIFF block and from the image
 * containers that can carry one, and that damaged or foreign input gives fewer fields or none.
 * Most inputs are built in memory: ExifBuilder makes the block, and the box helpers wrap it into a
 * small HEIF. A block goes through parse_tiff, a whole file through read_bytes or read_file, and
 * the result is then examined field by field or through field_text and orientation_value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exif/exif.hpp"
#include "image/fixtures.hpp"
#include "support/files.hpp"

namespace quorvel::exif {
namespace {

using test_support::TempDir;
using testing::Bytes;
using testing::ExifBuilder;

// Appends the highest byte first, with shifts of 24, 16, 8 and 0, so 6 becomes 0, 0, 0, 6. The
// lengths and offsets in HEIF boxes are big-endian whatever the byte order of the TIFF block
// inside.
void be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The size field counts its own four bytes and the four of the type, hence the 8: a body of 12
// bytes gives a box of size 20. The type must have at least four characters, as exactly four are
// copied.
Bytes box(const char* type, const Bytes& body) {
  Bytes b;
  be32(b, std::uint32_t(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A minimal HEIF: ftyp, meta (iinf with one Exif item, iloc), mdat.
Bytes heif_with(const Bytes& tiff, const char* brand = "mif1") {
  // The major brand is always heic, followed by a zero minor version; the brand argument becomes
  // the one compatible brand. That is what lets a test change the brand and nothing else.
  Bytes ftyp_body{'h', 'e', 'i', 'c', 0, 0, 0, 0};
  ftyp_body.insert(ftyp_body.end(), brand, brand + 4);
  const Bytes ftyp = box("ftyp", ftyp_body);
  // Version 2 of the entry: item id 1, no protection, the item type Exif and an empty name. The id
  // has to match the one in iloc below.
  Bytes infe_body{2, 0, 0, 0, 0, 1, 0, 0, 'E', 'x', 'i', 'f', 0};
  // Four bytes of version and flags, then an entry count of 1.
  Bytes iinf_body{0, 0, 0, 0, 0, 1};
  const Bytes infe = box("infe", infe_body);
  iinf_body.insert(iinf_body.end(), infe.begin(), infe.end());
  const Bytes iinf = box("iinf", iinf_body);
  Bytes item;
  // An Exif item starts with the distance from the end of this number to the TIFF header, here the
  // six bytes of the prefix.
  be32(item, 6);
  const char prefix[] = "Exif\0\0";
  // The array has seven bytes with the literal's own terminator; just the first six belong to the
  // prefix.
  item.insert(item.end(), prefix, prefix + 6);
  item.insert(item.end(), tiff.begin(), tiff.end());
  // iloc's size is fixed, so the mdat offset is known before it is written.
  const std::size_t iloc_size = 8 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4;
  // The header, the version and flags, then both inner boxes. With iinf at 35 bytes and iloc at 30
  // this is 77, so after an ftyp of 20 and the mdat header of 8 the item starts at 105. Any field
  // added to a box above must be counted here too, or iloc points beside the item.
  const std::size_t meta_size = 8 + 4 + iinf.size() + iloc_size;
  const std::size_t item_at = ftyp.size() + meta_size + 8;
  // 0x44 makes offsets and lengths four bytes wide and the zero after it leaves out a base offset.
  // Then come one item, id 1, data in this file, and one extent, whose offset and length the next
  // two calls append.
  Bytes iloc_body{0, 0, 0, 0, 0x44, 0x00, 0, 1, 0, 1, 0, 0, 0, 1};
  be32(iloc_body, std::uint32_t(item_at));
  be32(iloc_body, std::uint32_t(item.size()));
  const Bytes iloc = box("iloc", iloc_body);
  Bytes meta_body{0, 0, 0, 0};
  meta_body.insert(meta_body.end(), iinf.begin(), iinf.end());
  meta_body.insert(meta_body.end(), iloc.begin(), iloc.end());
  Bytes out = ftyp;
  const Bytes meta = box("meta", meta_body);
  out.insert(out.end(), meta.begin(), meta.end());
  const Bytes mdat = box("mdat", item);
  out.insert(out.end(), mdat.begin(), mdat.end());
  return out;
}

// Eight fields over two directories, chosen so that text, integers, signed and unsigned rationals,
// several strings in one field and raw bytes all occur. Other tests rely on the make, on
// orientation 6 and on the count of eight.
Bytes sample_block(bool big_endian = false) {
  return ExifBuilder()
      .text(ExifBuilder::tiff, tag::make, "ACME")
      .text(ExifBuilder::tiff, tag::model, "ACME Z9 with a long model name")
      .short_(ExifBuilder::tiff, tag::orientation, 6)
      .ints(ExifBuilder::exif, tag::iso, 4, {64000})
      .rational(ExifBuilder::exif, tag::exposure_time, 1, 250)
      .rational(ExifBuilder::exif, 0x9204, -2, 3, true)
      .ascii(ExifBuilder::exif, tag::lens_model, std::string("ONE\0TWO\0", 8))
      .undefined(ExifBuilder::exif, 0x9000, {'0', '2', '3', '2'})
      .build(big_endian);
}

TEST(Exif, ParsesTypedValuesInBothByteOrders) {
  // The same values must come out of both orders, so a missed byte swap shows up: an orientation
  // of 6 would read as 1536.
  for (bool be : {false, true}) {
    auto ex = parse_tiff(sample_block(be));
    ASSERT_TRUE(ex) << be;
    const Field* make = ex->find(tag::make, Context::tiff);
    ASSERT_TRUE(make);
    EXPECT_EQ(make->type, Type::ascii);
    EXPECT_EQ(make->strings, (std::vector<std::string>{"ACME"}));
    EXPECT_EQ(ex->find(tag::model, Context::tiff)->strings.front(),
              "ACME Z9 with a long model name");
    EXPECT_EQ(ex->find(tag::orientation, Context::tiff)->ints, (std::vector<std::int64_t>{6}));
    EXPECT_EQ(ex->find(tag::iso, Context::exif)->ints, (std::vector<std::int64_t>{64000}));
    EXPECT_EQ(ex->find(tag::exposure_time, Context::exif)->rationals.front(), (Rational{1, 250}));
    EXPECT_EQ(ex->find(0x9204, Context::exif)->rationals.front(), (Rational{-2, 3}));
    EXPECT_EQ(ex->find(tag::lens_model, Context::exif)->strings,
              (std::vector<std::string>{"ONE", "TWO"}));
    EXPECT_EQ(ex->find(0x9000, Context::exif)->bytes, (Bytes{'0', '2', '3', '2'}));
    // Contexts are kept apart.
    EXPECT_FALSE(ex->find(tag::make, Context::exif));
    // The lookup needs the directory as well as the tag; one tag number may mean different things
    // in each.
    EXPECT_FALSE(ex->find(tag::iso, Context::tiff));
  }
}

TEST(Exif, FindsTheBlockInEveryContainer) {
  const Bytes block = sample_block();
  const image::Image px = testing::solid(4, 4, 3, 50);
  // The segment goes in at offset 2, right behind the start marker. Its length of 6 counts the two
  // length bytes and four of payload, so the reader must step over it to reach the Exif segment.
  Bytes jpeg_after_others = testing::jpeg_bytes(px, 90, block);
  // An APP2 segment before the Exif one.
  jpeg_after_others.insert(jpeg_after_others.begin() + 2,
                           {0xFF, 0xE2, 0x00, 0x06, 'I', 'C', 'C', 0});
  // Some writers put the JPEG-style prefix before the block in WebP too; the reader has to accept
  // the chunk with and without it.
  Bytes riff_prefixed = testing::webp_bytes(px, [&] {
    Bytes b{'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), block.begin(), block.end());
    return b;
  }());
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"tiff.tif", block},
      {"tiff-be.nef", sample_block(true)},
      {"photo.jpg", testing::jpeg_bytes(px, 90, block)},
      {"photo2.jpg", jpeg_after_others},
      {"photo.png", testing::png_bytes(px, block)},
      {"photo.webp", testing::webp_bytes(px, block)},
      {"prefixed.webp", riff_prefixed},
      {"photo.heic", heif_with(block)},
      {"photo.avif", heif_with(block, "msf1")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto mem = read_bytes(c.bytes);
    ASSERT_TRUE(mem) << c.name;
    EXPECT_EQ(field_text(*mem, tag::make, Context::tiff), "ACME") << c.name;
    EXPECT_EQ(orientation_value(*mem), 6) << c.name;
    testing::write_bytes(dir / c.name, c.bytes);
    auto file = read_file(dir / c.name);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(file->fields.size(), mem->fields.size()) << c.name;
  }
}

TEST(Exif, NoBlockGivesNoExif) {
  const image::Image px = testing::solid(4, 4, 3, 50);
  TempDir dir;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"plain jpeg", testing::jpeg_bytes(px)},
      {"plain png", testing::png_bytes(px)},
      {"plain webp", testing::webp_bytes(px)},
      {"heif without the brand", heif_with(sample_block(), "avis")},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"empty", {}},
      {"bad tiff magic", {'I', 'I', 43, 0, 8, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_bytes(c.bytes)) << c.name;
  EXPECT_FALSE(read_file(dir / "missing.jpg"));
  EXPECT_FALSE(read_file(dir.path()));
  // A pipe without a writer would block a plain open for reading, so this also tests that
  // read_file returns at all.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(read_file(dir / "pipe.jpg"));
}

TEST(Exif, DamagedBlocksKeepWhatCanBeRead) {
  const Bytes block = sample_block();
  // Every truncation parses or fails without reading outside the block.
  for (std::size_t n = 0; n <= block.size(); ++n) {
    auto ex = parse_tiff(std::span(block.data(), n));
    // Shorter lengths have no asserted outcome; running them is the test, most telling under a
    // memory checker.
    if (n >= block.size()) {
      ASSERT_TRUE(ex);
      // The pointer to the Exif directory is followed and not kept as a field, so the eight values
      // are all there is.
      EXPECT_EQ(ex->fields.size(), 8u);
    }
  }
  // A value offset past the end drops that field only; a huge count too.
  Bytes broken = ExifBuilder()
                     .text(ExifBuilder::tiff, tag::make, "A long maker name")
                     .short_(ExifBuilder::tiff, tag::orientation, 3)
                     .build();
  // First entry (Make) at 10: its value offset at 18.
  broken[18] = 0xF0, broken[19] = 0xFF, broken[20] = 0xFF, broken[21] = 0x7F;
  // The four bytes form the little-endian offset 0x7FFFFFF0, far past this small block. The
  // orientation entry after it must still be read.
  auto ex = parse_tiff(broken);
  ASSERT_TRUE(ex);
  EXPECT_FALSE(ex->find(tag::make, Context::tiff));
  EXPECT_EQ(orientation_value(*ex), 3);
  // The bad offset is still in place, so offset plus count no longer fits in 32 bits; a sum made
  // in that width would wrap.
  broken[14] = 0xFF, broken[15] = 0xFF, broken[16] = 0xFF, broken[17] = 0xFF;  // count
  ex = parse_tiff(broken);
  ASSERT_TRUE(ex);
  EXPECT_FALSE(ex->find(tag::make, Context::tiff));
  // An Exif pointer back to IFD0 reads IFD0 once more as the Exif
  // directory, and stops there.
  Bytes loop = ExifBuilder().ints(ExifBuilder::tiff, tag::exif_ifd, 4, {8}).build();
  ex = parse_tiff(loop);
  ASSERT_TRUE(ex);
  // The pointer sits at offset 8, where IFD0 itself starts. Followed from IFD0 it leaves no field,
  // and met again in the Exif directory it is stored as a plain one, which makes exactly one.
  EXPECT_EQ(ex->fields.size(), 1u);
  EXPECT_TRUE(ex->find(tag::exif_ifd, Context::exif));
}

TEST(Exif, OrientationNeedsAnIntegerValue) {
  // The value is cut to its low byte: 262 is 0x106 and gives 6. Rationals, text, an empty list and
  // an orientation in the Exif directory give nothing, though the block itself parses.
  const struct {
    Bytes block;
    std::optional<std::uint8_t> expected;
  } cases[] = {
      {testing::exif_with_orientation(6), 6},
      {testing::exif_with_orientation(262), 6},
      {ExifBuilder().ints(ExifBuilder::tiff, tag::orientation, 4, {8}).build(), 8},
      {ExifBuilder().ints(ExifBuilder::tiff, tag::orientation, 1, {3}).build(), 3},
      {ExifBuilder().rational(ExifBuilder::tiff, tag::orientation, 6, 1).build(), std::nullopt},
      {ExifBuilder().text(ExifBuilder::tiff, tag::orientation, "6").build(), std::nullopt},
      {ExifBuilder().ints(ExifBuilder::tiff, tag::orientation, 3, {}).build(), std::nullopt},
      {ExifBuilder().ints(ExifBuilder::exif, tag::orientation, 3, {6}).build(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto ex = parse_tiff(c.block);
    ASSERT_TRUE(ex);
    EXPECT_EQ(orientation_value(*ex), c.expected);
  }
}

TEST(Exif, FieldTextsAreTrimmedOfSpaceAndQuotes) {
  // Lengths are given where the payload holds NULs, since a string made from the bare literal
  // would end at the first one.
  const struct {
    std::string raw;  // the ASCII payload, NULs included
    std::optional<std::string> expected;
  } cases[] = {
      {std::string("  \"ACME\"  \0", 11), "ACME"},
      // Quotes go from the ends only after the first trim.
      {std::string("\" \"Nikon\" \"\0", 12), "\"Nikon\""},
      {std::string("ONE\0TWO\0", 8), "ONE TWO"},
      {std::string("  \" \"  \0", 8), std::nullopt},
      {std::string("", 0), std::nullopt},
      {std::string("\0", 1), std::nullopt},
      {std::string("no terminator"), "no terminator"},
      {std::string("\xC2\xA0Leica\xE3\x80\x80\0", 11), "Leica"},  // NBSP, ideographic space
      {std::string("bad \xC3\x28 byte\0", 12), "bad \xEF\xBF\xBD( byte"},
  };
  // Space is trimmed, then quotes, then space again: a quoted blank ends up empty and gives no
  // text, while quotes that appear after the second trim stay. Several strings are joined with a
  // space.
  for (const auto& c : cases) {
    auto ex = parse_tiff(ExifBuilder().ascii(ExifBuilder::tiff, tag::make, c.raw).build());
    ASSERT_TRUE(ex);
    EXPECT_EQ(field_text(*ex, tag::make, Context::tiff), c.expected) << c.raw;
  }
  // Values that are not text: integers print in decimal, rationals unreduced, and raw bytes as
  // text if they are printable, otherwise as a count.
  auto ex = parse_tiff(ExifBuilder()
                           .short_(ExifBuilder::tiff, 0x0128, 2)
                           .rational(ExifBuilder::exif, 0x9202, 28, 10)
                           .undefined(ExifBuilder::exif, 0x9000, {'0', '2', '3', '0'})
                           .undefined(ExifBuilder::exif, 0x927C, {0x01, 0xFE, 0x00})
                           .build());
  ASSERT_TRUE(ex);
  EXPECT_EQ(field_text(*ex, 0x0128, Context::tiff), "2");
  EXPECT_EQ(field_text(*ex, 0x9202, Context::exif), "28/10");
  EXPECT_EQ(field_text(*ex, 0x9000, Context::exif), "0230");
  EXPECT_EQ(field_text(*ex, 0x927C, Context::exif), "<3 bytes>");
  EXPECT_EQ(field_text(*ex, 0x0110, Context::tiff), std::nullopt);
}

TEST(Exif, AsciiStringsBecomeValidUtf8) {
  // Only the broken byte is replaced, and the strings stay separate.
  EXPECT_EQ(ascii_to_strings({"a\xFF", "b"}), (std::vector<std::string>{"a\xEF\xBF\xBD", "b"}));
}

}  // namespace
}  // namespace quorvel::exif
