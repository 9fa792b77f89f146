/*
 * Loads generated photo files from a temporary directory and checks that they come out upright.
 * The picture has a different colour in each quarter, so looking at the four corners is enough to
 * tell which orientation was applied. The fixtures wrap that picture in JPEG, PNG, WebP, TIFF or a
 * RAW-like file, and layout_for gives the corners each orientation value should lead to. The
 * remaining tests cover the choice between a RAW's preview and its paired file, the error texts,
 * and the sizes reported by a reduced load.
 */
#include <gtest/gtest.h>

#include "image/fixtures.hpp"
#include "image/photo.hpp"

namespace quorvel::image {
namespace {

using test_support::TempDir;
using testing::Bytes;
using testing::ExifBuilder;
using Colour = std::array<int, 3>;

// Any two of these differ in some channel by far more than the tolerance of near(), so a misplaced
// quarter cannot pass.
const Colour A{220, 40, 40}, B{40, 200, 40}, C{40, 40, 220}, D{230, 230, 60};

// A B
// C D   (32 x 16)
Image quadrants() {
  // Narrows the int colours used for comparison to the bytes block_image takes.
  auto c = [](const Colour& x) {
    return std::array<std::uint8_t, 3>{std::uint8_t(x[0]), std::uint8_t(x[1]), std::uint8_t(x[2])};
  };
  return testing::block_image(32, 16, {{c(A), c(B)}, {c(C), c(D)}});
}

// Expected size of an upright image and the colours of its top left, top right, bottom left and
// bottom right quarters.
struct Layout {
  std::uint32_t w, h;
  Colour tl, tr, bl, br;
};

// Corners after applying the orientation to quadrants(). For 6, a clockwise quarter turn, the left
// column A over C becomes the top row C, A and the sides swap to 16 x 32. The default serves 1 and
// every undefined value.
Layout layout_for(std::uint16_t value) {
  switch (value) {
    case 2:
      return {32, 16, B, A, D, C};
    case 3:
      return {32, 16, D, C, B, A};
    case 4:
      return {32, 16, C, D, A, B};
    case 5:
      return {16, 32, A, C, B, D};
    case 6:
      return {16, 32, C, A, D, B};
    case 7:
      return {16, 32, D, B, C, A};
    case 8:
      return {16, 32, B, D, A, C};
    default:
      return {32, 16, A, B, C, D};
  }
}

void expect_layout(const Image& img, const Layout& l, const std::string& what) {
  // The size is asserted first because the subtractions below are unsigned and would wrap on an
  // image narrower or lower than 3 pixels. A failed assertion leaves only this helper, not the
  // calling test.
  ASSERT_EQ(img.width, l.w) << what;
  ASSERT_EQ(img.height, l.h) << what;
  // Samples are taken two pixels in from the edges, at (29, 13) for the far corner of 32 x 16,
  // well away from the lines where the quarters meet.
  const std::uint32_t r = img.width - 3, b = img.height - 3;
  EXPECT_TRUE(testing::near(testing::pixel(img, 2, 2), l.tl)) << what << " top left";
  EXPECT_TRUE(testing::near(testing::pixel(img, r, 2), l.tr)) << what << " top right";
  EXPECT_TRUE(testing::near(testing::pixel(img, 2, b), l.bl)) << what << " bottom left";
  EXPECT_TRUE(testing::near(testing::pixel(img, r, b), l.br)) << what << " bottom right";
}

Photo photo_at(const std::filesystem::path& p, bool raw = false) {
  Photo ph;
  ph.id = "0123456789abcdef";
  ph.path = p.string();
  // The caller states whether the file is RAW; nothing is derived from the extension.
  ph.isRaw = raw;
  return ph;
}

TEST(Loading, JpegExifOrientationTurnsTheImageUpright) {
  TempDir dir;
  for (std::uint16_t v = 1; v <= 8; ++v) {
    const auto path = dir / ("o" + std::to_string(v) + ".jpg");
    testing::write_bytes(path,
                         testing::jpeg_bytes(quadrants(), 95, testing::exif_with_orientation(v)));
    auto img = load_photo(photo_at(path));
    // Stops before the result is dereferenced, which needs a loaded image.
    ASSERT_TRUE(img.ok()) << img.failure().chain_text();
    expect_layout(*img, layout_for(v), "orientation " + std::to_string(v));
  }
}

TEST(Loading, EachContainerRecordsItsOwnOrientation) {
  TempDir dir;
  const Image q = quadrants();
  // The TIFF cases carry the orientation in libtiff's own tag, the others in an EXIF block. 262 is
  // 0x0106, hence 6. An orientation stored as a rational or as text is not accepted and counts as
  // 1, the same as having none.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint16_t expected;
  } cases[] = {
      {"a.png", testing::png_bytes(q, testing::exif_with_orientation(6)), 6},
      {"b.webp", testing::webp_bytes(q, testing::exif_with_orientation(8)), 8},
      {"c.tif", testing::tiff_bytes(q, 3), 3},
      {"d.tif", testing::tiff_bytes(q, 7), 7},
      // The low 8 bits of a SHORT 262 are 6.
      {"e.jpg", testing::jpeg_bytes(q, 95, testing::exif_with_orientation(262)), 6},
      {"f.jpg",
       testing::jpeg_bytes(q, 95, ExifBuilder().rational(ExifBuilder::tiff, 0x0112, 6, 1).build()),
       1},
      {"g.jpg",
       testing::jpeg_bytes(q, 95, ExifBuilder().text(ExifBuilder::tiff, 0x0112, "6").build()), 1},
      {"h.png", testing::png_bytes(q), 1},
  };
  for (const auto& c : cases) {
    testing::write_bytes(dir / c.name, c.bytes);
    auto img = open_image_file(dir / c.name);
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.failure().chain_text();
    expect_layout(img->image, layout_for(c.expected), c.name);
  }
}

// A RAW-like file: a TIFF header and directory (the RAW's own EXIF), some
// sensor-like bytes, then the embedded streams.
Bytes raw_file(std::uint16_t raw_orientation, const std::vector<Bytes>& streams) {
  // The EXIF block doubles as the start of the file, since it already has a TIFF header and an
  // IFD0 with the orientation.
  Bytes out = testing::exif_with_orientation(raw_orientation);
  out.resize(out.size() + 3000, 0x5A);
  for (const Bytes& s : streams) {
    out.insert(out.end(), s.begin(), s.end());
    // Filler after each stream keeps the streams apart and stops the last one from ending the
    // file.
    out.resize(out.size() + 777, 0xA5);
  }
  return out;
}

// Builds a preview of exactly `length` bytes. The length matters to the tests: one of 32768 bytes
// is expected to be used and one of 20000 to be refused.
Bytes preview(std::optional<std::uint16_t> own_orientation, std::size_t length = 40000) {
  std::optional<Bytes> ex;
  if (own_orientation) ex = testing::exif_with_orientation(*own_orientation);
  return testing::pad_jpeg(testing::jpeg_bytes(quadrants(), 95, ex), length);
}

TEST(Loading, RawPreviewOrientationWinsOverTheRawsUnlessItRecordsNone) {
  TempDir dir;
  // The RAW itself says 8 in each case. A preview that says 3 overrides it, while one that says 1
  // is handled like one without a tag, so the RAW's 8 applies.
  const struct {
    const char* name;
    std::optional<std::uint16_t> preview_says;
    std::uint16_t expected;
  } cases[] = {{"none", std::nullopt, 8}, {"three", 3, 3}, {"one", 1, 8}};
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.name) + ".cr2");
    testing::write_bytes(path, raw_file(8, {preview(c.preview_says)}));
    auto img = load_photo(photo_at(path, true));
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.failure().chain_text();
    expect_layout(*img, layout_for(c.expected), c.name);
  }
}

