#include "develop/render.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "develop/numeric.hpp"

namespace quorvel::develop {

namespace {

constexpr float kDegToRad = 0.017453292f;

struct Params {
  float gr = 1, gg = 1, gb = 1, e = 1;
  float contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;
  float vibrance = 0, saturation = 0, clarity = 0, vignette = 0;
  float skin = 0, eye_bags = 0, teeth = 0, eyes = 0;
  bool grayscale = false;
};

Params params_of(const Edit& e) {
  Params p;
  float t = e.temp / 100.0f;
  float n = e.tint / 100.0f;
  p.gr = 1.0f + kTempRedGain * t;
  p.gg = 1.0f - kTintGreenGain * n;
  p.gb = 1.0f - kTempBlueGain * t;
  p.e = std::exp2(e.exposure);
  p.contrast = e.contrast / 100.0f;
  p.highlights = e.highlights / 100.0f;
  p.shadows = e.shadows / 100.0f;
  p.whites = e.whites / 100.0f;
  p.blacks = e.blacks / 100.0f;
  p.vibrance = e.vibrance / 100.0f;
  p.saturation = e.saturation / 100.0f;
  p.clarity = e.clarity / 100.0f;
  p.vignette = e.vignette / 100.0f;
  p.skin = e.skin / 100.0f;
  p.eye_bags = e.eyeBags / 100.0f;
  p.teeth = e.teeth / 100.0f;
  p.eyes = e.eyes / 100.0f;
  p.grayscale = e.grayscale;
  return p;
}

// One row of colour values as three planes.
struct Planes {
  float* r;
  float* g;
  float* b;
};

// The tap positions and weights that a run of samples shares between its
// two passes: per position the byte offsets of the left and right columns
// (`columns`, 2n), of the top and bottom rows (`rows`, 2n), and the
// horizontal and vertical weights of the right and bottom taps.
struct Taps {
  std::int32_t* columns;
  std::int32_t* rows;
  float* fx;
  float* fy;
  std::uint32_t n;
};

// Bilinear sampling with the channel layout resolved once.
struct Sampler {
  const std::uint8_t* data;
  std::uint32_t w, h;
  std::size_t ch;
  unsigned og, ob;
  float wf, hf, wmax, hmax;

  explicit Sampler(const PixelView& v)
      : data(v.data),
        w(v.width),
        h(v.height),
        ch(v.channels),
        og(v.channels >= 3 ? 1 : 0),
        ob(v.channels >= 3 ? 2 : 0),
        wf(static_cast<float>(v.width)),
        hf(static_cast<float>(v.height)),
        wmax(static_cast<float>(v.width - 1)),
        hmax(static_cast<float>(v.height - 1)) {}

  void operator()(float u, float v, float& r, float& g, float& b) const {
    float x = clampf(u * wf - 0.5f, 0.0f, wmax);
    float y = clampf(v * hf - 0.5f, 0.0f, hmax);
    // x and y are clamped to 0 and above, so truncation is the floor.
    // The last index again in integers: w - 1 beyond 2^24 is not exact as
    // a float.
    auto x0 = std::min(static_cast<std::uint32_t>(x), w - 1);
    auto y0 = std::min(static_cast<std::uint32_t>(y), h - 1);
    float xf = static_cast<float>(x0), yf = static_cast<float>(y0);
    std::uint32_t x1 = std::min(x0 + 1, w - 1);
    std::uint32_t y1 = std::min(y0 + 1, h - 1);
    float fx = x - xf, fy = y - yf;
    float gx = 1.0f - fx, gy = 1.0f - fy;
    const std::uint8_t* p00 = data + (static_cast<std::size_t>(y0) * w + x0) * ch;
    const std::uint8_t* p10 = data + (static_cast<std::size_t>(y0) * w + x1) * ch;
    const std::uint8_t* p01 = data + (static_cast<std::size_t>(y1) * w + x0) * ch;
    const std::uint8_t* p11 = data + (static_cast<std::size_t>(y1) * w + x1) * ch;
    auto mix = [&](unsigned o) {
      float top = static_cast<float>(p00[o]) * gx + static_cast<float>(p10[o]) * fx;
      float bottom = static_cast<float>(p01[o]) * gx + static_cast<float>(p11[o]) * fx;
      return (top * gy + bottom * fy) / 255.0f;
    };
    r = mix(0);
    g = mix(og);
    b = mix(ob);
  }

