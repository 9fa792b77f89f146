/*
 * Feeds auto_settings small made-up images, mostly of one colour, and checks the Edit it returns
 * against fixed numbers. In a flat image the median is the fill value and the spread is zero, so a
 * changed result points to a changed rule and not to picture noise. Faces are given as fractions
 * of the image and act in two ways: their pixels can take over the exposure from the median, and a
 * large, certain face turns on the retouch. The images are built in memory and shared by no two
 * tests, so the order of the tests does not matter.
 */
#include "develop/auto.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel::develop {
namespace {

Rgb8 uniform(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Rgb8 img;
  img.width = w;
  img.height = h;
  // The width is widened first, so that the product is not worked out in 32 bits, where a large
  // image would wrap.
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
  }
  return img;
}

Face face(float x, float y, float w, float h, float score) {
  Face f;
  f.x = x;
  f.y = y;
  f.w = w;
  f.h = h;
  f.score = score;
  return f;
}

TEST(AutoSettings, UniformGreyWithoutFaces) {
  Rgb8 grey = uniform(300, 200, 128, 128, 128);
  Edit e = auto_settings(grey.view(), {});
  EXPECT_EQ(e.temp, 0);
  EXPECT_EQ(e.tint, 0);
  EXPECT_FLOAT_EQ(e.exposure, -0.34f);
  EXPECT_EQ(e.contrast, 20);
  EXPECT_EQ(e.highlights, 0);
  // -0 equals 0, so the comparison above passes for either sign and the sign needs a check of its
  // own.
  EXPECT_TRUE(std::signbit(e.highlights));  // -0, the negation of a rounded 0
  EXPECT_EQ(e.shadows, 0);
  EXPECT_EQ(e.whites, 20);
  EXPECT_EQ(e.blacks, -30);
  EXPECT_EQ(e.vibrance, 10);
  EXPECT_EQ(e.saturation, 0);
  EXPECT_EQ(e.clarity, 0);
  EXPECT_EQ(e.vignette, 0);
  EXPECT_EQ(e.angle, 0);
  EXPECT_FALSE(e.grayscale);
  EXPECT_FALSE(e.aspect);
  EXPECT_FALSE(e.preset);
  EXPECT_TRUE(e.auto_);
  EXPECT_EQ(e.skin + e.eyeBags + e.teeth + e.eyes, 0);
}

TEST(AutoSettings, GreyWithAFaceExposesForTheFace) {
  // 300 by 200 becomes a 256 by 171 work image; the face's inner region is
  // 25 by 26 pixels there.
  Rgb8 grey = uniform(300, 200, 128, 128, 128);
  Edit e = auto_settings(grey.view(), {face(0.4f, 0.3f, 0.2f, 0.3f, 0.9f)});
  // The same grey gave -0.34 without a face, so a face is exposed towards a brighter aim than the
  // whole image.
  EXPECT_FLOAT_EQ(e.exposure, 0.32f);
  EXPECT_EQ(e.skin, 35);
  EXPECT_EQ(e.eyeBags, 35);
  EXPECT_EQ(e.teeth, 25);
  EXPECT_EQ(e.eyes, 15);
}

TEST(AutoSettings, UniformExtremes) {
  // The temporary image lives until the end of the full expression, so its view holds for the
  // whole call; a view kept for a later line would dangle. Black has no light to scale up, yet the
  // exposure must come out as 1 and not as infinity.
  Edit black = auto_settings(uniform(64, 64, 0, 0, 0).view(), {});
  EXPECT_FLOAT_EQ(black.exposure, 1.0f);
  EXPECT_EQ(black.shadows, 30);
  EXPECT_EQ(black.blacks, 0);
  EXPECT_EQ(black.whites, 20);
  EXPECT_EQ(black.contrast, 20);

  Edit bright = auto_settings(uniform(64, 64, 230, 230, 230).view(), {});
  EXPECT_EQ(bright.temp, 0);
  EXPECT_EQ(bright.tint, 0);
  EXPECT_FLOAT_EQ(bright.exposure, -1.0f);
}