TEST(Loading, RawWithAPairUsesThePairAndItsOrientationOnly) {
  TempDir dir;
  const auto raw = dir / "a.nef";
  // The RAW says 8 and the pair 6, so a result of 6 shows that the RAW's orientation was neither
  // used instead nor added on top.
  testing::write_bytes(raw, raw_file(8, {preview(std::nullopt)}));
  const auto pair = dir / "a.jpg";
  testing::write_bytes(pair,
                       testing::jpeg_bytes(quadrants(), 95, testing::exif_with_orientation(6)));
  Photo ph = photo_at(raw, true);
  ph.pairPath = pair.string();
  auto img = load_photo(ph);
  ASSERT_TRUE(img.ok()) << img.failure().chain_text();
  expect_layout(*img, layout_for(6), "pair");
  // A missing pair fails; the embedded preview is not tried.
  ph.pairPath = (dir / "gone.jpg").string();
  // The RAW still holds a usable preview, so this failure shows there is no fallback.
  auto missing = load_photo(ph);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().chain_text(),
            "abrindo " + (dir / "gone.jpg").string() + ": No such file or directory (os error 2)");
}

TEST(Loading, RawPreviewChoiceAndFailures) {
  TempDir dir;
  // A lossless sensor stream, larger than the preview, is never the preview.
  Bytes lossless{0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x10, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01,
                 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  // Filler takes the stream to 200000 bytes before its end marker, against 32768 for the real
  // preview, so choosing by size alone would pick the wrong one. The FF C3 marker near its start
  // is what identifies lossless coding.
  lossless.resize(200000, 0x11);
  lossless.insert(lossless.end(), {0xFF, 0xD9});
  const auto with_sensor = dir / "sensor.dng";
  testing::write_bytes(with_sensor, raw_file(1, {lossless, preview(std::nullopt, 32768)}));
  auto img = load_photo(photo_at(with_sensor, true));
  ASSERT_TRUE(img.ok()) << img.failure().chain_text();
  expect_layout(*img, layout_for(1), "sensor");

  const auto small = dir / "small.arw";
  // The only stream is a readable JPEG of 20000 bytes, so it is the size that rules it out.
  testing::write_bytes(small, raw_file(1, {preview(std::nullopt, 20000)}));
  auto none = load_photo(photo_at(small, true));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.failure().chain_text(), "RAW sem preview embutido");

  auto unreadable = load_photo(photo_at(dir / "gone.raf", true));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.failure().chain_text(),
            "lendo " + (dir / "gone.raf").string() + ": No such file or directory (os error 2)");

  auto plain = load_photo(photo_at(dir / "gone.jpg"));
  ASSERT_FALSE(plain.ok());
  // Only the outermost message is compared here, without the system error that chain_text()
  // appends.
  EXPECT_EQ(plain.failure().message, "abrindo " + (dir / "gone.jpg").string());
}

TEST(Loading, ReducedLoadsReportTheFullUprightSize) {
  TempDir dir;
  const auto path = dir / "wide.jpg";
  // Stored as 4100 x 40 and tagged 6, so upright it is 40 wide and 4100 high.
  testing::write_bytes(path, testing::jpeg_bytes(testing::solid(4100, 40, 3, 90), 90,
                                                 testing::exif_with_orientation(6)));
  DecodeOptions o;
  o.fit_box = 2048;
  auto r = load_photo_image(photo_at(path), std::nullopt, o);
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  // The result's own size is that of the full image after turning, while `image` holds the reduced
  // pixels. Fitting 4100 into 2048 scales the width to 40 * 2048 / 4100 = 19.98, so 20.
  EXPECT_EQ(r->width, 40u);
  EXPECT_EQ(r->height, 4100u);
  EXPECT_EQ(r->image.width, 20u);
  EXPECT_EQ(r->image.height, 2048u);
}

}  // namespace
}  // namespace quorvel::image