  // The same samples for a run of positions [lo, hi) into `out`.
  void run(const float* us, const float* vs, std::uint32_t lo, std::uint32_t hi, Planes out,
           const Taps& taps) const {
    run_planar(us, vs, lo, hi, out.r, out.g, out.b, taps.columns, taps.rows, taps.fx, taps.fy,
               taps.n);
  }

 private:
  // The taps first, in a loop that vectorises, then the blends. Every plane
  // is its own parameter, so that the compiler knows they do not overlap.
  void run_planar(const float* __restrict us, const float* __restrict vs, std::uint32_t lo,
                  std::uint32_t hi, float* __restrict r, float* __restrict g, float* __restrict b,
                  std::int32_t* __restrict xs, std::int32_t* __restrict ys, float* __restrict fxs,
                  float* __restrict fys, std::uint32_t n) const {
    if (static_cast<std::uint64_t>(w) * h * ch >= (1ull << 31)) {
      for (std::uint32_t x = lo; x < hi; ++x) (*this)(us[x], vs[x], r[x], g[x], b[x]);
      return;
    }
    const std::int32_t wl = static_cast<std::int32_t>(w) - 1, hl = static_cast<std::int32_t>(h) - 1;
    const std::int32_t cs = static_cast<std::int32_t>(ch);
    const std::int32_t rs = static_cast<std::int32_t>(w * ch);
    std::int32_t* __restrict x1s = xs + n;
    std::int32_t* __restrict y1s = ys + n;
    for (std::uint32_t i = lo; i < hi; ++i) {
      float x = clampf(us[i] * wf - 0.5f, 0.0f, wmax);
      float y = clampf(vs[i] * hf - 0.5f, 0.0f, hmax);
      std::int32_t x0 = static_cast<std::int32_t>(x), y0 = static_cast<std::int32_t>(y);
      x0 = x0 < wl ? x0 : wl;
      y0 = y0 < hl ? y0 : hl;
      std::int32_t x1 = x0 + 1 < wl ? x0 + 1 : wl, y1 = y0 + 1 < hl ? y0 + 1 : hl;
      fxs[i] = x - static_cast<float>(x0);
      fys[i] = y - static_cast<float>(y0);
      xs[i] = x0 * cs;
      x1s[i] = x1 * cs;
      ys[i] = y0 * rs;
      y1s[i] = y1 * rs;
    }
    // Blocks of pixels: the bytes are gathered first, then blended in a loop
    // that vectorises.
    constexpr std::uint32_t kBlock = 64;
    alignas(32) float q[12][kBlock];
    for (std::uint32_t base = lo; base < hi; base += kBlock) {
      const std::uint32_t len = std::min(kBlock, hi - base);
      for (std::uint32_t j = 0; j < len; ++j) {
        const std::uint32_t i = base + j;
        const std::uint8_t* p00 = data + ys[i] + xs[i];
        const std::uint8_t* p10 = data + ys[i] + x1s[i];
        const std::uint8_t* p01 = data + y1s[i] + xs[i];
        const std::uint8_t* p11 = data + y1s[i] + x1s[i];
        const unsigned o[3] = {0, og, ob};
        for (int c = 0; c < 3; ++c) {
          q[c * 4][j] = static_cast<float>(p00[o[c]]);
          q[c * 4 + 1][j] = static_cast<float>(p10[o[c]]);
          q[c * 4 + 2][j] = static_cast<float>(p01[o[c]]);
          q[c * 4 + 3][j] = static_cast<float>(p11[o[c]]);
        }
      }
      float* outs[3] = {r + base, g + base, b + base};
      const float* __restrict bfx = fxs + base;
      const float* __restrict bfy = fys + base;
      for (int c = 0; c < 3; ++c) {
        const float* __restrict a00 = q[c * 4];
        const float* __restrict a10 = q[c * 4 + 1];
        const float* __restrict a01 = q[c * 4 + 2];
        const float* __restrict a11 = q[c * 4 + 3];
        float* __restrict dst = outs[c];
        for (std::uint32_t j = 0; j < len; ++j) {
          const float fx = bfx[j], fy = bfy[j], gx = 1.0f - fx, gy = 1.0f - fy;
          float top = a00[j] * gx + a10[j] * fx;
          float bottom = a01[j] * gx + a11[j] * fx;
          dst[j] = (top * gy + bottom * fy) / 255.0f;
        }
      }
    }
  }
};

// White balance and exposure of a run of values of one channel, in place.
__attribute__((target_clones("avx2", "default"))) void wb_run(float* v, std::size_t n, float gain,
                                                              float e) {
  for (std::size_t i = 0; i < n; ++i) v[i] = wb_fast(v[i], gain, e);
}

struct Context {
  std::uint32_t out_w, out_h;
  CropFrame frame;
  float src_w, src_h;
  PixelView src;
  PixelView base;
  bool retouch = false;
  PixelView blur1, blur2, mask;
  // painted_before[i]: how many of the mask's first i rows hold a weight
  // that some retouch step with an amount above 0 would use.
  std::vector<std::uint32_t> painted_before;
  Params p;

