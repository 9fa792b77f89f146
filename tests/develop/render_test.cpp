/*
 * Builds small pictures in memory, flat, patterned or noise from a fixed seed, and checks what the
 * photo renderer makes of them. Crop and size rules are checked as numbers first; then whole
 * pictures go through render_edit, with or without a retouch mask. The result is compared with a
 * second render, which must match byte for byte, or with the colour rules worked out again here in
 * plain float, which may differ by one level. The later tests call the reduced copies, the sampler
 * and the number conversions directly. No test depends on another or leaves state behind.
 */
#include "develop/render.hpp"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "develop/numeric.hpp"

namespace quorvel::develop {
namespace {

// An RGB image filled by `fill(x, y, rgb)`.
template <typename F>
Rgb8 make_image(std::uint32_t w, std::uint32_t h, F fill) {
  Rgb8 img;
  img.width = w;
  img.height = h;
  // Rows are packed with no padding, 3 bytes a pixel. The width is widened first so that the
  // product is not computed in 32 bits.
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  // Row by row, left to right: fills that draw from a random generator depend on this order, and
  // another order would give a different picture for the same seed.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) fill(x, y, &img.pixels[(y * w + x) * 3]);
  return img;
}

Rgb8 uniform(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return make_image(w, h, [&](auto, auto, std::uint8_t* p) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  });
}

// The sequence of mt19937 is fixed by the C++ standard, so a seed names the same picture on every
// platform. Each channel takes its own draw and keeps the low 8 bits.
Rgb8 noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  return make_image(w, h, [&](auto, auto, std::uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng() & 0xff);
  });
}

// Points at the pixel's three bytes inside `img`, so it is valid only while that image lives and
// keeps its buffer. Nothing checks x and y against the size.
const std::uint8_t* px(const Rgb8& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 3];
}

// ---- crop rule and output size ----

TEST(CropRule, SizesForAnglesAspectsAndCaps) {
  // `cap` alone switches the limit on: rows without it carry a long_edge of 0 and still expect the
  // full size, while a cap with a long edge of 0 expects 1 by 1.
  struct Case {
    std::uint32_t w, h;
    float angle;
    std::optional<float> aspect;
    bool cap;
    std::uint32_t long_edge;
    std::uint32_t out_w, out_h;
  };
  // Some of the sums: the 2048 cap turns 3000 by 2000 into 2048 * 2000 / 3000 = 1365 rows; aspect
  // 2/3 keeps the height and gives 2000 * 2 / 3 = 1333 columns; a square at 45 degrees has the
  // side 2000 / (sin 45 + cos 45) = 1414. Aspects of 0.05 and -1 expect the same size as no aspect
  // at all.
  const Case cases[] = {
      {560, 373, 0, std::nullopt, false, 0, 560, 373},
      {3000, 2000, 10, std::nullopt, false, 0, 2409, 1606},
      {3000, 2000, 10, std::nullopt, true, 2048, 2048, 1365},
      {6000, 4000, 0, std::nullopt, true, 2048, 2048, 1365},
      {6000, 4000, 0, std::nullopt, true, 10000, 6000, 4000},  // the cap never enlarges
      {3000, 2000, 0, 2.0f / 3.0f, false, 0, 1333, 2000},
      {3000, 2000, 0, 0.05f, false, 0, 3000, 2000},
      {3000, 2000, 0, -1.0f, false, 0, 3000, 2000},
      {560, 373, -5, 1.0f, false, 0, 344, 344},
      {3000, 2000, 45, 1.0f, false, 0, 1414, 1414},
      {560, 373, 10, std::nullopt, false, 0, 450, 299},
      {560, 373, 0, 1.0f, false, 0, 373, 373},
      {560, 373, 0, std::nullopt, true, 0, 1, 1},
      {1, 1, 30, std::nullopt, false, 0, 1, 1},
  };
  for (const Case& c : cases) {
    CropFrame f = crop_frame(c.w, c.h, c.angle, c.aspect);
    Size s = output_size(f, c.cap, c.long_edge);
    EXPECT_EQ(s, (Size{c.out_w, c.out_h}))
        << c.w << "x" << c.h << " angle " << c.angle << " aspect " << c.aspect.value_or(0);
    // The crop stays centred on the source whatever the angle and aspect.
    EXPECT_FLOAT_EQ(f.cx, c.w / 2.0f);
    EXPECT_FLOAT_EQ(f.cy, c.h / 2.0f);
  }
  // The frame before rounding: the height is 2000 / (1.5 * sin 10 + cos 10) = 2000 / 1.2453 =
  // 1606.1, and the width is 1.5 times that.
  CropFrame f = crop_frame(3000, 2000, 10, std::nullopt);
  EXPECT_NEAR(f.cw, 2409.1, 0.05);
  EXPECT_NEAR(f.ch, 1606.1, 0.05);
}

