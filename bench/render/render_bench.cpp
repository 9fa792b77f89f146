// Renders one 6000 x 4000 photo with every develop setting (retouch through a
// mask included) at full size, decode and JPEG encode included, and in the
// same run lets `vips copy` decode and re-encode the same file at the same
// quality; prints both times and their ratio. Then times edited thumbnails.
//
//   render_bench [repetitions]

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "develop/develop.hpp"
#include "image/codec.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets the same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using Clock = std::chrono::steady_clock;

// Used for the source photo, our output and the vips output alike; the ratio only means something
// while both encoders get the same number.
constexpr int kQuality = 90;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A photo-like picture: smooth gradients, a few discs and fine noise, so the
// JPEG carries detail in every block.
image::Image synthetic_photo(std::uint32_t w, std::uint32_t h) {
  image::Image img(w, h, 3);
  // The raw generator output is used without a distribution. The standard fixes the sequence of
  // mt19937, so the noise does not depend on the library.
  std::mt19937 rng(42);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = img.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      float u = float(x) / w, v = float(y) / h;
      // Distances are measured in fractions of the frame, so the disc keeps its relative place at
      // any size. At 6000 x 4000 its centre is at pixel (2700, 1600). synthetic_mask uses the same
      // centre; move both together or the mask misses the disc.
      float d = std::hypot(u - 0.45f, v - 0.4f);
      float base = 0.5f + 0.35f * std::sin(u * 9.0f + v * 4.0f) * std::cos(v * 7.0f);
      float skin = d < 0.18f ? 1.0f : 0.0f;
      // One draw per pixel, from -12 to 12, is added to all three channels, so the noise changes
      // brightness and hardly touches colour.
      int n = int(rng() % 25) - 12;
      float r = 255 * (skin ? 0.82f : base), g = 255 * (skin ? 0.62f : base * 0.9f),
            b = 255 * (skin ? 0.5f : 1.0f - base * 0.6f);
      row[x * 3] = std::uint8_t(std::clamp(int(r) + n, 0, 255));
      row[x * 3 + 1] = std::uint8_t(std::clamp(int(g) + n, 0, 255));
      row[x * 3 + 2] = std::uint8_t(std::clamp(int(b) + n, 0, 255));
    }
  }
  return img;
}

// A retouch mask over the disc: skin, eye bags and teeth on the left half,
// eyes on the right.
image::Image synthetic_mask(std::uint32_t w, std::uint32_t h) {
  // Two halves of width w lie side by side: columns x and w + x describe the same spot of the
  // picture. With w = 1500, that is 675 and 2175 for the centre of the disc.
  image::Image m(2 * w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float u = float(x) / w, v = float(y) / h;
      float d = std::hypot(u - 0.45f, v - 0.4f);
      // Full strength up to 0.16, a half-strength rim up to 0.18 where the disc ends, and nothing
      // outside. A full 255 becomes 255, 127 and 85 on the left and 63 on the right.
      std::uint8_t a = d < 0.16f ? 255 : d < 0.18f ? 128 : 0;
      m.row(y)[x * 3] = a;
      m.row(y)[x * 3 + 1] = std::uint8_t(a / 2);
      m.row(y)[x * 3 + 2] = std::uint8_t(a / 3);
      m.row(y)[(w + x) * 3] = std::uint8_t(a / 4);
    }
  return m;
}

bool write_png(const fs::path& path, const image::Image& img) {
  png_image out{};
  // libpng's simplified interface needs the version set and the other fields zeroed. The row
  // stride of 0 below means tightly packed rows, so the pixels must be RGB without padding.
  out.version = PNG_IMAGE_VERSION;
  out.width = img.width;
  out.height = img.height;
  out.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&out, path.c_str(), 0, img.pixels.data(), 0, nullptr) != 0;
}

// The values have both signs and none is zero, so no setting listed here is left neutral in the
// timed render.
Edit every_slider() {
  Edit e;
  e.exposure = 0.4f;
  e.contrast = 18;
  e.highlights = -30;
  e.shadows = 25;
  e.whites = 10;
  e.blacks = -12;
  e.temp = 8;
  e.tint = -4;
  e.vibrance = 20;
  e.saturation = 6;
  e.clarity = 25;
  e.vignette = -20;
  e.skin = 35;
  e.eyeBags = 35;
  e.teeth = 25;
  e.eyes = 15;
  e.angle = 2.5f;
  return e;
}

