/*
 * Resizes images in two ways: a tent filter for reducing or enlarging, and an area average for
 * reducing. The tent path computes the weights of both axes first, filters across into a float
 * buffer, then filters that buffer down, so rounding to bytes happens once, at the end. The area
 * path keeps running state in AreaReducer: push_row adds source rows into one full-width sum, and
 * emit_row turns that sum into an output row when the boundary between output rows is reached.
 * Rows must therefore be pushed top to bottom, with take() last.
 */
#include "image/resample.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::image {

namespace {

// The negated test also catches NaN, so a side is at least 1: 0.4 rounds to 0 and gives 1. The
// upper test comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::uint32_t round_side(double v) {
  const double r = std::round(v);  // halves away from zero
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// Nearest byte, halves up; the kernels' weights are never negative, so the
// values are too (NaN and below zero give 0).
std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  // From 254.5 up the result is 255; the early return also keeps large sums out of the cast, which
  // could not hold them.
  if (v >= 254.5f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// Output i reads source pixels first[i] to first[i] + count[i] - 1, with its weights starting at
// weights[offset[i]].
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // count[i] weights for output i, packed
  std::vector<std::size_t> offset;
};

// Tent-kernel weights of every output coordinate along one axis.
Taps triangle_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double ratio = double(src) / double(dst);
  // Enlarging keeps the tent one source pixel wide, which interpolates between neighbours;
  // reducing widens it so that no source pixel is skipped.
  const double scale = std::max(1.0, ratio);
  const double support = scale;  // the tent reaches one (scaled) source pixel
  for (std::uint32_t i = 0; i < dst; ++i) {
    // Pixel centres lie at half positions. For src 4 and dst 2 the ratio is 2, so output 0 is
    // centred at 1.0 and looks at pixels 0 to 2, with raw weights 0.75, 0.75 and 0.25.
    const double centre = (double(i) + 0.5) * ratio;
    const double lo_d = std::floor(centre - support);
    const double hi_d = std::ceil(centre + support);
    std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(lo_d));
    std::int64_t hi = std::min<std::int64_t>(src, std::int64_t(hi_d));
    t.offset[i] = t.weights.size();
    double sum = 0;
    std::vector<double> w;
    for (std::int64_t j = lo; j < hi; ++j) {
      const double d = std::abs((double(j) + 0.5 - centre) / scale);
      const double k = d < 1.0 ? 1.0 - d : 0.0;
      w.push_back(k);
      sum += k;
    }
    // Trim zero weights at both ends.
    std::size_t a = 0, b = w.size();
    while (a < b && w[a] == 0.0) ++a;
    while (b > a && w[b - 1] == 0.0) --b;
    if (a == b) {  // cannot happen for src >= 1, but stay defined
      const std::int64_t c = std::clamp<std::int64_t>(std::int64_t(centre), 0, src - 1);
      t.first[i] = std::uint32_t(c);
      t.count[i] = 1;
      t.weights.push_back(1.0f);
      continue;
    }
    t.first[i] = std::uint32_t(lo + std::int64_t(a));
    t.count[i] = std::uint32_t(b - a);
    // Dividing by the sum makes the weights total 1 even where the image edge cuts the tent, so
    // borders do not darken. The example above becomes 3/7, 3/7 and 1/7.
    for (std::size_t k = a; k < b; ++k) t.weights.push_back(float(w[k] / sum));
  }
  return t;
}

}  // namespace

// The smaller of the two ratios keeps both sides inside the box: 4000 x 3000 in 800 x 800 gives
// min(0.2, 0.267) = 0.2, so 800 x 600. A box side of 0 makes the ratio 0, and both sides then come
// out as 1.
Size fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h) {
  if (w == 0 || h == 0) return {0, 0};
  const double r = std::min(double(box_w) / double(w), double(box_h) / double(h));
  return {round_side(double(w) * r), round_side(double(h) * r)};
}