TEST(CropRule, KeptRectangleStaysInsideTheImage) {
  for (float angle : {-45.0f, -20.0f, -3.0f, 0.5f, 7.0f, 33.0f, 45.0f, 90.0f}) {
    for (std::optional<float> aspect :
         {std::optional<float>(), std::optional<float>(1.0f), std::optional<float>(0.8f),
          std::optional<float>(16.0f / 9)}) {
      CropFrame f = crop_frame(4000, 3000, angle, aspect);
      for (float sx : {-0.5f, 0.5f})
        for (float sy : {-0.5f, 0.5f}) {
          // Each corner is half the kept size away from the centre, turned by the frame's own sine
          // and cosine into source coordinates.
          float du = sx * f.cw, dv = sy * f.ch;
          float x = (f.cx + du * f.cos_theta) - dv * f.sin_theta;
          float y = (f.cy + du * f.sin_theta) + dv * f.cos_theta;
          // Half a pixel of slack on each side of 0..4000 and 0..3000 absorbs float rounding.
          EXPECT_GE(x, -0.5f);
          EXPECT_LE(x, 4000.5f);
          EXPECT_GE(y, -0.5f);
          EXPECT_LE(y, 3000.5f);
        }
      if (aspect) {
        EXPECT_NEAR(f.cw / f.ch, *aspect, 1e-4) << angle;
      }
    }
  }
}

TEST(CropRule, SettingsThatAreNotNumbersGiveOnePixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Rgb8 src = noise(20, 10, 1);
  // The sine and cosine of infinity are NaN, so both angles spoil every later sum; the size must
  // still come out as at least one pixel.
  for (float angle : {nan, inf}) {
    Edit e;
    e.angle = angle;
    Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.height, 1u);
  }
  Edit e;
  e.aspect = inf;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  // For an infinite aspect only the agreement between buffer and dimensions is checked, not the
  // size itself.
  EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height * 3);
}

// ---- pixel arithmetic ----

TEST(Render, SameResultInsideASmallArenaAndFromParallelTasks) {
  // The export renders inside an arena of 3 threads, the edited thumbnails
  // one photo per task; the rows then run nested on the same workers.
  Rgb8 src = noise(300, 200, 21);
  Edit e;
  e.clarity = 40;
  e.angle = 3;
  e.vignette = -30;
  Rgb8 want = render_edit(src.view(), e, false, 0, nullptr);
  tbb::task_arena arena(3);
  Rgb8 in_arena;
  // The cap is on here but cannot bite: 1000 is above any side a 300 by 200 source gives, so the
  // pixels can be compared with the uncapped render.
  arena.execute([&] { in_arena = render_edit(src.view(), e, true, 1000, nullptr); });
  EXPECT_EQ(in_arena.pixels, want.pixels);
  // Sized before the loop so that each task assigns its own element and the vector never grows
  // under the others.
  std::vector<Rgb8> many(6);
  tbb::parallel_for(0, 6, [&](int i) { many[i] = render_edit(src.view(), e, false, 0, nullptr); });
  for (const Rgb8& r : many) EXPECT_EQ(r.pixels, want.pixels);
}

TEST(Render, NeutralEditReproducesTheSource) {
  // Noise makes a sampling shift of a fraction of a pixel, or a loss in a gamma round trip, show
  // up as changed bytes, which a flat picture would hide.
  Rgb8 src = noise(560, 373, 7);
  Rgb8 out = render_edit(src.view(), Edit{}, false, 0, nullptr);
  ASSERT_EQ(out.width, 560u);
  ASSERT_EQ(out.height, 373u);
  EXPECT_EQ(out.pixels, src.pixels);
}