  // True when the mask rows that the samples of output row y can read hold
  // no usable weight, so no retouch step can act on that row.
  bool row_unpainted(std::uint32_t y) const {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(out_h);
    const float dv = (v - 0.5f) * frame.ch;
    float lo = 0, hi = 0;
    for (int end = 0; end < 2; ++end) {
      float u = end ? (static_cast<float>(out_w) - 0.5f) / static_cast<float>(out_w)
                    : 0.5f / static_cast<float>(out_w);
      float du = (u - 0.5f) * frame.cw;
      float sy = (frame.cy + du * frame.sin_theta) + dv * frame.cos_theta;
      float my = sy / src_h * static_cast<float>(mask.height) - 0.5f;
      if (!(my == my)) return false;  // not a number: let the samples decide
      lo = end ? min_num(lo, my) : my;
      hi = end ? max_num(hi, my) : my;
    }
    // One row of margin on each side for rounding along the row, one more
    // below for the bilinear neighbour.
    float first = std::floor(clampf(lo, 0.0f, static_cast<float>(mask.height - 1))) - 1.0f;
    float last = std::floor(clampf(hi, 0.0f, static_cast<float>(mask.height - 1))) + 2.0f;
    std::uint32_t a = first < 0 ? 0 : static_cast<std::uint32_t>(first);
    std::uint32_t b = std::min(static_cast<std::uint32_t>(last), mask.height - 1);
    return painted_before[b + 1] == painted_before[a];
  }
};

// Prefix counts of the mask rows that hold a usable weight.
std::vector<std::uint32_t> painted_rows(const Rgb8& mask, const Params& p) {
  std::vector<std::uint32_t> before(mask.height + 1, 0);
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    const std::uint8_t* row = mask.pixels.data() + static_cast<std::size_t>(y) * mask.width * 3;
    bool used = false;
    for (std::uint32_t x = 0; x < mask.width && !used; ++x) {
      const std::uint8_t* px = row + x * 3;
      // Near the seam the samples mix both halves, so both are looked at.
      used = (p.skin > 0 && px[0]) || (p.eye_bags > 0 && px[1]) || (p.teeth > 0 && px[2]) ||
             (p.eyes > 0 && px[0]);
    }
    before[y + 1] = before[y] + (used ? 1 : 0);
  }
  return before;
}

// Per-row scratch: the planes of one output row. Every plane is written
// before it is read. The storage is kept per thread and reused by later
// renders, so that wide rows do not map fresh pages for every task.
struct RowPlanes {
  Planes photo;      // the photo's colours, changed step by step into the result
  Planes base;       // the clarity base
  Planes blur1;      // the narrower retouch blur
  Planes blur2;      // the wider retouch blur
  Planes mask_left;  // the mask's left half: skin, eye bags, teeth
  float* mask_eyes;  // the mask's right half: eyes (red)
  Planes out;        // the output values before truncation to bytes
  float* u;          // the source position of each pixel, as fractions
  float* v;
  std::int32_t* offsets;  // the taps' columns and rows, 4n

  // Six colours of three planes, and three single planes.
  static constexpr std::size_t kFloatPlanes = 3 * 6 + 3;

