/*
 * Proposes develop settings for a photo from a small copy of its preview and its detected faces.
 * The steps build on each other: near-neutral pixels give temp and tint, the luma corrected by
 * them gives the exposure, and the luma after both gives the tone settings. Each later step uses
 * the already rounded settings, so it measures what those settings produce.
 */
#include "develop/auto.hpp"

#include <algorithm>
#include <cmath>

#include "develop/numeric.hpp"
#include "store/sort.hpp"

namespace quorvel::develop {

namespace {

constexpr std::uint32_t kWorkBox = 256;

float wb_luma(const std::array<float, 3>& c, float gr, float gg, float gb, float e) {
  return luma(wb_exact(c[0], gr, e), wb_exact(c[1], gg, e), wb_exact(c[2], gb, e));
}

// Columns or rows [lo, hi) of a face's inner band along one axis.
std::pair<std::uint32_t, std::uint32_t> band(float start, float extent, float from, float to,
                                             std::uint32_t size) {
  // Start and extent are fractions of the image. Start 0.4, extent 0.2, from 0.25 to 0.75 and size
  // 256 give 115.2 and 140.8, so the band is 115 to 139. Only the upper end is limited to size; a
  // lower end beyond it leaves the band empty.
  float a = (extent * from + start) * static_cast<float>(size);
  float b = (extent * to + start) * static_cast<float>(size);
  std::uint32_t lo = trunc_u32(a);
  std::uint32_t hi = std::min(trunc_u32(b), size);
  return {lo, hi};
}

}  // namespace

std::vector<std::array<float, 3>> rgb8_to_f32(const Rgb8& img) {
  std::vector<std::array<float, 3>> out(static_cast<std::size_t>(img.width) * img.height);
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) out[i][c] = static_cast<float>(img.pixels[i * 3 + c]) / 255.0f;
  return out;
}