TEST(Render, GreyAndAlphaSourcesAreReadAsRgb) {
  std::vector<std::uint8_t> grey = {10, 200, 30, 40};
  // The first pixel has alpha 0 and still expects its colour unchanged: alpha is dropped, not
  // multiplied in.
  std::vector<std::uint8_t> rgba = {10, 20, 30, 0, 40, 50, 60, 255};
  Rgb8 g = render_edit({grey.data(), 2, 2, 1}, Edit{}, false, 0, nullptr);
  EXPECT_EQ(g.pixels,
            (std::vector<std::uint8_t>{10, 10, 10, 200, 200, 200, 30, 30, 30, 40, 40, 40}));
  Rgb8 c = render_edit({rgba.data(), 2, 1, 4}, Edit{}, false, 0, nullptr);
  EXPECT_EQ(c.pixels, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
}

// The colour steps for one pixel whose clarity base equals the pixel, away
// from any vignette, written out from the rules of the renderer.
std::array<float, 3> expected_colour(const Edit& e, std::array<std::uint8_t, 3> in) {
  // Smooth step from 0 at e0 to 1 at e1, flat outside: s(0, 0.6, 0.3) has t = 0.5 and gives 0.25 *
  // 2 = 0.5.
  auto s = [](float e0, float e1, float x) {
    float t = std::min(std::max((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3 - 2 * t);
  };
  // The weights add up to 1, so a grey keeps its value.
  auto lum = [](float r, float g, float b) { return (0.2126f * r + 0.7152f * g) + 0.0722f * b; };
  auto cl = [](float x) { return std::min(std::max(x, 0.0f), 1.0f); };
  float t = e.temp / 100, n = e.tint / 100;
  // Temp moves red and blue in opposite directions, tint moves green alone: temp 100 gives gains
  // of 1.3, 1 and 0.7.
  float gains[3] = {1 + 0.3f * t, 1 - 0.25f * n, 1 - 0.3f * t};
  // Exposure counts in stops, so 1 doubles the linear light and -1 halves it.
  float E = std::pow(2.0f, e.exposure);
  float c[3];
  for (int i = 0; i < 3; ++i) {
    // Gains and exposure act on linear light. The floor at 0 matters because a negative base with
    // a fractional power is NaN; there is no ceiling, so values above 1 go on.
    float lin = std::max(std::pow(in[i] / 255.0f, 2.2f) * gains[i] * E, 0.0f);
    c[i] = std::pow(lin, 1 / 2.2f);
  }
  // Clarity: the base holds the same colour, so l - lb is 0.
  float l = cl(lum(c[0], c[1], c[2]));
  // One offset for all three channels, chosen by luminance alone. With highlights at 100 and l at
  // 0.7 the first term adds 0.25 * 0.5 = 0.125, while whites only begin to act above 0.7.
  float tone = 0.25f * (e.highlights / 100) * s(0.4f, 1, l) +
               0.25f * (e.shadows / 100) * (1 - s(0, 0.6f, l)) +
               0.15f * (e.whites / 100) * s(0.7f, 1, l) +
               0.12f * (e.blacks / 100) * (1 - s(0, 0.3f, l));
  // Contrast stretches around 0.5, after the tone offset: at 60 the factor is 1.3 and 0.6 becomes
  // 0.63.
  for (float& v : c) v = (v + tone - 0.5f) * (1 + 0.5f * (e.contrast / 100)) + 0.5f;
  float lc = lum(c[0], c[1], c[2]);
  // Grayscale replaces vibrance and saturation altogether, so those sliders have no effect beside
  // it.
  if (e.grayscale) {
    c[0] = c[1] = c[2] = lc;
  } else {
    // Vibrance works less the more colourful the pixel already is: at 80 with a channel range of
    // 0.25 it scales by 1 + 0.8 * 0.75 = 1.6. A saturation of -100 makes f 0 and leaves only lc.
    float sat = cl(std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
    float f = (1 + (e.vibrance / 100) * (1 - sat)) * (1 + e.saturation / 100);
    for (float& v : c) v = lc + (v - lc) * f;
  }
  // Left unclamped so that a caller can see whether a value passed 1; byte() does the clamping.
  return {c[0], c[1], c[2]};
}

std::uint8_t byte(float v) {
  return static_cast<std::uint8_t>(std::min(std::max(v, 0.0f), 1.0f) * 255 + 0.5f);
}

TEST(Render, SlidersOnKnownPixelsFollowTheColourRules) {
  // Every case starts from a default Edit, so only the fields it names are moved.
  auto edit = [](auto set) {
    Edit e;
    set(e);
    return e;
  };
  const Edit edits[] = {
      edit([](Edit& e) { e.exposure = 1; }),
      edit([](Edit& e) { e.exposure = -1.5f; }),
      edit([](Edit& e) { e.contrast = 60; }),
      edit([](Edit& e) { e.contrast = -80; }),
      edit([](Edit& e) { e.highlights = -100; }),
      edit([](Edit& e) { e.shadows = 100; }),
      edit([](Edit& e) { e.whites = 70; }),
      edit([](Edit& e) { e.blacks = -60; }),
      edit([](Edit& e) { e.temp = 40; }),
      edit([](Edit& e) { e.temp = -100; }),
      edit([](Edit& e) { e.tint = 50; }),
      edit([](Edit& e) { e.vibrance = 80; }),
      edit([](Edit& e) { e.saturation = -100; }),
      edit([](Edit& e) { e.saturation = 60; }),
      edit([](Edit& e) { e.grayscale = true; }),
      edit([](Edit& e) { e.clarity = 80; }),
      edit([](Edit& e) {
        e.exposure = 0.7f;
        e.contrast = 25;
        e.highlights = -40;
        e.shadows = 30;
        e.temp = 15;
        e.tint = -10;
        e.vibrance = 20;
        e.saturation = 10;
      }),
      edit([](Edit& e) {
        e.exposure = -0.4f;
        e.whites = 20;
        e.blacks = -20;
        e.grayscale = true;
        e.contrast = -30;
      }),
  };
  const std::array<std::uint8_t, 3> colours[] = {{0, 0, 0},      {255, 255, 255}, {128, 128, 128},
                                                 {200, 120, 60}, {20, 40, 90},    {250, 10, 128}};
  for (const Edit& e : edits) {
    for (auto col : colours) {
      // A flat picture makes the clarity base equal to the pixel, which expected_colour takes for
      // granted; that is also why the case with clarity 80 must change nothing.
      Rgb8 src = uniform(9, 7, col[0], col[1], col[2]);
      Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
      auto want = expected_colour(e, col);
      // Corners, edges and centre should all agree, since no rule used here depends on position.
      for (std::uint32_t y : {0u, 3u, 6u})
        for (std::uint32_t x : {0u, 4u, 8u})
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px(out, x, y)[c], byte(want[c]), 1)
                << "colour " << int(col[0]) << "," << int(col[1]) << "," << int(col[2])
                << " channel " << c << " exposure " << e.exposure << " contrast " << e.contrast;
    }
  }
}

TEST(Render, NothingIsClippedBeforeTheLastStep) {
  // Exposure pushes both values above 1; a strong negative contrast brings
  // them back, still apart.
  Rgb8 src = make_image(2, 1, [](std::uint32_t x, auto, std::uint8_t* p) {
    p[0] = p[1] = p[2] = x == 0 ? 200 : 240;
  });
  Edit e;
  e.exposure = 2;
  // The contrast factor is 1 - 0.75 = 0.25. The two values reach about 1.47 and 1.77 after
  // exposure and come back to about 0.74 and 0.82; clipped at 1 in between, both would end at
  // 0.625.
  e.contrast = -150;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  auto a = expected_colour(e, {200, 200, 200});
  auto b = expected_colour(e, {240, 240, 240});
  // If either expected value reached 1, the final clamp could hide the difference, so the
  // comparison below would prove nothing.
  ASSERT_LT(a[0], 1.0f);
  ASSERT_LT(b[0], 1.0f);
  EXPECT_NEAR(px(out, 0, 0)[0], byte(a[0]), 1);
  EXPECT_NEAR(px(out, 1, 0)[0], byte(b[0]), 1);
  EXPECT_LT(px(out, 0, 0)[0], px(out, 1, 0)[0]);
}

TEST(Render, GrayscaleGivesEqualChannelsAndVignetteScalesThemAlike) {
  Rgb8 src = noise(64, 48, 3);
  Edit e;
  e.grayscale = true;
  e.vignette = -60;
  // Set so that the test also shows grayscale winning over saturation.
  e.saturation = 50;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
    EXPECT_EQ(out.pixels[i], out.pixels[i + 1]);
    EXPECT_EQ(out.pixels[i], out.pixels[i + 2]);
  }
}

TEST(Render, VignetteKeepsTheCentreAndDarkensTheCorners) {
  // Odd sizes put the centre of pixel (50, 40) exactly in the middle, 50.5 / 101 = 0.5, where the
  // radius is 0.
  const std::uint32_t w = 101, h = 81;
  Rgb8 src = uniform(w, h, 200, 200, 200);
  Edit e;
  e.vignette = -100;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  EXPECT_EQ(px(out, 50, 40)[0], 200);
  // Corner pixel centre: r from the pixel's own position.
  float u = 0.5f / w, v = 0.5f / h;
  // Position runs from 0 to 1 on each axis, so a true corner is sqrt(0.5) from the middle; the
  // factor sqrt(2) makes that radius 1.
  float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 1.4142135f;
  float t = std::min(std::max((r - 0.35f) / 0.65f, 0.0f), 1.0f);
  // Nothing darkens within a radius of 0.35, and the light falls to 0.3 at radius 1. The centre of
  // a corner pixel lies just short of that.
  float factor = 1 - 0.7f * t * t * (3 - 2 * t);
  EXPECT_NEAR(factor, 0.3f, 0.02f);
  for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
    EXPECT_NEAR(px(out, x, y)[1], byte(200 / 255.0f * factor), 1);
}

TEST(Render, ClarityRaisesDetailAgainstTheSmallBase) {
  // A bright spot on a mid-grey field: clarity lifts it further above the
  // 64 by 64 base, and leaves the flat field alone.
  Rgb8 src = make_image(512, 512, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    // One pixel of the base covers 512 / 64 = 8 source pixels, so this 6 pixel spot is averaged
    // with its surroundings there and stands out against the base.
    bool spot = x >= 253 && x < 259 && y >= 253 && y < 259;
    p[0] = p[1] = p[2] = spot ? 170 : 110;
  });
  Edit e;
  e.clarity = 100;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  EXPECT_GT(px(out, 256, 256)[0], 180);
  EXPECT_EQ(px(out, 5, 5)[0], 110);
}

TEST(Render, PositiveAngleTurnsThePictureCounterClockwise) {
  // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
  Rgb8 src = make_image(64, 64, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    bool right = x >= 32, bottom = y >= 32;
    // Red is lit in two opposite quadrants, green in the right half and blue in the bottom half,
    // so each quadrant can be told apart by its channels.
    p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
    p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
    p[2] = bottom ? 255 : 0;
  });
  Edit e;
  e.angle = 90;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  ASSERT_EQ(out.width, 64u);
  // The output's top-left now shows the source's top-right (green).
  const std::uint8_t* tl = px(out, 8, 8);
  // The probes sit 8 pixels in from the edges, far from the seams at 32, so no blending between
  // quadrants disturbs the exact values.
  EXPECT_EQ(tl[0], 0);
  EXPECT_EQ(tl[1], 255);
  EXPECT_EQ(tl[2], 0);
  const std::uint8_t* bl = px(out, 8, 56);  // source top-left (red)
  EXPECT_EQ(bl[0], 255);
  EXPECT_EQ(bl[1], 0);
}