  explicit RowPlanes(std::size_t n) {
    thread_local std::vector<float> floats;
    thread_local std::vector<std::int32_t> ints;
    if (floats.size() < n * kFloatPlanes) floats.resize(n * kFloatPlanes);
    if (ints.size() < n * 4) ints.resize(n * 4);
    std::size_t next = 0;
    auto plane = [&] { return floats.data() + n * next++; };
    auto planes = [&] {
      Planes p;
      p.r = plane();
      p.g = plane();
      p.b = plane();
      return p;
    };
    photo = planes();
    base = planes();
    blur1 = planes();
    blur2 = planes();
    mask_left = planes();
    mask_eyes = plane();
    out = planes();
    u = plane();
    v = plane();
    offsets = ints.data();
  }
};

// The retouch steps over pixels [lo, hi) of a row. Each step acts only where
// its weight is above 0; elsewhere the colour passes through unchanged.
// (Planes of the photo r, g, b; of the first blur ar, ag, ab; of the second
// blur cr, cg, cb; the mask's weights.)
void retouch_planar(const Params& p, std::uint32_t lo, std::uint32_t hi, float* __restrict r,
                    float* __restrict g, float* __restrict b, const float* __restrict ar,
                    const float* __restrict ag, const float* __restrict ab,
                    const float* __restrict cr, const float* __restrict cg,
                    const float* __restrict cb, const float* __restrict skin,
                    const float* __restrict eye_bags, const float* __restrict teeth,
                    const float* __restrict mask_eyes) {
  for (std::uint32_t x = lo; x < hi; ++x) {
    float R = r[x], G = g[x], B = b[x];
    {  // skin
      float cbv = (kCbRed * R + kCbGreen * G) + kCbBlue * B;
      float crv = (kCrRed * R + kCrGreen * G) + kCrBlue * B;
      float skinness = smooth(kSkinCrFrom, kSkinCrTo, crv) * (1.0f - smooth(kSkinCbFrom, kSkinCbTo, cbv));
      float k = skinness * p.skin * skin[x];
      float dr = R - ar[x], dg = G - ag[x], db = B - ab[x];
      float keep = 1.0f - smooth(kSkinDetailFrom, kSkinDetailTo, std::fabs(luma(dr, dg, db)));
      bool on = k > 0;
      R = on ? R - dr * k * kSkinStrength * keep : R;
      G = on ? G - dg * k * kSkinStrength * keep : G;
      B = on ? B - db * k * kSkinStrength * keep : B;
    }
    {  // eye bags
      float k = p.eye_bags * eye_bags[x];
      float l = luma(R, G, B);
      float lift = max_num(luma(cr[x], cg[x], cb[x]) - l, 0.0f) * k * kEyeBagLift;
      float r1 = R + lift, g1 = G + lift, b1 = B + lift;
      r1 = r1 + ((l + lift) - r1) * k * kEyeBagDesaturate;
      g1 = g1 + ((l + lift) - g1) * k * kEyeBagDesaturate;
      b1 = b1 + ((l + lift) - b1) * k * kEyeBagDesaturate;
      bool on = k > 0;
      R = on ? r1 : R;
      G = on ? g1 : G;
      B = on ? b1 : B;
    }
    {  // teeth
      float l = luma(R, G, B);
      float k = smooth(kTeethFrom, kTeethTo, l) * p.teeth * teeth[x];
      bool on = k > 0;
      R = on ? R + (kTeethWhite * l - R) * k * kTeethStrength : R;
      G = on ? G + (kTeethWhite * l - G) * k * kTeethStrength : G;
      B = on ? B + (kTeethWhite * l - B) * k * kTeethStrength : B;
    }
    {  // eyes
      float k = p.eyes * mask_eyes[x];
      bool on = k > 0;
      R = on ? R + ((R - ar[x]) * k * kEyesDetail + k * kEyesBrighten) : R;
      G = on ? G + ((G - ag[x]) * k * kEyesDetail + k * kEyesBrighten) : G;
      B = on ? B + ((B - ab[x]) * k * kEyesDetail + k * kEyesBrighten) : B;
    }
    r[x] = R;
    g[x] = G;
    b[x] = B;
  }
}

void retouch_run(const Params& p, std::uint32_t lo, std::uint32_t hi, Planes photo,
                 Planes blur1, Planes blur2, Planes mask_left, const float* mask_eyes) {
  retouch_planar(p, lo, hi, photo.r, photo.g, photo.b, blur1.r, blur1.g, blur1.b, blur2.r,
                 blur2.g, blur2.b, mask_left.r, mask_left.g, mask_left.b, mask_eyes);
}

// Clarity, tone, contrast, colour and vignette over a whole row, into the
// output planes. (Planes of the photo r, g, b; of the clarity base br, bg,
// bb; of the output ox, oy, oz.)
template <bool kClarity, bool kGrey, bool kVignette>
void finish_planar(const Params& p, std::uint32_t n, float v, const float* __restrict r,
                   const float* __restrict g, const float* __restrict b, const float* __restrict br,
                   const float* __restrict bg, const float* __restrict bb, float* __restrict ox,
                   float* __restrict oy, float* __restrict oz) {
  const float gain = 1.0f + kContrastGain * p.contrast;
  const float vy = v - 0.5f;
  const float fn = static_cast<float>(n);
  for (std::uint32_t x = 0; x < n; ++x) {
    float R = r[x], G = g[x], B = b[x];
    if constexpr (kClarity) {
      float l = clamp01(luma(R, G, B));
      float lb = clamp01(luma(br[x], bg[x], bb[x]));
      float q = 2.0f * l - 1.0f;
      float add = p.clarity * (l - lb) * kClarityStrength * (1.0f - q * q);
      R += add;
      G += add;
      B += add;
    }
    float l = clamp01(luma(R, G, B));
    float tone = kHighlightsAmount * p.highlights * smooth(kHighlightsFrom, 1.0f, l) +
                 kShadowsAmount * p.shadows * (1.0f - smooth(0.0f, kShadowsTo, l)) +
                 kWhitesAmount * p.whites * smooth(kWhitesFrom, 1.0f, l) +
                 kBlacksAmount * p.blacks * (1.0f - smooth(0.0f, kBlacksTo, l));
    R = (R + tone - kMidGrey) * gain + kMidGrey;
    G = (G + tone - kMidGrey) * gain + kMidGrey;
    B = (B + tone - kMidGrey) * gain + kMidGrey;
    float lc = luma(R, G, B);
    if constexpr (kGrey) {
      R = G = B = lc;
    } else {
      float sat = clamp01(max_num(max_num(R, G), B) - min_num(min_num(R, G), B));
      float fac = (1.0f + p.vibrance * (1.0f - sat)) * (1.0f + p.saturation);
      R = lc + (R - lc) * fac;
      G = lc + (G - lc) * fac;
      B = lc + (B - lc) * fac;
    }
    if constexpr (kVignette) {
      float u = (static_cast<float>(x) + 0.5f) / fn;
      float ux = u - 0.5f;
      float rad = std::sqrt(ux * ux + vy * vy) * kCornerScale;
      float m = 1.0f + p.vignette * kVignetteAmount * smooth(kVignetteFrom, 1.0f, rad);
      R *= m;
      G *= m;
      B *= m;
    }
    ox[x] = clamp01(R) * 255.0f + 0.5f;
    oy[x] = clamp01(G) * 255.0f + 0.5f;
    oz[x] = clamp01(B) * 255.0f + 0.5f;
  }
}

template <bool kClarity, bool kGrey, bool kVignette>
void finish_run(const Params& p, std::uint32_t n, float v, Planes photo, Planes base, Planes out) {
  finish_planar<kClarity, kGrey, kVignette>(p, n, v, photo.r, photo.g, photo.b, base.r, base.g,
                                            base.b, out.r, out.g, out.b);
}

// The first and one past the last index whose weight is above 0, or an empty
// span.
std::pair<std::uint32_t, std::uint32_t> active_span(const float* w, std::uint32_t n) {
  std::uint32_t lo = 0;
  while (lo < n && !(w[lo] > 0)) ++lo;
  std::uint32_t hi = n;
  while (hi > lo && !(w[hi - 1] > 0)) --hi;
  return {lo, hi};
}

void render_row(const Context& cx, std::uint32_t y, const RowPlanes& s, std::uint8_t* out) {
  const std::uint32_t n = cx.out_w;
  const Params& p = cx.p;
  const CropFrame& f = cx.frame;
  const bool clarity = p.clarity != 0.0f;

  Sampler src(cx.src), base(cx.base);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(cx.out_h);
  const float dv = (v - 0.5f) * f.ch;
  for (std::uint32_t x = 0; x < n; ++x) {
    float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
    float du = (u - 0.5f) * f.cw;
    float sx = (f.cx + du * f.cos_theta) - dv * f.sin_theta;
    float sy = (f.cy + du * f.sin_theta) + dv * f.cos_theta;
    s.u[x] = sx / cx.src_w;
    s.v[x] = sy / cx.src_h;
  }
  // The output planes are free until the last pass: two of them hold the
  // tap weights meanwhile.
  const Taps taps{s.offsets, s.offsets + 2 * static_cast<std::size_t>(n), s.out.r, s.out.g, n};
  auto sample = [&](const Sampler& sm, const float* us, std::uint32_t lo, std::uint32_t hi,
                    Planes into) { sm.run(us, s.v, lo, hi, into, taps); };
  auto white_balance = [&](Planes c, std::uint32_t lo, std::uint32_t len) {
    wb_run(c.r + lo, len, p.gr, p.e);
    wb_run(c.g + lo, len, p.gg, p.e);
    wb_run(c.b + lo, len, p.gb, p.e);
  };
  sample(src, s.u, 0, n, s.photo);
  if (clarity) sample(base, s.u, 0, n, s.base);
  white_balance(s.photo, 0, n);
  if (clarity) white_balance(s.base, 0, n);

  if (cx.retouch && !cx.row_unpainted(y)) {
    // The mask first; the blurs are sampled only over the span where some
    // step has a weight above 0 (a step never acts elsewhere).
    Sampler m(cx.mask);
    float* half_u = s.out.b;  // free until the last pass
    for (std::uint32_t x = 0; x < n; ++x) half_u[x] = s.u[x] * 0.5f;
    sample(m, half_u, 0, n, s.mask_left);
    for (std::uint32_t x = 0; x < n; ++x) half_u[x] = s.u[x] * 0.5f + 0.5f;
    // Only the right half's red is used; its green and blue land in the
    // first blur's planes, which are filled afterwards.
    sample(m, half_u, 0, n, {s.mask_eyes, s.blur1.g, s.blur1.b});
    float* any = s.out.r;
    for (std::uint32_t x = 0; x < n; ++x) {
      any[x] = max_num(
          max_num(p.skin > 0 ? s.mask_left.r[x] : 0.0f, p.eye_bags > 0 ? s.mask_left.g[x] : 0.0f),
          max_num(p.teeth > 0 ? s.mask_left.b[x] : 0.0f, p.eyes > 0 ? s.mask_eyes[x] : 0.0f));
    }
    auto [lo, hi] = active_span(any, n);
    if (lo < hi) {
      Sampler b1(cx.blur1), b2(cx.blur2);
      sample(b1, s.u, lo, hi, s.blur1);
      sample(b2, s.u, lo, hi, s.blur2);
      white_balance(s.blur1, lo, hi - lo);
      white_balance(s.blur2, lo, hi - lo);
      retouch_run(p, lo, hi, s.photo, s.blur1, s.blur2, s.mask_left, s.mask_eyes);
    }
  }

  using Finish = void (*)(const Params&, std::uint32_t, float, Planes, Planes, Planes);
  static constexpr Finish kFinish[8] = {
      finish_run<false, false, false>, finish_run<false, false, true>,
      finish_run<false, true, false>,  finish_run<false, true, true>,
      finish_run<true, false, false>,  finish_run<true, false, true>,
      finish_run<true, true, false>,   finish_run<true, true, true>};
  const int which = (clarity ? 4 : 0) + (p.grayscale ? 2 : 0) + (p.vignette != 0.0f ? 1 : 0);
  kFinish[which](p, n, v, s.photo, s.base, s.out);
  // Values are 0.5 .. 255.5 (NaN became 0.5): truncation gives the byte.
  for (std::uint32_t x = 0; x < n; ++x) {
    out[x * 3] = static_cast<std::uint8_t>(s.out.r[x]);
    out[x * 3 + 1] = static_cast<std::uint8_t>(s.out.g[x]);
    out[x * 3 + 2] = static_cast<std::uint8_t>(s.out.b[x]);
  }
}

}  // namespace