// Runs a program and waits for it; false when it cannot be started or fails.
bool run(const std::vector<std::string>& args) {
  // The pointers borrow from args, which must outlive the spawn. The list has to end with a null
  // pointer, and args must not be empty because argv[0] names the program.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal has no exit code, so it counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A writable array, since mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/render-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const fs::path src = dir / "photo.jpg", ours = dir / "ours.jpg", theirs = dir / "vips.jpg";

  if (!image::write_jpeg(synthetic_photo(6000, 4000), kQuality, src)) {
    std::fprintf(stderr, "cannot write the source photo\n");
    return 1;
  }
  develop::MaskImage mask;
  {
    image::Image m = synthetic_mask(1500, 1000);
    mask.image.width = m.width;
    mask.image.height = m.height;
    mask.image.pixels = std::move(m.pixels);
    // The diameter of the disc, 2 x 0.18, as a fraction of the picture's width.
    mask.face_width = 0.36f;
  }
  const Edit edit = every_slider();

  // Start values far above any real time, so the first round always replaces them.
  double best_ours = 1e9, best_decode = 1e9, best_render = 1e9, best_encode = 1e9, best_vips = 1e9;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    auto img = image::decode_file(src);
    if (!img) return 1;
    double decode = seconds_since(t0);
    auto t1 = Clock::now();
    image::Image out = develop::render_edit(*img, edit, false, 0, mask);
    double render = seconds_since(t1);
    auto t2 = Clock::now();
    if (!image::write_jpeg(out, kQuality, ours)) return 1;
    double encode = seconds_since(t2);
    // Measured from t0, so it spans all three steps. Each minimum is taken on its own and may come
    // from a different round, so the printed parts need not add up to this total.
    best_ours = std::min(best_ours, seconds_since(t0));
    best_decode = std::min(best_decode, decode);
    best_render = std::min(best_render, render);
    best_encode = std::min(best_encode, encode);

    auto v0 = Clock::now();
    // The bracketed suffix is a libvips save option. No shell is involved, so it needs no quoting.
    // The time includes starting the process.
    if (!run({"vips", "copy", src.string(),
              theirs.string() + "[Q=" + std::to_string(kQuality) + "]"})) {
      std::fprintf(stderr, "vips copy failed (is libvips-tools installed?)\n");
      return 1;
    }
    best_vips = std::min(best_vips, seconds_since(v0));
  }
  std::printf("photo 6000x4000, every setting, mask, JPEG quality %d, best of %d, %u threads\n",
              kQuality, reps, std::thread::hardware_concurrency());
  std::printf("  ours: %.3f s (decode %.3f, render %.3f, encode %.3f)\n", best_ours, best_decode,
              best_render, best_encode);
  std::printf("  vips copy (decode + encode): %.3f s\n", best_vips);
  std::printf("  ratio ours / vips: %.2f (goal: 2.00 or less)\n", best_ours / best_vips);

  // Edited thumbnails: a 560 x 373 thumbnail with every setting and a mask.
  const fs::path thumb = dir / "0123456789abcdef_t.jpg", mask_png = dir / "0123456789abcdef_m.png";
  {
    auto big = image::decode_file(src);
    // A neutral edit at 560 pixels wide: 4000 x 560 / 6000 gives 373 rows, the size of the mask
    // made below.
    image::Image small = develop::render_edit(*big, Edit{}, true, 560, std::nullopt);
    if (!image::write_jpeg(small, 84, thumb)) return 1;
    image::Image m = synthetic_mask(560, 373);
    if (!write_png(mask_png, m)) return 1;
  }
  Photo photo;
  photo.id = "0123456789abcdef";
  photo.thumb = thumb.string();
  photo.mask = mask_png.string();
  photo.edit = edit;
  Face face;
  face.w = 0.36f;
  face.landmarks.assign(136, 0.5f);
  photo.faces = std::vector<Face>{face};
  const int n = 40;
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    if (!develop::edited_thumb(photo, dir)) return 1;
  // An average over all calls here, unlike the best-of figures above.
  double each = seconds_since(t0) / n;
  auto v0 = Clock::now();
  for (int i = 0; i < 5; ++i)
    if (!run({"vips", "copy", thumb.string(), (dir / "t.jpg").string() + "[Q=84]"})) return 1;
  double vips_each = seconds_since(v0) / 5;
  std::printf("edited thumbnail 560x373 with mask: %.2f ms each (goal: under 15 ms)\n",
              each * 1000);
  std::printf("  vips copy of the thumbnail: %.2f ms each; ratio %.2f\n", vips_each * 1000,
              each / vips_each);

  std::error_code ec;
  // The overload with an error code does not throw, so a failed cleanup cannot spoil a finished
  // run.
  fs::remove_all(dir, ec);
  return 0;
}