TEST(Render, OnePixelSourceFillsEveryOutputPixel) {
  Rgb8 src = uniform(1, 1, 12, 34, 56);
  Edit e;
  // The crop is smaller than the pixel it is cut from, so sampling finds no neighbours and must
  // fall back on the one pixel there is.
  e.aspect = 3.0f;
  e.angle = 20;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
    EXPECT_EQ(out.pixels[i], 12);
    EXPECT_EQ(out.pixels[i + 1], 34);
    EXPECT_EQ(out.pixels[i + 2], 56);
  }
}

TEST(Render, ExtremeSlidersStayDefined) {
  Rgb8 src = noise(16, 16, 9);
  Edit e;
  // 2 to the power 300 is beyond float, so infinities, and NaN from subtracting them, can reach
  // the last conversion. Only the size is checked, as no colour is meaningful here.
  e.exposure = 300;
  e.contrast = 1e30f;
  e.vibrance = -1e30f;
  e.clarity = 1e30f;
  e.vignette = 1e30f;
  Rgb8 out = render_edit(src.view(), e, false, 0, nullptr);
  EXPECT_EQ(out.pixels.size(), 16u * 16 * 3);
}

// ---- retouch through the mask ----

MaskImage painted_mask(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t x1,
                       std::array<std::uint8_t, 4> amounts) {
  // Left half: R skin, G eye bags, B teeth; right half: R eyes. Painted in
  // columns [x0, x1) of each half.
  MaskImage m;
  m.face_width = 1.0f;  // blur1 reduces by a twenty-fifth of the width
  // The mask holds two halves side by side, each as wide as the photo: photo column x is read at x
  // in the left half and at w + x in the right.
  m.image = make_image(2 * w, h, [&](std::uint32_t x, auto, std::uint8_t* p) {
    bool right = x >= w;
    std::uint32_t col = right ? x - w : x;
    bool on = col >= x0 && col < x1;
    p[0] = on ? (right ? amounts[3] : amounts[0]) : 0;
    p[1] = on && !right ? amounts[1] : 0;
    p[2] = on && !right ? amounts[2] : 0;
  });
  return m;
}