Edit auto_settings(const PixelView& preview, const std::vector<Face>& faces) {
  // 1. Work image.
  Rgb8 work;
  if (preview.width == 0 || preview.height == 0 || preview.data == nullptr) {
    // An empty preview becomes one black pixel, so the divisions by n and the percentile lookups
    // below have at least one value.
    work.width = work.height = 1;
    work.pixels.assign(3, 0);
  } else {
    work = fit_triangle(preview, kWorkBox);
  }
  const std::uint32_t iw = work.width, ih = work.height;
  const std::vector<std::array<float, 3>> px = rgb8_to_f32(work);
  const std::size_t n = px.size();

  // 2. White balance from the near-neutral mid tones.
  double sr = 0, sg = 0, sb = 0, s = 0;
  for (const auto& c : px) {
    float p = luma(c[0], c[1], c[2]);
    float hi = std::fmaxf(std::fmaxf(c[0], c[1]), c[2]);
    float lo = std::fminf(std::fminf(c[0], c[1]), c[2]);
    float chroma = (hi - lo) / std::fmaxf(p, 0.05f);
    // Written as a negation so that a NaN is skipped too.
    if (!(p >= 0.2f && p < 0.9f && chroma < 0.25f)) continue;
    // The weight falls from 1 for pure grey to 0 at chroma 0.25; chroma 0.1 counts 0.6.
    double wgt = static_cast<double>(chroma * -4.0f + 1.0f);
    sr += wgt * static_cast<double>(std::pow(c[0], kGamma));
    sg += wgt * static_cast<double>(std::pow(c[1], kGamma));
    sb += wgt * static_cast<double>(std::pow(c[2], kGamma));
    s += wgt;
  }
  float temp = 0, tint = 0;
  // The weights must exceed 4 percent of the pixel count, 2621.44 for 256 by 256; otherwise temp
  // and tint stay 0.
  if (s > 0.04 * static_cast<double>(n)) {
    float fr = static_cast<float>(sr), fg = static_cast<float>(sg), fb = static_cast<float>(sb);
    // Solves (1 + 0.3m) * red = (1 - 0.3m) * blue, the gains of step 3. Red 1.1 and blue 1.0 give
    // m of about -0.159, and half of that correction makes temp -8.
    float m = clampf((fb - fr) / ((fb + fr) * 0.3f), -0.5f, 0.5f);
    // Solves for the green gain 1 - 0.25t that brings green to the mean of the corrected red and
    // blue. Green 1.0 and mean 0.9 give t = 0.4, which halves to 20 and is limited to tint 12.
    float t =
        clampf(((((1.0f + 0.3f * m) * fr + (1.0f - 0.3f * m) * fb) * -0.5f) / fg + 1.0f) * 4.0f,
               -0.5f, 0.5f);
    temp = round_half_away(clampf(m * 100.0f * 0.5f, -20.0f, 20.0f));
    tint = round_half_away(clampf(t * 100.0f * 0.5f, -12.0f, 12.0f));
  }

  // 3. Gains of the rounded values, as the renderer derives them.
  const float gr = 1.0f + (temp / 100.0f) * 0.3f;
  const float gg = (tint / 100.0f) * -0.25f + 1.0f;
  const float gb = 1.0f - (temp / 100.0f) * 0.3f;

  // 4. Luma after white balance; the central area counts twice.
  std::vector<float> first;
  first.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    float l = wb_luma(px[i], gr, gg, gb, 1.0f);
    first.push_back(l);
    float fx = static_cast<float>(i % iw) / static_cast<float>(iw);
    float fy = static_cast<float>(i / iw) / static_cast<float>(ih);
    if (fx >= 0.2f && fx < 0.8f && fy >= 0.15f && fy < 0.85f) first.push_back(l);
  }
  store::sort_f32_ascending(first);
  const std::size_t big_n = first.size();
  const float median = first[big_n / 2];
  // Whole-number form of 97 percent of the last index: 101 values give index 97, and a single
  // value gives 0.
  const float p97 = first[(97 * big_n - 97) / 100];

  // 5. Exposure target: the faces' inner regions when they hold enough
  // pixels, else the median.
  float face_sum = 0, face_count = 0;
  for (const Face& f : faces) {
    if (!(f.w >= 0.05f && f.score >= 0.5f)) continue;
    auto [x0, x1] = band(f.x, f.w, 0.25f, 0.75f, iw);
    auto [y0, y1] = band(f.y, f.h, 0.3f, 0.8f, ih);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        face_sum += wb_luma(px[static_cast<std::size_t>(y) * iw + x], gr, gg, gb, 1.0f);
        face_count += 1.0f;
      }
  }
  float target, weight;
  if (face_count >= 12.0f) {
    target = 0.58f / std::fmaxf(face_sum / face_count, 0.02f);
    weight = 0.7f;
  } else {
    target = 0.42f / std::fmaxf(median, 0.02f);
    weight = 0.6f;
  }

  // 6. Exposure, kept from pushing the bright end beyond 0.96.
  float ev = std::log2(target) * 2.2f * weight;
  // With p97 at 0.8 the limit is about 0.58. A p97 above 0.96 gives 0, so this limit can cancel
  // brightening but not turn it into darkening.
  if (ev > 0)
    ev = std::fminf(ev, std::fmaxf(std::log2(0.96f / std::fmaxf(p97, 0.02f)) * 2.2f, 0.0f));
  ev = clampf(ev, -1.0f, 1.0f);
  // Changes under 0.12 are dropped; others keep two decimals.
  const float exposure = std::fabs(ev) < 0.12f ? 0.0f : round_half_away(ev * 100.0f) / 100.0f;

  // 7. Luma after white balance and exposure.
  const float e = std::exp2(exposure);
  std::vector<float> second(n);
  std::size_t hi = 0, lo = 0;
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float l = wb_luma(px[i], gr, gg, gb, e);
    second[i] = l;
    if (l > 0.95f) ++hi;
    if (l < 0.08f) ++lo;
    sum += l;
  }
  const float fn = static_cast<float>(n);
  const float mean = sum / fn;
  float dev = 0;
  for (float l : second) dev += (l - mean) * (l - mean);
  const float std_dev = std::sqrt(dev / fn);
  store::sort_f32_ascending(second);
  const float last = static_cast<float>(n - 1);
  // Scaling the last index, not the count, keeps both lookups inside the sorted values.
  const float p99 = second[trunc_u32(last * 0.99f)];
  const float p1 = second[trunc_u32(last * 0.01f)];

  // 8, 9. Tone settings and the result.
  Edit out;
  out.exposure = exposure;
  // Flat images gain contrast and harsh ones lose it: a deviation of 0.12 gives 15.
  out.contrast = round_half_away(clampf((0.22f - std_dev) * 150.0f, -15.0f, 20.0f));
  // Zero or negative: 5 percent of pixels above 0.95 give -15, and the limit is -40.
  out.highlights = -round_half_away(std::fminf(static_cast<float>(hi) / fn * 300.0f, 40.0f));
  out.shadows = round_half_away(std::fminf(static_cast<float>(lo) / fn * 200.0f, 30.0f));
  out.whites = round_half_away(clampf((0.96f - p99) * 120.0f, -20.0f, 20.0f));
  // Blacks are lowered only when the darkest percentile is raised: p1 of 0.08 gives -15, while
  // 0.06 or less gives 0.
  out.blacks = p1 > 0.06f
                   ? -round_half_away(std::fminf(std::fmaxf((p1 - 0.03f) * 300.0f, 0.0f), 30.0f))
                   : 0.0f;
  out.temp = temp;
  out.tint = tint;
  out.vibrance = 10;
  out.auto_ = true;
  // One face is enough to switch on retouching for the photo, but it must be wider than the 0.05
  // that suffices for metering.
  bool retouch = std::any_of(faces.begin(), faces.end(),
                             [](const Face& f) { return f.w >= 0.08f && f.score >= 0.5f; });
  if (retouch) {
    out.skin = 35;
    out.eyeBags = 35;
    out.teeth = 25;
    out.eyes = 15;
  }
  return out;
}

}  // namespace quorvel::develop
