/*
 * Checks the analysis of photos in two ways. Tests of analyze write real image files into a
 * temporary folder, which also serves as the cache folder, and read back the preview and thumbnail
 * it leaves there. The other tests call the measures and the EXIF functions directly, on images
 * painted in memory and on EXIF blocks built field by field. Expected values are worked out by
 * hand or by separate arithmetic in the test, so they do not lean on the code being checked. The
 * last test runs eight analyses in parallel and compares them with the same analyses run in turn.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

#include "analysis/analyze.hpp"
#include "image/codec.hpp"
#include "image/fixtures.hpp"

namespace quorvel::analysis {
namespace {

using image::Image;
using test_support::TempDir;
using testing::Bytes;
using testing::ExifBuilder;
namespace tag = exif::tag;

// Sets just the id, path and extension; a test of a RAW photo must set isRaw and pairPath itself.
// The extension is kept without its dot, so the path needs one: substr(1) of an empty extension
// throws.
Photo photo_at(const std::filesystem::path& p, const std::string& id = "00000000000000aa") {
  Photo ph;
  ph.id = id;
  ph.path = p.string();
  ph.ext = p.extension().string().substr(1);
  return ph;
}

// One channel, every value v, so a test can work out the measures of the image by hand.
Image grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return testing::solid(w, h, 1, v);
}

TEST(Analyze, PreviewThumbnailAndMeasuredImageSizes) {
  TempDir dir;
  const struct {
    // Source size, then the expected preview and thumbnail sizes. The preview's longer side is at
    // most 2048 and is not enlarged; the thumbnail's is 560 even for a smaller source, so 400 x
    // 300 grows to 560 x 420. The shorter side follows the ratio: 4000 * 2048 / 6000 = 1365.3
    // gives 1365, and 20 * 560 / 8000 = 1.4 gives 1.
    std::uint32_t w, h;
    std::uint32_t pw, ph, tw, th;
  } cases[] = {
      {400, 300, 400, 300, 560, 420},
      {6000, 4000, 2048, 1365, 560, 373},
      {2048, 1000, 2048, 1000, 560, 273},
      {8000, 20, 2048, 5, 560, 1},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
    const auto path = dir / (name + ".jpg");
    testing::write_bytes(path, testing::jpeg_bytes(testing::solid(c.w, c.h, 3, 120), 90));
    // The name doubles as the photo id, and the id names the cache files: "400x300" gives
    // "400x300_p.jpg" and "400x300_t.jpg".
    auto r = analyze(photo_at(path, name), dir.path());
    ASSERT_TRUE(r.ok()) << name << ": " << r.failure().chain_text();
    // The size reported is that of the source, not of the preview: 6000 here although the preview
    // is 2048 wide.
    EXPECT_EQ(r->width, c.w) << name;
    EXPECT_EQ(r->height, c.h) << name;
    EXPECT_EQ(r->preview, (dir / (name + "_p.jpg")).string());
    EXPECT_EQ(r->thumb, (dir / (name + "_t.jpg")).string());
    auto p = image::decode_file(r->preview);
    auto t = image::decode_file(r->thumb);
    ASSERT_TRUE(p.ok() && t.ok()) << name;
    EXPECT_EQ(p->width, c.pw) << name;
    EXPECT_EQ(p->height, c.ph) << name;
    EXPECT_EQ(t->width, c.tw) << name;
    EXPECT_EQ(t->height, c.th) << name;
    // The file was written without EXIF, which leaves both fields empty and is no failure.
    EXPECT_FALSE(r->exif) << name;
    EXPECT_FALSE(r->capturedAt) << name;
  }
}

TEST(Analyze, UprightSizeAndExifFactsOfTheFile) {
  TempDir dir;
  // Orientation 6 means a quarter turn, so the 300 x 200 pixels stand upright as 200 x 300. The
  // size reported and the thumbnail must both follow the turn: 560 * 200 / 300 = 373.3 gives a
  // width of 373.
  const Bytes ex = ExifBuilder()
                       .short_(ExifBuilder::tiff, tag::orientation, 6)
                       .text(ExifBuilder::tiff, tag::make, "ACME")
                       .text(ExifBuilder::exif, tag::date_time_original, "2023:07:14 18:30:05")
                       .text(ExifBuilder::exif, tag::sub_sec_time_original, "52")
                       .build();
  const auto path = dir / "r.jpg";
  testing::write_bytes(path, testing::jpeg_bytes(testing::solid(300, 200, 3, 60), 90, ex));
  auto r = analyze(photo_at(path), dir.path());
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  EXPECT_EQ(r->width, 200u);
  EXPECT_EQ(r->height, 300u);
  ASSERT_TRUE(r->exif);
  // The space stays because the make is joined to a model that is absent.
  EXPECT_EQ(r->exif->camera, "ACME ");
  // 1689359405 is 2023-07-14 18:30:05 read as UTC, in seconds. The sub-second text "52" is a
  // decimal fraction, 0.52 s, hence 520 ms and not 52.
  EXPECT_EQ(r->capturedAt, 1689359405000 + 520);
  auto t = image::decode_file(r->thumb);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->width, 373u);
  EXPECT_EQ(t->height, 560u);
}

TEST(Analyze, RawPairFallsBackToThePairsExif) {
  TempDir dir;
  const auto raw = dir / "a.cr3";
  testing::write_bytes(raw, Bytes(100, 0x33));  // no EXIF container we know
  const auto pair = dir / "a.jpg";
  testing::write_bytes(
      pair, testing::jpeg_bytes(testing::solid(64, 48, 3, 90), 90,
                                ExifBuilder().text(ExifBuilder::tiff, tag::model, "Z9").build()));
  // The RAW file holds neither readable EXIF nor an image, so whatever the analysis reports must
  // come from the file named by pairPath.
  Photo ph = photo_at(raw);
  ph.isRaw = true;
  ph.pairPath = pair.string();
  auto r = analyze(ph, dir.path());
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  ASSERT_TRUE(r->exif);
  EXPECT_EQ(r->exif->camera, "Z9");
  // The pair is 64 x 48, so the pixels come from it too, not just the EXIF facts.
  EXPECT_EQ(r->width, 64u);
}

TEST(Analyze, FailuresKeepTheirTextAndWriteNothingMore) {
  TempDir dir;
  auto missing = analyze(photo_at(dir / "gone.png"), dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().chain_text(),
            "abrindo " + (dir / "gone.png").string() + ": No such file or directory (os error 2)");
  // An id that is not one plain name never becomes a path.
  for (const char* id : {"../x", "a/b", "", ".."}) {
    // The photo's file is missing as well, so getting the id message shows that the id is checked
    // before the file is opened.
    auto bad = analyze(photo_at(dir / "gone.png", id), dir.path());
    ASSERT_FALSE(bad.ok()) << id;
    EXPECT_EQ(bad.failure().message, "id de foto inválido") << id;
  }
  // The cache folder is gone: the preview fails with the bare OS error and
  // no thumbnail is written.
  const auto path = dir / "ok.png";
  testing::write_bytes(path, testing::png_bytes(grey(20, 10, 3)));
  auto no_cache = analyze(photo_at(path, "id"), dir / "no-such-folder");
  ASSERT_FALSE(no_cache.ok());
  EXPECT_EQ(no_cache.failure().chain_text(), "No such file or directory (os error 2)");
  // The thumbnail's name is taken by a folder: the preview is written, the
  // thumbnail fails.
  std::filesystem::create_directory(dir / "id_t.jpg");
  // The earlier call with this id had no folder to write to, so the preview found below can only
  // come from this call.
  auto thumb_blocked = analyze(photo_at(path, "id"), dir.path());
  ASSERT_FALSE(thumb_blocked.ok());
  EXPECT_EQ(thumb_blocked.failure().chain_text(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "id_p.jpg"));
  // A thumbnail that cannot be put in place must not leave its temporary file behind. The whole
  // path is searched, so the temporary folder's own name must not contain ".tmp" either.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// A photo swapped for something that is not a regular file after the scan
// (a link to a device, a named pipe): its analysis fails at once, without
// reading without end or waiting for a writer, and writes nothing.
TEST(Analyze, PhotosThatAreNotRegularFilesFailAtOnce) {
  TempDir dir;
  // Opening a pipe for reading normally waits until a writer opens it, and none ever does here: an
  // ordinary open would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  // Reading /dev/zero never reaches an end. The link is given both a JPEG and a RAW extension
  // because the two kinds are read by different routes, as their error texts show: "abrindo" for
  // one, "lendo" for the other.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.jpg");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.nef");
  struct Case {
    Photo photo;
    std::string error;
  } cases[] = {
      {photo_at(dir / "pipe.jpg", "00000000000000a1"),
       "abrindo " + (dir / "pipe.jpg").string() + ": não é um arquivo comum"},
      {photo_at(dir / "zero.jpg", "00000000000000a2"),
       "abrindo " + (dir / "zero.jpg").string() + ": não é um arquivo comum"},
      {photo_at(dir / "zero.nef", "00000000000000a3"),
       "lendo " + (dir / "zero.nef").string() + ": não é um arquivo comum"},
  };
  // photo_at does not derive this from the extension; without it the third case would not be a RAW
  // photo.
  cases[2].photo.isRaw = true;
  for (const Case& c : cases) {
    auto r = analyze(c.photo, dir.path());
    ASSERT_FALSE(r.ok()) << c.photo.path;
    EXPECT_EQ(r.failure().chain_text(), c.error);
    EXPECT_FALSE(std::filesystem::exists(dir / (c.photo.id + "_p.jpg")));
  }
}

TEST(Measures, UniformImagesHaveNoContrastSharpnessOrHashBits) {
  // 440,000 values: sums in 32-bit floats would drift and leave a contrast.
  for (const auto& [img, value] :
       {std::pair{grey(800, 550, 77), 77}, {grey(768, 512, 200), 200}, {grey(768, 768, 3), 3}}) {
    const Metrics m = measure(img);
    // Exact equality is meant: a uniform image has no spread at all, so even a tiny rounding
    // residue counts as an error.
    EXPECT_EQ(m.contrast, 0.0f) << value;
    EXPECT_EQ(m.sharpness, 0.0f) << value;
    EXPECT_EQ(m.sharpnessGlobal, 0.0f) << value;
    // A hash bit stands for a pixel darker than its right neighbour; equal neighbours leave it
    // clear.
    EXPECT_EQ(m.hash, "0000000000000000") << value;
    EXPECT_EQ(m.brightness, float(value) / 255.0f) << value;
    EXPECT_EQ(m.highlights, 0.0f);
    // Of the three greys just 3 is dark enough to count as shadow, and then the whole image does.
    EXPECT_EQ(m.shadows, value <= 5 ? 1.0f : 0.0f);
  }
  const Metrics white = measure(grey(50, 40, 255));
  EXPECT_EQ(white.highlights, 1.0f);
  EXPECT_EQ(white.brightness, 1.0f);
  EXPECT_EQ(white.shadows, 0.0f);
}

TEST(Measures, CheckerboardHasAKnownLaplacianEverywhere) {
  // Every interior pixel's Laplacian is +-4 grey steps of 1.0: +-1020.
  Image board(60, 48, 1);
  // A dark pixel has four neighbours of 255 and gives 4 * 255 = 1020; a light one gives -1020.
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 60; ++x) board.row(y)[x] = (x + y) % 2 ? 255 : 0;
  const Metrics m = measure(board);
  // Sharpness is the variance of the Laplacian. With as many +1020 as -1020 the mean is 0 and the
  // variance 1020 squared, 1,040,400. A cell balanced in the same way has that variance too, so
  // the mean of the sharpest cells equals the global figure.
  EXPECT_FLOAT_EQ(m.sharpness, 1020.0f * 1020.0f);
  EXPECT_FLOAT_EQ(m.sharpnessGlobal, 1020.0f * 1020.0f);
  EXPECT_FLOAT_EQ(m.brightness, 0.5f);
  // Contrast is the standard deviation on a scale of 0 to 1: half the values at 0 and half at 1
  // lie 0.5 from the mean of 0.5.
  EXPECT_FLOAT_EQ(m.contrast, 0.5f);
  EXPECT_FLOAT_EQ(m.highlights, 0.5f);
  EXPECT_FLOAT_EQ(m.shadows, 0.5f);
}

TEST(Measures, SharpnessIsTheMeanOfTheThreeSharpestCells) {
  // A 60 x 60 image, cells of 10 x 10; a checkerboard only inside three
  // cells (away from their borders) and one weaker one.
  Image img = grey(60, 60, 128);
  // Paints the 6 x 6 pixels in the middle of a cell. The Laplacian reaches one pixel beyond them,
  // to offsets 1 to 8 of the cell's 0 to 9, so no painted cell affects the variance of another.
  auto paint = [&](std::uint32_t cx, std::uint32_t cy, std::uint8_t lo, std::uint8_t hi) {
    for (std::uint32_t y = cy * 10 + 2; y < cy * 10 + 8; ++y)
      for (std::uint32_t x = cx * 10 + 2; x < cx * 10 + 8; ++x)
        img.row(y)[x] = (x + y) % 2 ? hi : lo;
  };
  paint(0, 0, 0, 255);
  paint(5, 5, 0, 255);
  paint(2, 3, 0, 255);
  // The same pattern with a step of 56 grey values instead of 255. It ranks fourth and must stay
  // out of the mean.
  paint(4, 1, 100, 156);
  const Metrics m = measure(img);
  // Independently: the cells' variances from the Laplacian definition.
  auto cell_variance = [&](std::uint32_t cx, std::uint32_t cy) {
    double s = 0, s2 = 0, n = 0;
    // The image's outermost pixels lack a neighbour and are left out: cell 0 starts at 1 and cell
    // 5 ends at 58.
    for (std::uint32_t y = std::max(1u, cy * 10); y < std::min(59u, cy * 10 + 10); ++y)
      for (std::uint32_t x = std::max(1u, cx * 10); x < std::min(59u, cx * 10 + 10); ++x) {
        auto v = [&](std::uint32_t xx, std::uint32_t yy) { return img.row(yy)[xx] / 255.0; };
        const double l =
            (v(x - 1, y) + v(x + 1, y) + v(x, y - 1) + v(x, y + 1) - 4 * v(x, y)) * 255;
        s += l, s2 += l * l, n += 1;
      }
    // Variance as the mean of the squares less the square of the mean.
    return s2 / n - (s / n) * (s / n);
  };
  const double expected = (cell_variance(0, 0) + cell_variance(5, 5) + cell_variance(2, 3)) / 3;
  // The tolerance is relative, one part in 100,000, as the measure is a float and this sum is done
  // in doubles.
  EXPECT_NEAR(m.sharpness, expected, expected * 1e-5);
  // Guards the test's own premise that the fourth cell is the weaker one.
  EXPECT_GT(cell_variance(0, 0), cell_variance(4, 1));
  // A strip too thin for neighbours above and below has no sharpness.
  const Metrics thin = measure(grey(768, 2, 10));
  // With two rows no pixel has neighbours on all sides; the answer is 0, not the NaN of a division
  // by a count of zero.
  EXPECT_EQ(thin.sharpness, 0.0f);
  EXPECT_EQ(thin.sharpnessGlobal, 0.0f);
}

TEST(Measures, DifferenceHashBitsRunFromTheTopLeft) {
  Image rising(90, 80, 1), falling(90, 80, 1);
  for (std::uint32_t y = 0; y < 80; ++y)
    for (std::uint32_t x = 0; x < 90; ++x) {
      // Rises from 10 to 188 across the row, while the other falls from 250 to 72. Neither wraps
      // round in a byte, which would flip a comparison.
      rising.row(y)[x] = std::uint8_t(x * 2 + 10);
      falling.row(y)[x] = std::uint8_t(250 - x * 2);
    }
  EXPECT_EQ(difference_hash(rising), "ffffffffffffffff");
  EXPECT_EQ(difference_hash(falling), "0000000000000000");
  // At 9 x 8 the hash image is the image itself.
  Image one = grey(9, 8, 100);
  // Nine columns give eight comparisons a row, 64 bits in all. Pixel 0 is now darker than pixel 1
  // and sets the first, highest bit; pixel 1 against pixel 2 is 101 to 100 and stays clear.
  one.row(0)[1] = 101;
  EXPECT_EQ(difference_hash(one), "8000000000000000");
  Image last = grey(9, 8, 100);
  // The last comparison of the last row is number 63, the lowest bit.
  last.row(7)[8] = 101;
  EXPECT_EQ(difference_hash(last), "0000000000000001");
  Image mid = grey(9, 8, 100);
  mid.row(3)[5] = 50;  // only (5,3) is darker than its right neighbour: bit 63 - 29
  EXPECT_EQ(difference_hash(mid), "0000000400000000");
}

// Returns the bare EXIF block that parse_tiff takes, without an image around it.
Bytes block(const std::function<void(ExifBuilder&)>& fill) {
  ExifBuilder b;
  fill(b);
  return b.build();
}

// Takes the parsed value without a check, so `fill` must leave a block that parse_tiff accepts.
ExifInfo info_of(const std::function<void(ExifBuilder&)>& fill) {
  return exif_info(exif::parse_tiff(block(fill)).value());
}

TEST(ExifFacts, CameraJoinsMakeAndModelUnlessTheModelNamesTheMake) {
  // Make and model are trimmed of spaces and quotes, and one left blank counts as absent. A model
  // that opens with the make, ignoring case even for "Ñ", stands alone. The make must match whole:
  // "ACME CORPORATION" does not open "ACME Z9", so both are joined.
  const struct {
    std::optional<std::string> make, model, expected;
  } cases[] = {
      {"ACME", "ACME Z9", "ACME Z9"},
      {"ACME", "acme z9", "acme z9"},
      {"acme", "ACME Z9", "ACME Z9"},
      {"ACME CORPORATION", "ACME Z9", "ACME CORPORATION ACME Z9"},
      {"ACME", std::nullopt, "ACME "},
      {std::nullopt, "Z9", "Z9"},
      {"\"  Ñikon \"", "ñIKON D850", "ñIKON D850"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"  ", "\"\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const ExifInfo info = info_of([&](ExifBuilder& b) {
      // An absent value leaves the field out altogether, which is a different case from a field of
      // blanks.
      if (c.make) b.text(ExifBuilder::tiff, tag::make, *c.make);
      if (c.model) b.text(ExifBuilder::tiff, tag::model, *c.model);
    });
    EXPECT_EQ(info.camera, c.expected) << c.make.value_or("-") << " / " << c.model.value_or("-");
  }
}

TEST(ExifFacts, ShutterTexts) {
  // From one second up the text is seconds with one decimal, below it "1/N" with N the rounded
  // inverse: 3/10 gives 3.33 and "1/3s". N is held to 32 unsigned bits: a time of 0 has an
  // infinite inverse and gives 4294967295, while a negative time or 0/0 gives 0. 1/0 is an
  // infinite time, hence "infs".
  const struct {
    std::int64_t num, den;
    bool is_signed;
    const char* expected;
  } cases[] = {
      {1, 250, false, "1/250s"},
      {1, 3, false, "1/3s"},
      {13, 10, false, "1.3s"},
      {30, 1, false, "30.0s"},
      {5, 2, false, "2.5s"},
      {1, 1, false, "1.0s"},
      {0, 1, false, "1/4294967295s"},
      {1, 0, false, "infs"},
      {0, 0, false, "1/0s"},
      {3, 10, false, "1/3s"},
      {-1, 250, true, "1/0s"},
      {1, 8000, false, "1/8000s"},
      // Just below one: still a fraction of a second.
      {99999990, 100000000, false, "1/1s"},
  };
  for (const auto& c : cases) {
    const ExifInfo info = info_of([&](ExifBuilder& b) {
      b.rational(ExifBuilder::exif, tag::exposure_time, c.num, c.den, c.is_signed);
    });
    EXPECT_EQ(info.shutter, c.expected) << c.num << "/" << c.den;
  }
  // The switch to seconds lies just below one: 0.99999997 is written as a full second, 0.9999999
  // still as a fraction.
  EXPECT_EQ(shutter_text(0.99999997), "1.0s");
  EXPECT_EQ(shutter_text(0.9999999), "1/1s");
  // An exposure time stored as a short integer instead of a rational is not read.
  EXPECT_FALSE(
      info_of([](ExifBuilder& b) { b.short_(ExifBuilder::exif, tag::exposure_time, 1); }).shutter);
}

TEST(ExifFacts, NumbersNeedTheirTypes) {
  const ExifInfo info = info_of([](ExifBuilder& b) {
    // Of several values the first is taken, 800.
    b.ints(ExifBuilder::exif, tag::iso, 3, {800, 1600});
    b.rational(ExifBuilder::exif, tag::f_number, 28, 10);
    // The sign of a signed rational is kept, even though the result is no real focal length.
    b.rational(ExifBuilder::exif, tag::focal_length, -35, 1, true);
    b.text(ExifBuilder::exif, tag::lens_model, " RF 50mm F1.2 ");
  });
  EXPECT_EQ(info.iso, 800u);
  EXPECT_EQ(info.aperture, float(28.0 / 10.0));
  EXPECT_EQ(info.focal, -35.0f);
  EXPECT_EQ(info.lens, "RF 50mm F1.2");
  const ExifInfo odd = info_of([](ExifBuilder& b) {
    // An ISO given as a rational and an aperture given as an integer are left empty, not
    // converted. The focal length 0/0 does have the right type, so it is present with the value
    // NaN.
    b.rational(ExifBuilder::exif, tag::iso, 100, 1);
    b.short_(ExifBuilder::exif, tag::f_number, 4);
    b.rational(ExifBuilder::exif, tag::focal_length, 0, 0);
    b.ints(ExifBuilder::tiff, tag::iso, 3, {200});  // wrong directory
  });
  EXPECT_FALSE(odd.iso);
  EXPECT_FALSE(odd.aperture);
  ASSERT_TRUE(odd.focal);
  // NaN is unequal to itself, so a comparison with an expected value could not pass.
  EXPECT_TRUE(std::isnan(*odd.focal));
  EXPECT_EQ(odd.camera, std::nullopt);
}

// Takes a calendar date as written and reads it as UTC whatever the machine's time zone, through
// the C library and so independently of days_from_civil.
std::int64_t utc_ms(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi,
  t.tm_sec = s;
  return std::int64_t(timegm(&t)) * 1000;
}

TEST(CaptureTime, OriginalDateWithSubSecondsCountedAsUtc) {
  const std::int64_t base = utc_ms(2023, 7, 14, 18, 30, 5);
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The sub-second text is read as the digits after "0.": "5" is 500 ms, "999999" is cut to 999,
  // and "5e2" is 0.5e2 = 50 s. Text that is no number adds nothing; a value too large stops at the
  // largest 64-bit integer. Fields out of range roll over, so month 13 is the next January and day
  // 0 the last day of the month before.
  const struct {
    const char* name;
    std::optional<std::string> original, plain, subsec;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"sub-seconds 52", "2023:07:14 18:30:05", std::nullopt, "52", base + 520},
      {"no sub-seconds", "2023:07:14 18:30:05", std::nullopt, std::nullopt, base},
      {"sub-seconds 5", "2023:07:14 18:30:05", std::nullopt, "5", base + 500},
      {"sub-seconds 999999", "2023:07:14 18:30:05", std::nullopt, "999999", base + 999},
      {"exponent", "2023:07:14 18:30:05", std::nullopt, "5e2", base + 50000},
      {"not a number", "2023:07:14 18:30:05", std::nullopt, "5x", base},
      {"absurd sub-seconds saturate", "2023:07:14 18:30:05", std::nullopt, "5e30", max},
      {"huge exponent saturates", "2023:07:14 18:30:05", std::nullopt, "1e400", max},
      {"date only in DateTime", std::nullopt, "2023:07:14 18:30:05", "52", base + 520},
      {"original wins", "2023:07:14 18:30:05", "1999:01:01 00:00:00", std::nullopt, base},
      {"a letter: no fallback", "2023:07:1A 18:30:05", "2023:07:14 18:30:05", std::nullopt,
       std::nullopt},
      {"too short", "2023:07:14 18:30:0", std::nullopt, std::nullopt, std::nullopt},
      {"wrong separator", "2023-07-14 18:30:05", std::nullopt, std::nullopt, std::nullopt},
      {"trailing text ignored", "2023:07:14 18:30:05+02:00", std::nullopt, std::nullopt, base},
      {"month 13", "2023:13:01 00:00:00", std::nullopt, std::nullopt, utc_ms(2024, 1, 1, 0, 0, 0)},
      {"month 0", "2023:00:01 00:00:00", std::nullopt, std::nullopt, utc_ms(2022, 12, 1, 0, 0, 0)},
      {"day 0", "2023:03:00 00:00:00", std::nullopt, std::nullopt, utc_ms(2023, 2, 28, 0, 0, 0)},
      {"hour 25", "2023:07:14 25:00:00", std::nullopt, std::nullopt, utc_ms(2023, 7, 15, 1, 0, 0)},
      // 306 days to 0001-01-01, then 719162 to 1970.
      {"year 0", "0000:03:01 00:00:00", std::nullopt, std::nullopt, -(306 + 719162) * 86400000ll},
      {"before 1970", "1969:12:31 23:59:59", std::nullopt, std::nullopt, -1000},
      {"no date", std::nullopt, std::nullopt, "52", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ex = exif::parse_tiff(block([&](ExifBuilder& b) {
      // The plain date serves only when the original field is absent. One that is present but
      // malformed gives no time at all.
      if (c.original) b.text(ExifBuilder::exif, tag::date_time_original, *c.original);
      if (c.plain) b.text(ExifBuilder::tiff, tag::date_time, *c.plain);
      if (c.subsec) b.text(ExifBuilder::exif, tag::sub_sec_time_original, *c.subsec);
      b.short_(ExifBuilder::tiff, tag::orientation, 1);
    }));
    ASSERT_TRUE(ex) << c.name;
    EXPECT_EQ(captured_at(*ex), c.expected) << c.name;
  }
  // A date field of another type is unreadable, and does not fall back.
  auto typed = exif::parse_tiff(block([](ExifBuilder& b) {
    b.short_(ExifBuilder::exif, tag::date_time_original, 2023);
    b.text(ExifBuilder::tiff, tag::date_time, "2023:07:14 18:30:05");
  }));
  EXPECT_EQ(captured_at(*typed), std::nullopt);
}

TEST(CaptureTime, DayCountFollowsTheProlepticCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // The calendar has a year 0, so this is the day before 0000-01-01, which lies 719528 days before
  // 1970.
  EXPECT_EQ(days_from_civil(-1, 12, 31), -719529);
  EXPECT_EQ(days_from_civil(2024, 2, 29) + 1, days_from_civil(2024, 3, 1));
  // A month beyond 12 carries into the year, which the roll-over of capture times relies on.
  EXPECT_EQ(days_from_civil(2023, 13, 1), days_from_civil(2024, 1, 1));
}

}  // namespace
}  // namespace quorvel::analysis

namespace quorvel::analysis {
namespace {

TEST(Analyze, PhotosAnalysedAtOnceGiveTheirOwnResults) {
  TempDir dir;
  std::vector<Photo> photos;
  for (int i = 0; i < 8; ++i) {
    const auto path = dir / ("p" + std::to_string(i) + ".jpg");
    // Each photo has its own width, 64 to 120, and its own pixel pattern, so a result that ended
    // up with the wrong photo would show.
    Image img(64 + 8 * i, 48, 3);
    for (std::size_t k = 0; k < img.pixels.size(); ++k) img.pixels[k] = std::uint8_t(k * (i + 1));
    testing::write_bytes(path, testing::jpeg_bytes(img, 90));
    // The ids must differ, because photos that share a cache folder and an id would write the same
    // preview and thumbnail files.
    photos.push_back(photo_at(path, "id" + std::to_string(i)));
  }
  // The eight slots exist before any thread starts, and each thread writes its own, so the vector
  // needs no lock. A slot that was never filled would stay a failure.
  std::vector<Result<PhotoAnalysis>> alone, together(8, Failure("not run"));
  // The reference results come first, one at a time; the threads then write the same cache files
  // again.
  for (const Photo& p : photos) alone.push_back(analyze(p, dir.path()));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back(
        [&, i] { together[std::size_t(i)] = analyze(photos[std::size_t(i)], dir.path()); });
  }
  // The results may be read only once every thread has ended.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(alone[i].ok() && together[i].ok()) << i;
    // Metrics must match exactly: the same file has to give the same values however the threads
    // interleave.
    EXPECT_EQ(together[i]->metrics, alone[i]->metrics) << i;
    EXPECT_EQ(together[i]->width, 64 + 8 * i);
    EXPECT_EQ(together[i]->thumb, alone[i]->thumb);
  }
}

}  // namespace
}  // namespace quorvel::analysis
