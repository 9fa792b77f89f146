// Real renders through the export: the files that reach the destination are
// checked with ImageMagick's identify, an independent reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/services.hpp"
#include "export/export.hpp"
#include "image/codec.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test_support::command_output;
using test_support::TempDir;

// Holds one real 300 x 200 JPEG, edited in exposure and aspect, in an album of a single photo. The
// same id stands in the photo, in photoIds and in the mark, and has to change in all three
// together.
class ExportRender : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "shoot");
    // A 300 x 200 photo that carries EXIF data of its own.
    std::string src = (root_ / "shoot" / "IMG_1.jpg").string();
    ASSERT_EQ(::system(("convert -size 300x200 gradient:red-blue -set exif:Make Quorvel "
                        "-set comment x '" +
                        src + "'")
                           .c_str()),
              0);
    Photo p;
    p.id = "0123456789abcdef";
    p.name = "IMG_1.jpg";
    p.relPath = p.name;
    p.path = src;
    p.ext = "jpg";
    p.width = 300;
    p.height = 200;
    Edit e;
    e.exposure = 0.5f;
    // An aspect of 1 crops 300 x 200 to 200 x 200, the size expected where no long edge is set.
    e.aspect = 1.0f;
    p.edit = e;
    album_.photos = {p};
  }
  ExportOptions options(const std::string& format) {
    ExportOptions o;
    o.dest = (root_ / "out").string();
    o.photoIds = {"0123456789abcdef"};
    o.target = format == "tiff" ? "photoshop" : "jpeg";
    o.renderFormat = format;
    o.quality = 85;
    o.naming = "original";
    o.writeXmp = true;
    ExportMark m;
    m.id = "0123456789abcdef";
    m.rating = 4;
    o.marks = {m};
    return o;
  }
  TempDir tmp_;
  // Refers into tmp_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const fs::path& root_ = tmp_.path();
  Album album_;
  AppHandle app_;
};

TEST_F(ExportRender, FilesHaveTheCropSizeTypeAndNoExif) {
  struct Case {
    std::string format, file, type;
    std::optional<std::uint32_t> long_edge;
    std::string size;
  } cases[] = {
      {"jpeg", "IMG_1.jpg", "JPEG", std::nullopt, "200x200"},
      {"tiff", "IMG_1.tif", "TIFF", std::nullopt, "200x200"},
      {"jpeg", "IMG_1 (2).jpg", "JPEG", 120u, "120x120"},
  };
  // The cases share one destination and depend on their order: the third finds the IMG_1.jpg of
  // the first and is named IMG_1 (2).jpg. Its long edge of 120 brings the 200 x 200 crop down to
  // 120 x 120.
  for (const auto& c : cases) {
    ExportOptions o = options(c.format);
    o.longEdge = c.long_edge;
    ExportSummary s =
        exporting::export_photos(app_, album_, o, "abcdef0123456789", engine::render_export_file);
    ASSERT_TRUE(s.errors.empty()) << s.errors[0];
    ASSERT_EQ(s.rendered, 1u);
    std::string file = (root_ / "out" / c.file).string();
    EXPECT_EQ(s.files.back(), file);
    EXPECT_EQ(command_output("identify -format '%m %wx%h %[channels]' '" + file + "'"),
              c.type + " " + c.size + " srgb");
    // The pattern lists whatever EXIF fields there are, so an empty answer means none is left.
    EXPECT_EQ(command_output("identify -format '%[EXIF:*]' '" + file + "' 2>/dev/null"), "")
        << c.file;
    std::string xmp = command_output("exiftool -S -XMP-xmp:Rating '" + file + "'");
    // Both formats are exported with writeXmp and a rating of 4, yet the TIFF is expected to carry
    // no rating.
    EXPECT_EQ(xmp, c.format == "tiff" ? "" : "Rating: 4\n") << c.file;
  }
}

}  // namespace
}  // namespace quorvel