Rgb8 skin_texture(std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(11);
  return make_image(w, h, [&](auto, auto, std::uint8_t* p) {
    // The draw is unsigned, so it is made an int before 10 is taken off; otherwise small draws
    // would wrap. One j from -10 to 10 serves all three channels, which varies brightness and
    // keeps every value within a byte.
    int j = static_cast<int>(rng() % 21) - 10;
    p[0] = static_cast<std::uint8_t>(200 + j);
    p[1] = static_cast<std::uint8_t>(150 + j);
    p[2] = static_cast<std::uint8_t>(120 + j);
  });
}

TEST(Retouch, ActsOnlyWherePainted) {
  const std::uint32_t w = 120, h = 80;
  Rgb8 src = skin_texture(w, h);
  MaskImage mask = painted_mask(w, h, 40, 80, {255, 255, 255, 255});
  Edit e;
  e.skin = 100;
  e.eyeBags = 100;
  e.teeth = 100;
  e.eyes = 100;
  // Same sliders but no mask, so any difference from `touched` comes from the painted areas.
  Rgb8 plain = render_edit(src.view(), e, false, 0, nullptr);
  Rgb8 touched = render_edit(src.view(), e, false, 0, &mask);
  int changed_inside = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      bool outside = x < 38 || x >= 82;  // two columns of bilinear spill at the edges
      bool inside = x >= 42 && x < 78;
      if (outside) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(px(touched, x, y)[c], px(plain, x, y)[c]) << x;
      }
      if (inside && std::memcmp(px(touched, x, y), px(plain, x, y), 3) != 0) ++changed_inside;
    }
  }
  // Every inner pixel must change: columns 42 to 77 are 36, over 80 rows.
  EXPECT_EQ(changed_inside, 36 * 80);
}

