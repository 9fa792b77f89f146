// The develop renderer: an image and its develop settings in, an RGB image
// out. Also the crop rule shared with the XMP crop values, the test whether
// settings change anything, and bilinear sampling.
#pragma once

#include <cstdint>
#include <optional>

#include "develop/raster.hpp"
#include "records/records.hpp"

namespace quorvel::develop {

// The kept area on the source, in source pixels: centre, size, and the
// straighten angle in radians with its sine and cosine.
struct CropFrame {
  float cx = 0;
  float cy = 0;
  float cw = 0;
  float ch = 0;
  float theta = 0;
  float sin_theta = 0;
  float cos_theta = 1;
};

// The largest rectangle of width-to-height ratio `aspect` (the image's own
// ratio when absent or not above 0.05) that fits inside a `width` by
// `height` image turned by `angle_degrees` about its centre.
CropFrame crop_frame(std::uint32_t width, std::uint32_t height, float angle_degrees,
                     std::optional<float> aspect);

// The output size of a crop: the crop's size, scaled down so that its long
// edge is at most `long_edge` when `cap` is set; each side at least 1.
Size output_size(const CropFrame& frame, bool cap, std::uint32_t long_edge);

// A decoded retouch mask: two halves side by side (left: R skin, G eye bags,
// B teeth; right: R eyes), and the width of the widest face with landmarks as
// a fraction of the photo's width (above 0).
struct MaskImage {
  Rgb8 image;
  float face_width = 0;
};

// Bilinear sample of an 8-bit image at (u, v), fractions of its width and
// height; R, G and B as 0..1.
struct Rgbf {
  float r = 0, g = 0, b = 0;
};
Rgbf sample_bilinear(const PixelView& img, float u, float v);

// Renders `edit` onto `src`. With `cap`, the output's long edge is at most
// `long_edge`. The retouch runs only with a mask and some retouch amount
// above 0. Rows are rendered in parallel on the calling task's oneTBB arena.
Rgb8 render_edit(const PixelView& src, const Edit& edit, bool cap, std::uint32_t long_edge,
                 const MaskImage* mask);

// True when the settings change nothing: the 16 sliders and the angle are 0
// (NaN is not), no aspect, no black and white. `preset` and `auto` are not
// looked at.
bool edit_is_neutral(const Edit& edit);

// Sizes of the two retouch blur sources for a source of the given size.
struct BlurSizes {
  Size blur1;
  Size blur2;
};
BlurSizes blur_sizes(std::uint32_t width, std::uint32_t height, float face_width);

}  // namespace quorvel::develop
