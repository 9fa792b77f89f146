/*
 * Checks the way from a photo's files on disk to a rendered thumbnail or to automatic settings.
 * edited_thumb reads the thumbnail, renders the settings with the mask if a usable one exists, and
 * writes a JPEG into the cache under a name made from the id and the settings. load_mask_image and
 * auto_edit_one also start from the paths in the Photo, and all three give an empty result when
 * their input is missing or unreadable. The pictures are real files in a temporary folder, so each
 * must be written before the call that reads it.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "develop/develop.hpp"
#include "image/codec.hpp"
#include "store/ids.hpp"
#include "support/files.hpp"

namespace quorvel::develop {
namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::TempDir;
using test_support::write_text;

image::Image pattern(std::uint32_t w, std::uint32_t h) {
  image::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + x * 3;
      // The remainder is at most 39, so the channels end at 219, 169 and 139 and none wraps around
      // its byte.
      p[0] = static_cast<std::uint8_t>(180 + (x * 7 + y * 3) % 40);
      p[1] = static_cast<std::uint8_t>(130 + (x * 5 + y * 11) % 40);
      p[2] = static_cast<std::uint8_t>(100 + (x * 13 + y) % 40);
    }
  return img;
}

void write_png(const fs::path& path, const image::Image& img) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = img.width;
  out.height = img.height;
  out.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed without padding. A failing ASSERT
  // leaves only this helper, and the test that called it goes on.
  ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, img.pixels.data(), 0, nullptr));
}

// A mask whose left half is painted full in every channel over columns
// [x0, x1) and whose right half is empty.
image::Image mask_image(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t x1) {
  // `w` is the width of one half, so the file is twice as wide as the photo it belongs to.
  image::Image m(2 * w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) m.row(y)[x * 3 + c] = 255;
  return m;
}

Face face_with_landmarks(float w) {
  Face f;
  f.x = 0.3f;
  f.y = 0.3f;
  f.w = w;
  f.h = w;
  f.score = 0.9f;
  f.landmarks.assign(136, 0.5f);
  return f;
}

// Gives each test a cache folder of its own with one real 560 by 373 thumbnail, and a photo that
// points to it but has no settings, mask or faces yet. The tests add what they need.
class EditedThumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = dir.path() / "cache";
    fs::create_directories(cache);
    thumb_path = cache / "0123456789abcdef_t.jpg";
    ASSERT_TRUE(image::write_jpeg(pattern(560, 373), 90, thumb_path));
    photo.id = "0123456789abcdef";
    photo.thumb = thumb_path.string();
  }
  TempDir dir;
  fs::path cache, thumb_path;
  Photo photo;
};

TEST_F(EditedThumbs, FileNameFollowsTheSettings) {
  Edit e;
  e.exposure = 0.5f;
  std::string json;
  e.to_json_text(json);
  // Floats are written with a fractional part; FNV-1a of this text is
  // 9205bde7975ba677.
  EXPECT_EQ(json,
            "{\"exposure\":0.5,\"contrast\":0.0,\"highlights\":0.0,\"shadows\":0.0,"
            "\"whites\":0.0,\"blacks\":0.0,\"temp\":0.0,\"tint\":0.0,\"vibrance\":0.0,"
            "\"saturation\":0.0,\"clarity\":0.0,\"vignette\":0.0,\"grayscale\":false,"
            "\"skin\":0.0,\"eyeBags\":0.0,\"teeth\":0.0,\"eyes\":0.0,\"angle\":0.0,"
            "\"aspect\":null,\"auto\":false,\"preset\":null}");
  const std::string name = edited_thumb_name("0123456789abcdef", e);
  // Only the first 8 of the hash's 16 digits go into the name. The hash is taken over the text, so
  // a different key order or number format would rename the thumbnail of unchanged settings.
  EXPECT_EQ(name, "0123456789abcdef_e" + store::fnv1a64_hex(json).substr(0, 8) + ".jpg");
  EXPECT_EQ(name, "0123456789abcdef_e9205bde7.jpg");

  // A profile id alone changes the name; changing it back restores it.
  Edit named = e;
  named.preset = "p-1";
  EXPECT_NE(edited_thumb_name("0123456789abcdef", named), name);
  named.preset.reset();
  EXPECT_EQ(edited_thumb_name("0123456789abcdef", named), name);
  // Equal settings on two photos give the same digits.
  EXPECT_EQ(edited_thumb_name("fedcba9876543210", e).substr(16), name.substr(16));
}

TEST_F(EditedThumbs, RendersTheCropAtTheThumbnailsScale) {
  struct Case {
    float angle;
    std::optional<float> aspect;
    std::uint32_t w, h;
  };
  // A square cut from 560 by 373 has the short side, 373. Turned by 10 degrees, the largest
  // upright part of the same proportions is 373 / (560 sin 10 + 373 cos 10), about 0.803 of the
  // size: 449.6 by 299.5, which comes out as 450 by 299.
  for (Case c : {Case{0, 1.0f, 373, 373}, Case{10, std::nullopt, 450, 299},
                 Case{0, std::nullopt, 560, 373}}) {
    Edit e;
    e.angle = c.angle;
    e.aspect = c.aspect;
    // Without a turn or a crop the settings would be neutral and no file would be written, so the
    // last case needs some other change.
    if (!c.aspect && c.angle == 0) e.contrast = 20;
    photo.edit = e;
    auto path = edited_thumb(photo, cache);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), cache / edited_thumb_name(photo.id, e));
    auto img = image::decode_file(*path);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
  }
  // No temporary files are left beside them.
  for (const std::string& name : names_in(cache)) EXPECT_TRUE(name.ends_with(".jpg")) << name;
}

TEST_F(EditedThumbs, NothingForMissingNeutralOrUnreadableInput) {
  struct Case {
    const char* what;
    void (*change)(Photo&);
  };
  const Case cases[] = {
      {"no settings", [](Photo& p) { p.edit.reset(); }},
      {"neutral", [](Photo& p) { p.edit = Edit{}; }},
      {"profile and auto only",
       [](Photo& p) {
         Edit e;
         e.preset = "x";
         e.auto_ = true;
         p.edit = e;
       }},
      {"no thumbnail", [](Photo& p) { p.thumb.reset(); }},
      {"missing thumbnail", [](Photo& p) { p.thumb = *p.thumb + ".gone.jpg"; }},
      {"thumbnail with a NUL", [](Photo& p) { p.thumb = std::string("a\0b.jpg", 7); }},
      {"id not in hexadecimal form", [](Photo& p) { p.id = "../../escape0000"; }},
      {"upper-case id", [](Photo& p) { p.id = "0123456789ABCDEF"; }},
  };
  const auto before = names_in(cache);
  // Each case starts from a photo that would render, with exposure 1, and then spoils one thing.
  // change() runs last so that it can also replace the settings.
  for (const Case& c : cases) {
    Photo p = photo;
    Edit e;
    e.exposure = 1;
    p.edit = e;
    c.change(p);
    EXPECT_FALSE(edited_thumb(p, cache)) << c.what;
    // Comparing the whole listing also catches a temporary file left behind.
    EXPECT_EQ(names_in(cache), before) << c.what;
  }
  // A thumbnail that is not an image, and a cache folder that has gone.
  write_text(cache / "bad_t.jpg", "not a jpeg");
  Photo p = photo;
  p.edit = Edit{};
  p.edit->exposure = 1;
  p.thumb = (cache / "bad_t.jpg").string();
  EXPECT_FALSE(edited_thumb(p, cache));
  p.thumb = photo.thumb;
  EXPECT_FALSE(edited_thumb(p, dir.path() / "gone"));
  // A missing cache folder is not created on the way.
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

TEST_F(EditedThumbs, MaskSteersTheRetouchWherePainted) {
  const fs::path mask_path = cache / "0123456789abcdef_m.png";
  write_png(mask_path, mask_image(560, 373, 200, 360));
  Edit e;
  e.skin = 100;
  e.eyeBags = 100;
  e.teeth = 100;
  photo.edit = e;

  Photo without = photo;  // no mask: rendered without retouch
  auto plain_path = edited_thumb(without, cache);
  ASSERT_TRUE(plain_path);
  // Decoded before the second render, which writes to the same path and replaces this file.
  auto plain = image::decode_file(*plain_path);
  ASSERT_TRUE(plain);

  photo.mask = mask_path.string();
  photo.faces = std::vector<Face>{face_with_landmarks(0.4f)};
  auto touched_path = edited_thumb(photo, cache);
  ASSERT_TRUE(touched_path);
  EXPECT_EQ(*touched_path, *plain_path);  // the name follows the settings only
  auto touched = image::decode_file(*touched_path);
  ASSERT_TRUE(touched);

  // Compared on the renders themselves (the JPEG blurs edges): equal outside
  // the painted columns, different inside.
  auto thumb = image::decode_file(thumb_path);
  ASSERT_TRUE(thumb);
  image::Image a = render_edit(*thumb, e, false, 0, std::nullopt);
  image::Image b = render_edit(*thumb, e, false, 0, load_mask_image(photo));
  std::size_t inside_changed = 0, outside_changed = 0;
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      bool differ = std::memcmp(a.row(y) + x * 3, b.row(y) + x * 3, 3) != 0;
      // Two columns on either side of each edge, 198 to 201 and 358 to 361, are left out of both
      // counts, so a soft mask edge does not decide the result.
      if (x < 198 || x >= 362) outside_changed += differ;
      if (x >= 202 && x < 358) inside_changed += differ;
    }
  EXPECT_EQ(outside_changed, 0u);
  // The inner area is 358 - 202 = 156 columns by 373 rows, or 58188 pixels; more than half of them
  // must change.
  EXPECT_GT(inside_changed, 156u * 373 / 2);
  EXPECT_NE(plain->pixels, touched->pixels);
}

TEST_F(EditedThumbs, MaskNeedsAFaceWithLandmarks) {
  const fs::path mask_path = cache / "m.png";
  write_png(mask_path, mask_image(8, 4, 0, 8));
  Face no_marks = face_with_landmarks(0.5f);
  no_marks.landmarks.clear();
  Face nan_width = face_with_landmarks(std::nanf(""));
  struct Case {
    const char* what;
    std::optional<std::string> mask;
    std::optional<std::vector<Face>> faces;
    float width;  // 0: no mask image
  };
  // In the last case the face of 0.5 is the widest but has no landmarks, and the NaN width must
  // not win a comparison either. That leaves 0.1 and 0.3, so 0.3 is expected.
  const Case cases[] = {
      {"no path", std::nullopt, std::vector<Face>{face_with_landmarks(0.2f)}, 0},
      {"missing file", (cache / "none.png").string(), std::vector<Face>{face_with_landmarks(0.2f)},
       0},
      {"not an image", thumb_path.string() + ".png", std::vector<Face>{face_with_landmarks(0.2f)},
       0},
      {"faces absent", mask_path.string(), std::nullopt, 0},
      {"no landmarks", mask_path.string(), std::vector<Face>{no_marks}, 0},
      {"widest with landmarks", mask_path.string(),
       std::vector<Face>{face_with_landmarks(0.1f), no_marks, nan_width, face_with_landmarks(0.3f)},
       0.3f},
  };
  // Makes the "not an image" path exist, so that the case fails at decoding and not at opening.
  write_text(thumb_path.string() + ".png", "junk");
  for (const Case& c : cases) {
    Photo p;
    p.mask = c.mask;
    p.faces = c.faces;
    auto m = load_mask_image(p);
    ASSERT_EQ(m.has_value(), c.width > 0) << c.what;
    if (m) {
      EXPECT_FLOAT_EQ(m->face_width, c.width);
      // mask_image(8, 4, ...) makes a file of 16 by 4, and it is handed over whole, with both
      // halves.
      EXPECT_EQ(m->image.width, 16u);
      EXPECT_EQ(m->image.height, 4u);
    }
  }
}

TEST(AutoEditOne, FromTheStoredPreview) {
  TempDir dir;
  Photo p;
  p.id = "0123456789abcdef";
  EXPECT_FALSE(auto_edit_one(p));  // not analysed yet
  p.preview = (dir.path() / "missing_p.jpg").string();
  EXPECT_FALSE(auto_edit_one(p));
  write_text(dir / "bad_p.jpg", "not a jpeg");
  p.preview = (dir.path() / "bad_p.jpg").string();
  EXPECT_FALSE(auto_edit_one(p));

  image::Image grey(300, 200, 3);
  std::fill(grey.pixels.begin(), grey.pixels.end(), 128);
  const fs::path preview = dir.path() / "0123456789abcdef_p.jpg";
  ASSERT_TRUE(image::write_jpeg(grey, 95, preview));
  p.preview = preview.string();
  auto e = auto_edit_one(p);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->auto_);
  EXPECT_EQ(e->skin, 0);
  // The tolerance allows for the JPEG, which may shift the grey a little; the settings for exact
  // grey 128 give -0.34.
  EXPECT_NEAR(e->exposure, -0.34f, 0.015f);
  Face f;
  f.x = 0.4f;
  f.y = 0.3f;
  f.w = 0.2f;
  f.h = 0.3f;
  f.score = 0.9f;
  p.faces = std::vector<Face>{f};
  auto with_face = auto_edit_one(p);
  ASSERT_TRUE(with_face);
  // This face has no landmarks: the automatic retouch goes by size and score, while the mask needs
  // landmarks too.
  EXPECT_EQ(with_face->skin, 35);
}

}  // namespace
}  // namespace quorvel::develop
