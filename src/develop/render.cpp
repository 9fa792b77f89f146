#include "develop/render.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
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
  p.gr = 1.0f + 0.3f * t;
  p.gg = 1.0f - 0.25f * n;
  p.gb = 1.0f - 0.3f * t;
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
    float xf = std::floor(x), yf = std::floor(y);
    auto x0 = static_cast<std::uint32_t>(xf);
    auto y0 = static_cast<std::uint32_t>(yf);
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
};

// White balance and exposure of a run of values of one channel, in place.
void wb_run(float* v, std::size_t n, float gain, float e) {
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
  Params p;
};

// Per-row scratch: planar runs of the samples.
struct Scratch {
  std::vector<float> buf;
  float* run[16];
  explicit Scratch(std::size_t n) : buf(n * 16) {
    for (int i = 0; i < 16; ++i) run[i] = buf.data() + n * static_cast<std::size_t>(i);
  }
};

void render_row(const Context& cx, std::uint32_t y, Scratch& s, std::uint8_t* out) {
  const std::uint32_t n = cx.out_w;
  const Params& p = cx.p;
  const CropFrame& f = cx.frame;
  float* pr = s.run[0];
  float* pg = s.run[1];
  float* pb = s.run[2];
  float* br = s.run[3];
  float* bg = s.run[4];
  float* bb = s.run[5];
  float* ar = s.run[6];  // blur1
  float* ag = s.run[7];
  float* ab = s.run[8];
  float* cr = s.run[9];  // blur2
  float* cg = s.run[10];
  float* cb = s.run[11];
  float* mlr = s.run[12];
  float* mlg = s.run[13];
  float* mlb = s.run[14];
  float* mrr = s.run[15];
  const bool clarity = p.clarity != 0.0f;

  Sampler src(cx.src), base(cx.base);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(cx.out_h);
  const float dv = (v - 0.5f) * f.ch;
  for (std::uint32_t x = 0; x < n; ++x) {
    float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
    float du = (u - 0.5f) * f.cw;
    float sx = (f.cx + du * f.cos_theta) - dv * f.sin_theta;
    float sy = (f.cy + du * f.sin_theta) + dv * f.cos_theta;
    float us = sx / cx.src_w, vs = sy / cx.src_h;
    src(us, vs, pr[x], pg[x], pb[x]);
    if (clarity) base(us, vs, br[x], bg[x], bb[x]);
  }
  if (cx.retouch) {
    Sampler b1(cx.blur1), b2(cx.blur2), m(cx.mask);
    for (std::uint32_t x = 0; x < n; ++x) {
      float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
      float du = (u - 0.5f) * f.cw;
      float sx = (f.cx + du * f.cos_theta) - dv * f.sin_theta;
      float sy = (f.cy + du * f.sin_theta) + dv * f.cos_theta;
      float us = sx / cx.src_w, vs = sy / cx.src_h;
      float unused;
      m(us * 0.5f, vs, mlr[x], mlg[x], mlb[x]);
      m(us * 0.5f + 0.5f, vs, mrr[x], unused, unused);
      b1(us, vs, ar[x], ag[x], ab[x]);
      b2(us, vs, cr[x], cg[x], cb[x]);
    }
  }

  wb_run(pr, n, p.gr, p.e);
  wb_run(pg, n, p.gg, p.e);
  wb_run(pb, n, p.gb, p.e);
  if (clarity) {
    wb_run(br, n, p.gr, p.e);
    wb_run(bg, n, p.gg, p.e);
    wb_run(bb, n, p.gb, p.e);
  }
  if (cx.retouch) {
    wb_run(ar, n, p.gr, p.e);
    wb_run(ag, n, p.gg, p.e);
    wb_run(ab, n, p.gb, p.e);
    wb_run(cr, n, p.gr, p.e);
    wb_run(cg, n, p.gg, p.e);
    wb_run(cb, n, p.gb, p.e);
  }

  for (std::uint32_t x = 0; x < n; ++x) {
    float r = pr[x], g = pg[x], b = pb[x];

    if (cx.retouch) {
      if (p.skin > 0) {
        float cbv = (-0.1687f * r - 0.3313f * g) + 0.5f * b;
        float crv = (0.5f * r - 0.4187f * g) - 0.0813f * b;
        float skinness = smooth(0.005f, 0.04f, crv) * (1.0f - smooth(0.0f, 0.05f, cbv));
        float k = skinness * p.skin * mlr[x];
        if (k > 0) {
          float dr = r - ar[x], dg = g - ag[x], db = b - ab[x];
          float keep = 1.0f - smooth(0.06f, 0.16f, std::fabs(luma(dr, dg, db)));
          r = r - dr * k * 0.9f * keep;
          g = g - dg * k * 0.9f * keep;
          b = b - db * k * 0.9f * keep;
        }
      }
      if (p.eye_bags > 0) {
        float k = p.eye_bags * mlg[x];
        if (k > 0) {
          float l = luma(r, g, b);
          float lift = std::fmaxf(luma(cr[x], cg[x], cb[x]) - l, 0.0f) * k * 1.1f;
          r = r + lift;
          g = g + lift;
          b = b + lift;
          r = r + ((l + lift) - r) * k * 0.15f;
          g = g + ((l + lift) - g) * k * 0.15f;
          b = b + ((l + lift) - b) * k * 0.15f;
        }
      }
      if (p.teeth > 0) {
        float l = luma(r, g, b);
        float k = smooth(0.25f, 0.45f, l) * p.teeth * mlb[x];
        if (k > 0) {
          r = r + (1.06f * l - r) * k * 0.7f;
          g = g + (1.06f * l - g) * k * 0.7f;
          b = b + (1.06f * l - b) * k * 0.7f;
        }
      }
      if (p.eyes > 0) {
        float k = p.eyes * mrr[x];
        if (k > 0) {
          r = r + ((r - ar[x]) * k * 0.6f + k * 0.03f);
          g = g + ((g - ag[x]) * k * 0.6f + k * 0.03f);
          b = b + ((b - ab[x]) * k * 0.6f + k * 0.03f);
        }
      }
    }

    if (clarity) {
      float l = clamp01(luma(r, g, b));
      float lb = clamp01(luma(br[x], bg[x], bb[x]));
      float q = 2.0f * l - 1.0f;
      float add = p.clarity * (l - lb) * 1.2f * (1.0f - q * q);
      r += add;
      g += add;
      b += add;
    }

    float l = clamp01(luma(r, g, b));
    float tone = 0.25f * p.highlights * smooth(0.4f, 1.0f, l) +
                 0.25f * p.shadows * (1.0f - smooth(0.0f, 0.6f, l)) +
                 0.15f * p.whites * smooth(0.7f, 1.0f, l) +
                 0.12f * p.blacks * (1.0f - smooth(0.0f, 0.3f, l));

    float gain = 1.0f + 0.5f * p.contrast;
    r = (r + tone - 0.5f) * gain + 0.5f;
    g = (g + tone - 0.5f) * gain + 0.5f;
    b = (b + tone - 0.5f) * gain + 0.5f;

    float lc = luma(r, g, b);
    if (p.grayscale) {
      r = g = b = lc;
    } else {
      float sat = clamp01(std::fmaxf(std::fmaxf(r, g), b) - std::fminf(std::fminf(r, g), b));
      float fac = (1.0f + p.vibrance * (1.0f - sat)) * (1.0f + p.saturation);
      r = lc + (r - lc) * fac;
      g = lc + (g - lc) * fac;
      b = lc + (b - lc) * fac;
    }

    if (p.vignette != 0.0f) {
      float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
      float ux = u - 0.5f, vy = v - 0.5f;
      float rad = std::sqrt(ux * ux + vy * vy) * 1.4142135f;
      float m = 1.0f + p.vignette * 0.7f * smooth(0.35f, 1.0f, rad);
      r *= m;
      g *= m;
      b *= m;
    }

    out[x * 3] = to_byte(r);
    out[x * 3 + 1] = to_byte(g);
    out[x * 3 + 2] = to_byte(b);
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
  f.ch = std::fminf(w / (a * c + s), h / (a * s + c));
  f.cw = f.ch * a;
  f.cx = w / 2.0f;
  f.cy = h / 2.0f;
  return f;
}

Size output_size(const CropFrame& frame, bool cap, std::uint32_t long_edge) {
  float sc = 1.0f;
  if (cap) sc = std::fminf(1.0f, static_cast<float>(long_edge) / std::fmaxf(frame.cw, frame.ch));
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
  float fw = static_cast<float>(std::max(width, height)) * face_width / 25.0f;
  float l = std::log2(std::fmaxf(1.0f, fw));
  float d1 = std::exp2(l), d2 = std::exp2(l + 1.5f);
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
    base = fit_triangle(src, 64);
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
  }

  Rgb8 out;
  out.width = cx.out_w;
  out.height = cx.out_h;
  out.pixels.assign(static_cast<std::size_t>(cx.out_w) * cx.out_h * 3, 0);
  const std::size_t stride = static_cast<std::size_t>(cx.out_w) * 3;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, cx.out_h),
                    [&](const tbb::blocked_range<std::uint32_t>& rows) {
                      Scratch s(cx.out_w);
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