Image resize_triangle(const Image& src, std::uint32_t w, std::uint32_t h) {
  // Must come before the weights are built: with h = 0, ty.first.front() below would read an empty
  // vector.
  if (src.empty() || w == 0 || h == 0) return Image(w, h, src.channels);
  if (w == src.width && h == src.height) return src;
  const std::size_t ch = src.channels;
  const Taps tx = triangle_taps(src.width, w);
  const Taps ty = triangle_taps(src.height, h);
  // Horizontal pass into floats, only over the source rows that are used.
  const std::uint32_t row_lo = ty.first.front();
  // Centres rise with the output row, so the first and last outputs bound the source rows needed.
  const std::uint32_t row_hi = ty.first.back() + ty.count.back();
  std::vector<float> mid(std::size_t(row_hi - row_lo) * w * ch);
  for (std::uint32_t y = row_lo; y < row_hi; ++y) {
    const std::uint8_t* s = src.row(y);
    float* d = mid.data() + std::size_t(y - row_lo) * w * ch;
    for (std::uint32_t x = 0; x < w; ++x) {
      const float* wt = tx.weights.data() + tx.offset[x];
      const std::uint8_t* p = s + std::size_t(tx.first[x]) * ch;
      for (std::size_t c = 0; c < ch; ++c) {
        float acc = 0;
        for (std::uint32_t k = 0; k < tx.count[x]; ++k) acc += wt[k] * float(p[k * ch + c]);
        d[x * ch + c] = acc;
      }
    }
  }
  Image out(w, h, src.channels);
  const std::size_t rb = std::size_t(w) * ch;
  std::vector<float> acc(rb);
  // The vertical pass adds whole rows scaled by one weight, walking memory in order rather than
  // column by column.
  for (std::uint32_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wt = ty.weights.data() + ty.offset[y];
    for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
      const float* m = mid.data() + std::size_t(ty.first[y] + k - row_lo) * rb;
      const float wk = wt[k];
      for (std::size_t i = 0; i < rb; ++i) acc[i] += wk * m[i];
    }
    std::uint8_t* d = out.row(y);
    for (std::size_t i = 0; i < rb; ++i) d[i] = to_byte(acc[i]);
  }
  return out;
}

Image resize_triangle_fit(const Image& src, std::uint32_t box_w, std::uint32_t box_h) {
  const Size s = fit_within(src.width, src.height, box_w, box_h);
  return resize_triangle(src, s.width, s.height);
}

// Clamping the output to the source size keeps both ratios at 1 or more for a non-empty source.
// push_row depends on this: a source row can then touch at most two output rows.
AreaReducer::AreaReducer(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                         std::uint32_t dst_h, std::uint8_t channels)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(std::clamp<std::uint32_t>(dst_w, 1, std::max<std::uint32_t>(src_w, 1))),
      dst_h_(std::clamp<std::uint32_t>(dst_h, 1, std::max<std::uint32_t>(src_h, 1))),
      ch_(channels),
      out_(dst_w_, dst_h_, channels) {
  const double sx = double(src_w_) / double(dst_w_);
  sy_ = double(src_h_) / double(dst_h_);
  htaps_.resize(dst_w_);
  for (std::uint32_t x = 0; x < dst_w_; ++x) {
    const double a = double(x) * sx, b = double(x + 1) * sx;
    std::uint32_t first = std::uint32_t(std::floor(a));
    std::uint32_t last = std::min<std::uint32_t>(src_w_, std::uint32_t(std::ceil(b)));
    if (last <= first) last = first + 1;
    Tap& t = htaps_[x];
    t.first = first;
    double sum = 0;
    std::vector<double> w;
    for (std::uint32_t j = first; j < last; ++j) {
      // Length of source pixel j that falls inside the output span a to b. For 5 pixels reduced to
      // 2, output 0 spans 0 to 2.5, with overlaps 1, 1 and 0.5 and weights 0.4, 0.4 and 0.2.
      const double o = std::min(b, double(j + 1)) - std::max(a, double(j));
      w.push_back(o > 0 ? o : 0);
      sum += w.back();
    }
    for (double v : w) t.weights.push_back(float(sum > 0 ? v / sum : 1.0 / double(w.size())));
  }
  acc_.assign(std::size_t(src_w_) * ch_, 0.0f);
}

