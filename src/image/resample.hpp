// Resampling: the triangle (tent) filter to an exact size or to fit a box,
// and the area-averaging reduction, whole-image or fed row by row.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "image/image.hpp"

namespace quorvel::image {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The largest size of the same proportions that fits within box_w x box_h
// (smaller sizes are enlarged): r = min(box_w / w, box_h / h), each side
// w * r rounded half away from zero, at least 1.
Size fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h);

// Separable tent-kernel resampling to exactly w x h; the support is one
// source pixel, widened by the reduction factor when reducing. The same size
// gives a copy.
Image resize_triangle(const Image& src, std::uint32_t w, std::uint32_t h);

// resize_triangle to fit_within(box).
Image resize_triangle_fit(const Image& src, std::uint32_t box_w, std::uint32_t box_h);

// Every output pixel is the mean of the source area it covers (fractional
// coverage weighted). Meant for reduction; w and h must not exceed the
// source's. The same size gives a copy.
Image reduce_area(const Image& src, std::uint32_t w, std::uint32_t h);

// The area-averaging reduction fed one source row at a time, so that a
// decoder can reduce while it decodes and never hold the full image.
class AreaReducer {
 public:
  AreaReducer(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h,
              std::uint8_t channels);
  // Rows must come in order, src_h of them, each src_w * channels bytes.
  void push_row(const std::uint8_t* row);
  // The reduced image, once every row has been pushed.
  Image take();

 private:
  struct Tap {
    std::uint32_t first = 0;
    std::vector<float> weights;
  };
  void emit_row();

  std::uint32_t src_w_, src_h_, dst_w_, dst_h_;
  std::uint8_t ch_;
  std::vector<Tap> htaps_;
  // Source rows are summed at full width first (cheap, contiguous), and
  // reduced across only once per output row.
  std::vector<float> acc_;  // the weighted sum of the source rows of the output row
  double sy_;
  std::uint32_t in_row_ = 0;
  std::uint32_t out_row_ = 0;
  Image out_;
};

}  // namespace quorvel::image