TEST(AutoSettings, ColourCastsGiveWhiteBalance) {
  struct Case {
    std::uint8_t r, g, b;
    float temp, tint;
  };
  // More blue than red raises temp, more red lowers it; more green raises tint. Tint does not grow
  // in step with the cast: green 6 below the mean of red and blue gives -12, while 15 above it
  // gives just 12.
  for (Case c : {Case{130, 128, 126, -6, 0}, Case{128, 128, 140, 16, -12},
                 Case{140, 128, 118, -20, 0}, Case{120, 135, 120, 0, 12}}) {
    Edit e = auto_settings(uniform(256, 256, c.r, c.g, c.b).view(), {});
    EXPECT_EQ(e.temp, c.temp) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(e.tint, c.tint) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// A 256 by 256 grey image (used unchanged) with a dark patch where the face
// region lies.
Rgb8 grey_with_dark_patch(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
  Rgb8 img = uniform(256, 256, 128, 128, 128);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) img.pixels[(y * 256 + x) * 3 + c] = 60;
  return img;
}

TEST(AutoSettings, FaceRegionNeedsTwelvePixels) {
  // The patch is 40 by 20, or 800 of 65536 pixels, so the median of the image stays at 128. The
  // dark value can reach the exposure only through a face.
  Rgb8 img = grey_with_dark_patch(90, 130, 40, 60);
  // Inner columns 100..110 (11) of one row: too few, the median decides.
  Face eleven = face(100.5f / 256 - 0.25f * 0.086f, 50.2f / 256 - 0.3f * 0.008f, 0.086f, 0.008f, 1);
  Edit few = auto_settings(img.view(), {eleven});
  EXPECT_FLOAT_EQ(few.exposure, -0.34f);
  // Two such faces pool to 22 pixels: the dark face region decides.
  Face second = eleven;
  // Two rows down is row 52, still inside the patch and apart from the first face's row 50.
  second.y += 2.0f / 256;
  Edit pooled = auto_settings(img.view(), {eleven, second});
  EXPECT_FLOAT_EQ(pooled.exposure, 1.0f);
  // A face below the score or width floor does not count.
  Face weak = second;
  weak.score = 0.49f;
  Face narrow = second;
  // 0.049 of 256 columns still leaves an inner half about 6 wide. With the other 11 that would
  // pass twelve pixels, so it is the width floor that keeps this face out.
  narrow.w = 0.049f;
  EXPECT_FLOAT_EQ(auto_settings(img.view(), {eleven, weak}).exposure, -0.34f);
  EXPECT_FLOAT_EQ(auto_settings(img.view(), {eleven, narrow}).exposure, -0.34f);
}

TEST(AutoSettings, RetouchNeedsALargeCertainFace) {
  Rgb8 img = uniform(64, 64, 128, 128, 128);
  struct Case {
    float w, score;
    bool on;
  };
  // The first case sits exactly on both floors and counts; each of the others misses one floor by
  // a little and is well above the other.
  for (Case c : {Case{0.08f, 0.5f, true}, Case{0.079f, 0.9f, false}, Case{0.3f, 0.49f, false}}) {
    Edit e = auto_settings(img.view(), {face(0.1f, 0.1f, c.w, 0.2f, c.score)});
    EXPECT_EQ(e.skin, c.on ? 35 : 0) << c.w << " " << c.score;
    EXPECT_EQ(e.eyes, c.on ? 15 : 0) << c.w << " " << c.score;
  }
}

TEST(AutoSettings, FacesOutsideTheImageAndOddValuesAreSafe) {
  Rgb8 img = uniform(50, 40, 100, 110, 120);
  const float nan = std::nanf("");
  // Two faces lie fully outside, one has no valid x and one is far too large. Turning NaN or 1e30
  // into an integer is undefined in C++, so such values must be dealt with before they become
  // pixel positions.
  std::vector<Face> faces = {face(-2, -2, 0.5f, 0.5f, 1), face(1.5f, 1.5f, 0.5f, 0.5f, 1),
                             face(nan, 0.1f, 0.2f, 0.2f, 1), face(0, 0, 1e30f, 1e30f, 1)};
  Edit e = auto_settings(img.view(), faces);
  EXPECT_TRUE(std::isfinite(e.exposure));
}

TEST(AutoSettings, ContrastyImageGetsToneSettings) {
  // Half black, half white: many clipped pixels at both ends.
  Rgb8 img = uniform(256, 256, 0, 0, 0);
  // Half of the bytes is 98304, which is 128 full rows of 768, so no pixel is split: the upper
  // half is white and the lower half black.
  for (std::size_t i = 0; i < img.pixels.size() / 2; ++i) img.pixels[i] = 255;
  Edit e = auto_settings(img.view(), {});
  EXPECT_EQ(e.contrast, -15);  // deviation 0.5 is far above 0.22
  EXPECT_EQ(e.highlights, -40);
  EXPECT_EQ(e.shadows, 30);
  EXPECT_EQ(e.blacks, 0);
}

TEST(AutoSettings, FractionsOfBytes) {
  Rgb8 img = uniform(2, 1, 255, 0, 51);
  auto f = rgb8_to_f32(img);
  // One entry per pixel with three channels each; 51 / 255 is 0.2.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_FLOAT_EQ(f[1][0], 1.0f);
  EXPECT_FLOAT_EQ(f[1][1], 0.0f);
  EXPECT_FLOAT_EQ(f[1][2], 0.2f);
}

}  // namespace
}  // namespace quorvel::develop