// Rows beyond src_h_ are ignored. The row is added to acc_ before the call returns, so the caller
// may reuse its buffer.
void AreaReducer::push_row(const std::uint8_t* row) {
  if (in_row_ >= src_h_) return;
  const double j = double(in_row_);
  ++in_row_;
  // The last boundary is pinned to src_h_ itself, so rounding in the product cannot leave the
  // final output row open.
  const auto boundary_of = [&](std::uint32_t out) {
    return out + 1 == dst_h_ ? double(src_h_) : double(out + 1) * sy_;
  };
  const std::size_t n = acc_.size();
  float* __restrict acc = acc_.data();
  const std::uint8_t* __restrict src = row;
  const double boundary = boundary_of(out_row_);
  // The 1e-9 slack absorbs rounding in the boundary, so a row that ends on it is not split into a
  // full part and a tiny remainder.
  if (j + 1.0 <= boundary + 1e-9) {
    for (std::size_t i = 0; i < n; ++i) acc[i] += float(src[i]);
    if (j + 1.0 >= boundary - 1e-9) emit_row();
    return;
  }
  // The row straddles two output rows: its share of each.
  const float w1 = float(boundary - j), w2 = 1.0f - w1;
  for (std::size_t i = 0; i < n; ++i) acc[i] += w1 * float(src[i]);
  // Has to run between the two shares: it writes the finished row, clears acc_ and advances
  // out_row_.
  emit_row();
  for (std::size_t i = 0; i < n; ++i) acc[i] = w2 * float(src[i]);
  if (j + 1.0 >= boundary_of(out_row_) - 1e-9) emit_row();
}

void AreaReducer::emit_row() {
  if (out_row_ >= dst_h_) return;
  // The vertical weights of an output row add up to sy_, so the sum is divided by it here; the
  // horizontal weights already total 1.
  const float inv = float(1.0 / sy_);
  const std::size_t ch = ch_;
  std::uint8_t* d = out_.row(out_row_);
  const float* acc = acc_.data();
  for (std::uint32_t x = 0; x < dst_w_; ++x) {
    const Tap& t = htaps_[x];
    const float* p = acc + std::size_t(t.first) * ch;
    const std::size_t n = t.weights.size();
    if (ch == 3) {
      float r = 0, g = 0, b = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const float wk = t.weights[k];
        r += wk * p[3 * k];
        g += wk * p[3 * k + 1];
        b += wk * p[3 * k + 2];
      }
      d[3 * x] = to_byte(r * inv);
      d[3 * x + 1] = to_byte(g * inv);
      d[3 * x + 2] = to_byte(b * inv);
    } else {
      for (std::size_t c = 0; c < ch; ++c) {
        float v = 0;
        for (std::size_t k = 0; k < n; ++k) v += t.weights[k] * p[k * ch + c];
        d[x * ch + c] = to_byte(v * inv);
      }
    }
  }
  std::fill(acc_.begin(), acc_.end(), 0.0f);
  ++out_row_;
}

// Rows that were not fed count as zero, since the division is still by the full sy_. The image is
// moved out, so a second call cannot count on getting it again.
Image AreaReducer::take() {
  while (out_row_ < dst_h_) emit_row();  // only a short feed leaves rows open
  return std::move(out_);
}

// A side larger than the source's is clamped by the reducer, so the result can be smaller than
// asked.
Image reduce_area(const Image& src, std::uint32_t w, std::uint32_t h) {
  if (w == src.width && h == src.height) return src;
  AreaReducer r(src.width, src.height, w, h, src.channels);
  for (std::uint32_t y = 0; y < src.height; ++y) r.push_row(src.row(y));
  return r.take();
}

}  // namespace quorvel::image