CropFrame crop_frame(std::uint32_t width, std::uint32_t height, float angle_degrees,
                     std::optional<float> aspect) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  float a = (aspect && *aspect > 0.05f) ? *aspect : w / h;
  CropFrame f;
  f.theta = angle_degrees * kDegToRad;
  f.sin_theta = std::sin(f.theta);
  f.cos_theta = std::cos(f.theta);
  float c = std::fabs(f.cos_theta), s = std::fabs(f.sin_theta);
  f.ch = min_num(w / (a * c + s), h / (a * s + c));
  f.cw = f.ch * a;
  f.cx = w / 2.0f;
  f.cy = h / 2.0f;
  return f;
}

Size output_size(const CropFrame& frame, bool cap, std::uint32_t long_edge) {
  float sc = 1.0f;
  if (cap) sc = min_num(1.0f, static_cast<float>(long_edge) / max_num(frame.cw, frame.ch));
  return {std::max<std::uint32_t>(1, round_u32(frame.cw * sc)),
          std::max<std::uint32_t>(1, round_u32(frame.ch * sc))};
}

Rgbf sample_bilinear(const PixelView& img, float u, float v) {
  Rgbf c;
  Sampler sampler(img);
  sampler(u, v, c.r, c.g, c.b);
  return c;
}

