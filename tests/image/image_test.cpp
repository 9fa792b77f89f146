/*
 * Checks the pixel operations on images small or regular enough for the results to be worked out
 * by hand. Orientation, grey conversion and box fitting are compared with tables of expected
 * values. The triangle filter is tested by properties it must keep, flat areas and linear ramps,
 * and area averaging by exact means. The last test ties the two ways of averaging together:
 * feeding rows one at a time must give the same image as the single call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.hpp"
#include "image/resample.hpp"

namespace quorvel::image {
namespace {

// `v` lists the samples row by row. It replaces the buffer whatever its length, so it must hold w
// * h values.
Image grey_from(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> v) {
  Image img(w, h, 1);
  img.pixels.assign(v.begin(), v.end());
  return img;
}

TEST(Orientation, EveryTransformLaysOutTheSourceAsTheTagMeans) {
  // 1 2 3
  // 4 5 6
  const Image src = grey_from(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    std::uint32_t value;
    std::uint32_t w, h;
    std::vector<std::uint8_t> expected;
  };
  // Values 5 to 8 swap the sides. For 6 the left column read upwards, 4 then 1, becomes the top
  // row. The values 0 and 9 lie outside the defined range and must leave the image as it is.
  const Case cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    const Image out = apply_orientation(src, orientation_from_value(c.value));
    EXPECT_EQ(out.width, c.w) << c.value;
    EXPECT_EQ(out.height, c.h) << c.value;
    EXPECT_EQ(out.pixels, c.expected) << c.value;
  }
}

// All six bytes differ, so a turn that moved samples instead of whole pixels would show. Turned
// clockwise, the left pixel ends up on top, which leaves the byte order unchanged.
TEST(Orientation, KeepsChannelsTogether) {
  Image src(2, 1, 3);
  src.pixels = {10, 11, 12, 20, 21, 22};
  const Image out = apply_orientation(src, Orientation::rotate_90);
  EXPECT_EQ(out.width, 1u);
  EXPECT_EQ(out.height, 2u);
  EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{10, 11, 12, 20, 21, 22}));
}

TEST(Grey, UsesRec709WeightsOnUnlinearisedSamples) {
  struct Case {
    std::uint8_t r, g, b;
  };
  const Case cases[] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                        {0, 0, 255}, {12, 200, 99},   {128, 128, 128}, {1, 2, 3}};
  for (const Case& c : cases) {
    // For (12, 200, 99) this gives 2.55 + 143.04 + 7.15 = 152.74, so the result must be 153;
    // cutting off the fraction would give 152 and fail.
    const double expected = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    Image rgba(1, 1, 4);
    // The alpha of 7 must have no influence on the grey value.
    rgba.pixels = {c.r, c.g, c.b, 7};
    const Image g = to_grey(rgba);
    ASSERT_EQ(g.channels, 1);
    // Half a step allows for rounding to a whole number, and the small extra for inexact weights.
    EXPECT_NEAR(g.pixels[0], expected, 0.5 + 1e-3)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // An image that is already grey keeps its samples.
  EXPECT_EQ(to_grey(grey_from(2, 1, {3, 250})).pixels, (std::vector<std::uint8_t>{3, 250}));
}

TEST(Fit, LargestSizeOfTheSameProportionsWithinTheBox) {
  struct Case {
    std::uint32_t w, h, bw, bh, ew, eh;
  };
  // The shorter side is rounded to nearest: 5 * 768 / 2048 = 1.875 gives 2, and 4000 * 2048 / 6000
  // = 1365.3 gives 1365. It does not drop below 1, as 10000 x 1 shows, and images smaller than the
  // box are enlarged.
  const Case cases[] = {
      {6000, 4000, 2048, 2048, 2048, 1365},
      {2048, 1365, 560, 560, 560, 373},
      {400, 300, 560, 560, 560, 420},
      {400, 300, 768, 768, 768, 576},
      {8000, 20, 2048, 2048, 2048, 5},
      {2048, 5, 768, 768, 768, 2},
      {4000, 6000, 2048, 2048, 1365, 2048},
      {10000, 1, 768, 768, 768, 1},
      {3, 2, 9, 8, 9, 6},
      {560, 560, 560, 560, 560, 560},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within(c.w, c.h, c.bw, c.bh), (Size{c.ew, c.eh})) << c.w << "x" << c.h;
  }
}

TEST(Triangle, UniformStaysUniformAtAnySize) {
  Image src(37, 23, 3);
  // With three channels, `i % 3` is the channel, so each channel is flat at 40, 41 or 42. The
  // result stays exact only if the filter weights add up to one, at the borders too.
  for (std::size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = std::uint8_t(40 + i % 3);
  // The sizes cover shrinking, enlarging, a change along one axis only, and a single pixel.
  for (auto [w, h] : {std::pair{9u, 8u}, {100u, 60u}, {37u, 5u}, {1u, 1u}}) {
    const Image out = resize_triangle(src, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) ASSERT_EQ(out.pixels[i], 40 + i % 3);
  }
}

TEST(Triangle, SameSizeIsACopyAndLinearRampsStayRamps) {
  Image ramp(64, 4, 1);
  // Steps of 4 keep the last column at 252, within a byte.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) ramp.row(y)[x] = std::uint8_t(x * 4);
  EXPECT_EQ(resize_triangle(ramp, 64, 4), ramp);
  // Halving: output pixel i is centred on source 2i + 0.5, value 8i + 2.
  const Image half = resize_triangle(ramp, 32, 4);
  // The end pixels are left out because the ramp does not continue past the border there.
  for (std::uint32_t x = 1; x < 31; ++x) EXPECT_NEAR(half.row(0)[x], 8 * x + 2, 1) << x;
  // Doubling: output pixel i is centred on source (i + 0.5) / 2 - 0.5.
  const Image twice = resize_triangle(ramp, 128, 4);
  // Output 3 is centred on source 1.25, so about 5 is expected.
  for (std::uint32_t x = 2; x < 126; ++x) {
    EXPECT_NEAR(twice.row(2)[x], 4 * ((x + 0.5) / 2 - 0.5), 1) << x;
  }
}

TEST(AreaAverage, EachOutputIsTheMeanOfTheAreaItCovers) {
  // 4 x 4 to 2 x 2: means of 2 x 2 blocks.
  const Image a =
      grey_from(4, 4, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150});
  EXPECT_EQ(reduce_area(a, 2, 2).pixels,
            (std::vector<std::uint8_t>{25, 45, 105, 125}));  // (0+10+40+50)/4 ...
  // 3 to 2 across: output 0 covers source [0, 1.5): (p0 + p1 / 2) / 1.5.
  const Image b = grey_from(3, 1, {30, 90, 150});
  const Image rb = reduce_area(b, 2, 1);
  // The middle pixel is split evenly between both outputs, giving 75 / 1.5 = 50 and 195 / 1.5 =
  // 130.
  EXPECT_EQ(rb.pixels[0], std::uint8_t(std::round((30 + 45) / 1.5)));
  EXPECT_EQ(rb.pixels[1], std::uint8_t(std::round((45 + 150) / 1.5)));
  // 1 x 3 to 1 x 2 down: the same along the other axis.
  const Image c = grey_from(1, 3, {30, 90, 150});
  EXPECT_EQ(reduce_area(c, 1, 2).pixels, rb.pixels);
}

TEST(AreaAverage, RowByRowFeedGivesTheWholeImageResult) {
  Image src(101, 67, 3);
  std::uint32_t s = 12345;
  // A linear congruential generator with a fixed seed, relying on 32-bit wrap-around, gives the
  // same noise on every run. The top byte is used because the low bits of such a generator repeat
  // quickly.
  for (auto& p : src.pixels) p = std::uint8_t((s = s * 1103515245u + 12345u) >> 24);
  const Image whole = reduce_area(src, 29, 13);
  AreaReducer r(101, 67, 29, 13, 3);
  // Every source row is pushed once, from the top, before the result is taken.
  for (std::uint32_t y = 0; y < 67; ++y) r.push_row(src.row(y));
  EXPECT_EQ(r.take(), whole);
  // And the mean over the whole image is kept (within rounding).
  double in = 0, out = 0;
  for (auto p : src.pixels) in += p;
  for (auto p : whole.pixels) out += p;
  EXPECT_NEAR(in / src.pixels.size(), out / whole.pixels.size(), 1.0);
}

}  // namespace
}  // namespace quorvel::image