TEST(Retouch, SkinSmoothingFollowsTheBlurAndTheRule) {
  const std::uint32_t w = 100, h = 60;
  Rgb8 src = skin_texture(w, h);
  MaskImage mask = painted_mask(w, h, 0, w, {255, 0, 0, 0});
  Edit e;
  e.skin = 80;
  Rgb8 out = render_edit(src.view(), e, false, 0, &mask);
  // Smoothing brings neighbouring pixels closer together.
  auto spread = [&](const Rgb8& img) {
    // Sum of the steps in red between neighbours along row 30, a measure of how rough the texture
    // is.
    double sum = 0;
    for (std::uint32_t x = 1; x < w; ++x)
      sum += std::abs(px(img, x, 30)[0] - px(img, x - 1, 30)[0]);
    return sum;
  };
  EXPECT_LT(spread(out), spread(src) * 0.5);

  // One pixel by the rule, with the blur sample read back from a
  // resize of the same size.
  BlurSizes bs = blur_sizes(w, h, mask.face_width);
  Rgb8 blur1 = resize_triangle(src.view(), bs.blur1.width, bs.blur1.height);
  const std::uint32_t x = 37, y = 23;
  // Pixel centres, scaled to 0..1: column 37 of 100 is 0.375.
  float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
  Rgbf l1 = sample_bilinear(blur1.view(), u, v);
  const std::uint8_t* p = px(src, x, y);
  float c[3] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  float l[3] = {l1.r, l1.g, l1.b};
  for (int i = 0; i < 3; ++i) {
    // The edit leaves temp, tint and exposure alone, hence the factors of 1. Pixel and blur both
    // take this step before they are subtracted.
    c[i] = wb_exact(c[i], 1, 1);
    l[i] = wb_exact(l[i], 1, 1);
  }
  auto s = [](float e0, float e1, float x) {
    float t = std::min(std::max((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3 - 2 * t);
  };
  // Blue and red chroma, centred on 0. The texture's middle colour, 200, 150, 120, gives about
  // -0.09 and 0.11, so both gates in k are fully open.
  float cb = (-0.1687f * c[0] - 0.3313f * c[1]) + 0.5f * c[2];
  float cr = (0.5f * c[0] - 0.4187f * c[1]) - 0.0813f * c[2];
  // Two colour gates, then the slider at 80 as 0.8, then the mask at 255 as 1.0.
  float k = s(0.005f, 0.04f, cr) * (1 - s(0, 0.05f, cb)) * 0.8f * 1.0f;
  float d[3] = {c[0] - l[0], c[1] - l[1], c[2] - l[2]};
  // Differences from the blur of up to 0.06 in luma are smoothed in full, and from 0.16 on they
  // are kept as real detail.
  float keep = 1 - s(0.06f, 0.16f, std::fabs(luma(d[0], d[1], d[2])));
  for (int i = 0; i < 3; ++i) {
    // With k at 0.8 and keep at 1 this removes 0.8 * 0.9 = 72 percent of the difference from the
    // blur.
    float want = c[i] - d[i] * k * 0.9f * keep;
    want = (want - 0.5f) * 1 + 0.5f;
    EXPECT_NEAR(px(out, x, y)[i], byte(want), 1) << i;
  }
}

TEST(Retouch, RowsOutsideThePaintedBandMatchAFullRender) {
  // Mask A is painted in a band of rows only, so most rows never look at the
  // blurs; mask B adds a painted column at the far right of every row, so
  // every row runs the retouch. On the left of the picture both must agree.
  const std::uint32_t w = 160, h = 120;
  Rgb8 src = skin_texture(w, h);
  MaskImage a = painted_mask(w, h, 30, 70, {255, 255, 255, 255});
  // Clears both halves outside rows 50 to 69.
  for (std::uint32_t y = 0; y < h; ++y)
    if (y < 50 || y >= 70)
      for (std::uint32_t x = 0; x < 2 * w; ++x)
        for (int c = 0; c < 3; ++c) a.image.pixels[(y * 2 * w + x) * 3 + c] = 0;
  MaskImage b = a;
  // The last column belongs to the right half, so this paints eyes at photo column 159 in every
  // row.
  for (std::uint32_t y = 0; y < h; ++y) b.image.pixels[(y * 2 * w + 2 * w - 1) * 3] = 255;
  // Under a rotation one output row crosses many source rows, so the painted band cannot be found
  // from the output row number alone.
  for (float angle : {0.0f, 7.0f, -12.0f}) {
    Edit e;
    e.angle = angle;
    e.skin = 60;
    e.eyeBags = 40;
    e.teeth = 30;
    e.eyes = 50;
    Rgb8 ra = render_edit(src.view(), e, false, 0, &a);
    Rgb8 rb = render_edit(src.view(), e, false, 0, &b);
    Rgb8 plain = render_edit(src.view(), e, false, 0, nullptr);
    int band_changed = 0;
    // Only the left half is compared, because on the right mask b does retouch its extra column.
    for (std::uint32_t y = 0; y < ra.height; ++y)
      for (std::uint32_t x = 0; x < ra.width / 2; ++x) {
        ASSERT_EQ(std::memcmp(px(ra, x, y), px(rb, x, y), 3), 0) << angle << " " << x << "," << y;
        band_changed += std::memcmp(px(ra, x, y), px(plain, x, y), 3) != 0;
      }
    // Shows that the band was retouched at all; without it two untouched pictures would pass as
    // equal.
    EXPECT_GT(band_changed, 200) << angle;
  }
}

TEST(Retouch, ZeroOrNegativeAmountsDoNothing) {
  const std::uint32_t w = 60, h = 40;
  Rgb8 src = skin_texture(w, h);
  MaskImage mask = painted_mask(w, h, 0, w, {255, 255, 255, 255});
  Edit e;
  e.contrast = 10;
  Rgb8 plain = render_edit(src.view(), e, false, 0, nullptr);
  // The mask is fully painted, yet all four amounts are still 0.
  EXPECT_EQ(render_edit(src.view(), e, false, 0, &mask).pixels, plain.pixels);
  e.skin = -50;
  e.eyes = -20;
  EXPECT_EQ(render_edit(src.view(), e, false, 0, &mask).pixels, plain.pixels);
  // One amount above 0 beside negative ones: only that one acts.
  e.teeth = 100;
  Edit only_teeth;
  only_teeth.contrast = 10;
  only_teeth.teeth = 100;
  EXPECT_EQ(render_edit(src.view(), e, false, 0, &mask).pixels,
            render_edit(src.view(), only_teeth, false, 0, &mask).pixels);
  // Teeth must have a visible effect on this picture, or the equality above would hold for any
  // handling of the negative amounts.
  EXPECT_NE(render_edit(src.view(), only_teeth, false, 0, &mask).pixels, plain.pixels);
}

// ---- sizes of the reduced copies ----

TEST(ReducedCopies, ClarityBaseAndBlurSizes) {
  struct Fit {
    std::uint32_t w, h;
    Size want;
  };
  // The long side becomes 64 and the short one follows: 373 * 64 / 560 = 42.6, rounded to 43.
  // Smaller pictures are enlarged, not left alone.
  for (Fit f : {Fit{560, 373, {64, 43}}, Fit{373, 560, {43, 64}}, Fit{64, 64, {64, 64}},
                Fit{32, 16, {64, 32}}, Fit{1, 1, {64, 64}}})
    EXPECT_EQ(fit_size(f.w, f.h, 64), f.want) << f.w << "x" << f.h;

  // The face is 0.2 * 560 = 112 pixels wide and a twenty-fifth of that is 4.48, so blur1 is 560 /
  // 4.48 = 125 by 373 / 4.48 = 83. Each side of blur2 is about 2.83 times smaller again.
  BlurSizes a = blur_sizes(560, 373, 0.2f);
  EXPECT_EQ(a.blur1, (Size{125, 83}));
  EXPECT_EQ(a.blur2, (Size{44, 29}));
  // Here the step is 0.03 * 560 / 25 = 0.67 pixels; below 1 blur1 keeps the source size and is not
  // enlarged, while blur2 still shrinks.
  BlurSizes b = blur_sizes(560, 373, 0.03f);
  EXPECT_EQ(b.blur1, (Size{560, 373}));
  EXPECT_EQ(b.blur2, (Size{198, 132}));
  // An endless face width must stop at one pixel, not at an empty picture.
  BlurSizes c = blur_sizes(560, 373, std::numeric_limits<float>::infinity());
  EXPECT_EQ(c.blur1, (Size{1, 1}));
}

TEST(ReducedCopies, TriangleResizeAveragesAndKeepsFlatAreas) {
  Rgb8 flat = uniform(300, 200, 77, 140, 3);
  // Neither 300 / 7 nor 200 / 5 need line up with whole weights, so exact equality shows that the
  // weights are normalised for every output pixel.
  Rgb8 small = resize_triangle(flat.view(), 7, 5);
  for (std::size_t i = 0; i < small.pixels.size(); i += 3) {
    EXPECT_EQ(small.pixels[i], 77);
    EXPECT_EQ(small.pixels[i + 1], 140);
    EXPECT_EQ(small.pixels[i + 2], 3);
  }
  // Alternating columns of 0 and 200 reduce to their mean.
  Rgb8 stripes = make_image(400, 10, [](std::uint32_t x, auto, std::uint8_t* p) {
    p[0] = p[1] = p[2] = x % 2 ? 200 : 0;
  });
  Rgb8 r = resize_triangle(stripes.view(), 20, 10);
  // Leaves out the first two and last two pixels of the buffer. Reading red alone is enough, as
  // the stripes are grey.
  for (std::size_t i = 3 * 2; i + 3 * 2 < r.pixels.size(); i += 3) EXPECT_NEAR(r.pixels[i], 100, 2);
  // At its own size an image comes back unchanged (a face narrower than the
  // blur's target leaves blur1 as sharp as the source).
  Rgb8 detail = noise(31, 17, 5);
  EXPECT_EQ(resize_triangle(detail.view(), 31, 17).pixels, detail.pixels);
  // Enlarging a 1 by 1 image fills every pixel.
  Rgb8 one = uniform(1, 1, 9, 8, 7);
  Rgb8 big = resize_triangle(one.view(), 64, 64);
  EXPECT_EQ(big.pixels[64 * 64 * 3 - 1], 7);
}

TEST(Sampling, BilinearBetweenPixelCentres) {
  std::vector<std::uint8_t> img = {0, 0, 0, 100, 200, 255, 50, 50, 50, 150, 250, 5};
  PixelView v{img.data(), 2, 2, 3};
  Rgbf c = sample_bilinear(v, 0.5f, 0.5f);  // the middle: mean of four
  // Each of the four pixels weighs a quarter: 300 / 4 = 75.
  EXPECT_FLOAT_EQ(c.r, (0 + 100 + 50 + 150) / 4.0f / 255.0f);
  Rgbf corner = sample_bilinear(v, 0.0f, 0.0f);  // clamped at the edge
  EXPECT_FLOAT_EQ(corner.g, 0.0f);
  Rgbf far = sample_bilinear(v, 5.0f, -3.0f);  // outside: top-right pixel
  EXPECT_FLOAT_EQ(far.b, 1.0f);
  // A NaN coordinate counts as the left edge; 0.9 down lies past the centre of the lower row, so
  // the answer is the bottom-left pixel.
  Rgbf nan = sample_bilinear(v, std::numeric_limits<float>::quiet_NaN(), 0.9f);
  EXPECT_FLOAT_EQ(nan.r, 50 / 255.0f);
}

TEST(Sampling, LastColumnOfAVeryWideImageStaysInside) {
  // 2^24 + 4 columns: the last index, 2^24 + 3, rounds up to the width as a
  // float.
  const std::uint32_t w = (1u << 24) + 4;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3, 0);
  row[row.size() - 3] = 255;
  // An index equal to the width would read past the end of the row, which is exactly as long as
  // the picture needs.
  Rgbf c = sample_bilinear({row.data(), w, 1, 3}, 1.0f, 0.5f);
  // Above 2^24 a float holds only even whole numbers, so the blend weight is coarse and any share
  // of the last column will do.
  EXPECT_GT(c.r, 0.0f);
}

TEST(Numeric, FastPowerMatchesTheLibrary) {
  double worst = 0;
  // i / 10000 picks the octave and i % 10000 the place in it: 205000 gives 1.5 * 2^0.
  for (int i = 1; i <= 270000; ++i) {
    // Every octave from 2^-20 to 2^7, 10000 values in each.
    float x = std::ldexp(1.0f + static_cast<float>(i % 10000) / 10000.0f, i / 10000 - 20);
    for (float e : {kGamma, kInvGamma}) {
      double want = std::pow(static_cast<double>(x), static_cast<double>(e));
      double got = fast_pow(x, e);
      worst = std::max(worst, std::abs(got - want) / want);
    }
  }
  EXPECT_LT(worst, 3e-6);
  // Zero, negative and NaN bases all give exactly 0, where std::pow would return NaN for the last
  // two.
  EXPECT_EQ(fast_pow(0.0f, kGamma), 0.0f);
  EXPECT_EQ(fast_pow(-1.0f, kGamma), 0.0f);
  EXPECT_EQ(fast_pow(std::numeric_limits<float>::quiet_NaN(), kGamma), 0.0f);
  // Exact, so that full white does not drift through a gamma step.
  EXPECT_EQ(fast_pow(1.0f, kInvGamma), 1.0f);
}

TEST(Numeric, SaturatingConversions) {
  // Casting NaN or an out-of-range value to an integer is undefined in C++; these helpers send NaN
  // and negatives to 0 and large values to the top of the range.
  EXPECT_EQ(round_u32(std::nan("")), 0u);
  EXPECT_EQ(round_u32(-3.0), 0u);
  EXPECT_EQ(round_u32(2.5), 3u);
  EXPECT_EQ(round_u32(1e20), 4294967295u);
  EXPECT_EQ(trunc_u32(7.9), 7u);
  EXPECT_EQ(trunc_u32(-0.5), 0u);
  EXPECT_EQ(to_byte(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(to_byte(2.0f), 255);
  EXPECT_EQ(to_byte(-1.0f), 0);
  // -12.5 goes to -13; adding 0.5 and taking the floor would give -12.
  EXPECT_EQ(round_half_away(-0.125f * 100), -13.0f);
  EXPECT_EQ(round_half_away(12.5f), 13.0f);
}

TEST(Neutral, OnlySettingsThatChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    void (*set)(Edit&);
    bool neutral;
  };
  // The setters are plain function pointers, so their lambdas cannot capture a local; a static is
  // reachable without capture.
  static float n = nan;
  // Minus zero equals zero and stays neutral, while NaN equals nothing and must count as a change.
  // Preset and auto_ alone do not alter the picture.
  const Case cases[] = {
      {"defaults", [](Edit&) {}, true},
      {"preset and auto only",
       [](Edit& e) {
         e.preset = "p1";
         e.auto_ = true;
       },
       true},
      {"minus zero", [](Edit& e) { e.exposure = -0.0f; }, true},
      {"exposure", [](Edit& e) { e.exposure = 0.01f; }, false},
      {"eyes", [](Edit& e) { e.eyes = 1; }, false},
      {"nan slider", [](Edit& e) { e.tint = n; }, false},
      {"angle", [](Edit& e) { e.angle = -0.5f; }, false},
      {"aspect", [](Edit& e) { e.aspect = 1.0f; }, false},
      {"grayscale", [](Edit& e) { e.grayscale = true; }, false},
  };
  for (const Case& c : cases) {
    Edit e;
    c.set(e);
    EXPECT_EQ(edit_is_neutral(e), c.neutral) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::develop