BlurSizes blur_sizes(std::uint32_t width, std::uint32_t height, float face_width) {
  float fw = static_cast<float>(std::max(width, height)) * face_width / kBlurFaceFraction;
  float l = std::log2(max_num(1.0f, fw));
  float d1 = std::exp2(l), d2 = std::exp2(l + kBlur2Octaves);
  auto side = [](std::uint32_t s, float d) {
    return std::max<std::uint32_t>(1, round_u32(static_cast<float>(s) / d));
  };
  return {{side(width, d1), side(height, d1)}, {side(width, d2), side(height, d2)}};
}

Rgb8 render_edit(const PixelView& src, const Edit& edit, bool cap, std::uint32_t long_edge,
                 const MaskImage* mask) {
  if (src.width == 0 || src.height == 0 || src.data == nullptr) {
    Rgb8 black;
    black.width = black.height = 1;
    black.pixels.assign(3, 0);
    return black;
  }
  Context cx;
  cx.frame = crop_frame(src.width, src.height, edit.angle, edit.aspect);
  Size out_size = output_size(cx.frame, cap, long_edge);
  cx.out_w = out_size.width;
  cx.out_h = out_size.height;
  cx.src_w = static_cast<float>(src.width);
  cx.src_h = static_cast<float>(src.height);
  cx.src = src;
  cx.p = params_of(edit);

  Rgb8 base, blur1, blur2;
  if (cx.p.clarity != 0.0f) {
    base = fit_triangle(src, kClarityBaseBox);
    cx.base = base.view();
  } else {
    cx.base = src;  // never sampled
  }
  const bool any_retouch = cx.p.skin > 0 || cx.p.eye_bags > 0 || cx.p.teeth > 0 || cx.p.eyes > 0;
  if (mask && any_retouch && mask->image.width > 0 && mask->image.height > 0 &&
      mask->image.pixels.size() ==
          static_cast<std::size_t>(mask->image.width) * mask->image.height * 3) {
    BlurSizes bs = blur_sizes(src.width, src.height, mask->face_width);
    blur1 = resize_triangle(src, bs.blur1.width, bs.blur1.height);
    blur2 = resize_triangle(src, bs.blur2.width, bs.blur2.height);
    cx.retouch = true;
    cx.blur1 = blur1.view();
    cx.blur2 = blur2.view();
    cx.mask = mask->image.view();
    cx.painted_before = painted_rows(mask->image, cx.p);
  }

  Rgb8 out;
  out.width = cx.out_w;
  out.height = cx.out_h;
  out.pixels.assign(static_cast<std::size_t>(cx.out_w) * cx.out_h * 3, 0);
  const std::size_t stride = static_cast<std::size_t>(cx.out_w) * 3;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, cx.out_h),
                    [&](const tbb::blocked_range<std::uint32_t>& rows) {
                      const RowPlanes s(cx.out_w);
                      for (std::uint32_t y = rows.begin(); y < rows.end(); ++y)
                        render_row(cx, y, s, out.pixels.data() + y * stride);
                    });
  return out;
}

bool edit_is_neutral(const Edit& e) {
  const float sliders[] = {
      e.exposure, e.contrast,   e.highlights, e.shadows,  e.whites, e.blacks,  e.temp,  e.tint,
      e.vibrance, e.saturation, e.clarity,    e.vignette, e.skin,   e.eyeBags, e.teeth, e.eyes};
  for (float v : sliders)
    if (!(v == 0.0f)) return false;
  return e.angle == 0.0f && !e.aspect && !e.grayscale;
}

}  // namespace quorvel::develop
