// Exports 60 photos of 6000 x 4000: once rendered as JPEG files with their
// develop settings, once copied with XMP sidecars, and prints photos per
// second for both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/services.hpp"
#include "export/export.hpp"
#include "image/codec.hpp"
#include "store/ids.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

// Encodes one synthetic picture, writes it under many names and describes those files in an
// in-memory album with edits and marks. The same album then goes through export_photos twice, one
// run after the other, with options that differ in target and destination folder. The exit status
// is 0 only when both runs report as many files as there are photos.
int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 60;
  char tmpl[] = "/tmp/qv-bench-export-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path shoot = root / "shoot";
  fs::create_directories(shoot);

  // One generated 6000 x 4000 photo, written under many names.
  image::Image img;
  img.width = 6000;
  img.height = 4000;
  img.channels = 3;
  img.pixels.resize(std::size_t{6000} * 4000 * 3);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // Rows are packed without padding, three bytes a pixel: x = 2, y = 1 starts at (6000 + 2) *
      // 3 = 18006.
      std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
      // Integer division keeps the ramp within a byte: x = 3000 gives 127 and the last column,
      // 5999, gives 254.
      p[0] = static_cast<std::uint8_t>(x * 255 / img.width);
      p[1] = static_cast<std::uint8_t>(y * 255 / img.height);
      // Varies from pixel to pixel, so the picture has fine detail beside the two smooth ramps.
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
    }
  auto jpeg = image::encode_jpeg(img, 90);
  if (!jpeg) {
    std::fprintf(stderr, "encode failed: %s\n", jpeg.failure().message.c_str());
    return 1;
  }

  Album album;
  ExportOptions render, copy;
  for (int i = 0; i < count; ++i) {
    Photo p;
    p.name = "IMG_" + std::to_string(1000 + i) + ".jpg";
    p.relPath = p.name;
    p.path = (shoot / p.name).string();
    p.id = store::fnv1a64_hex(p.relPath);
    p.width = 6000;
    p.height = 4000;
    Edit e;
    e.exposure = 0.3f;
    e.contrast = 20;
    e.highlights = -30;
    e.shadows = 25;
    e.vibrance = 15;
    e.vignette = -20;
    e.angle = 2.5f;
    p.edit = e;
    image::write_file_atomic(p.path, *jpeg, {platform::Durability::cache});
    ExportMark m;
    m.id = p.id;
    m.rating = 3;
    m.pick = 1;
    render.photoIds.push_back(p.id);
    render.marks.push_back(m);
    album.photos.push_back(std::move(p));
  }
  // Copied after the loop, so both runs share ids and marks, and before the fields below are set,
  // so the JPEG settings and prefix do not leak into the copy run.
  copy = render;
  render.dest = (root / "rendered").string();
  render.target = "jpeg";
  render.renderFormat = "jpeg";
  render.quality = 90;
  render.naming = "sequence";
  render.prefix = "foto";
  render.writeXmp = true;
  copy.dest = (root / "copied").string();
  copy.target = "lightroom-classic";
  copy.copyFiles = copy.writeXmp = copy.includeDevelop = true;
  copy.naming = "original";

  AppHandle app;
  // Returns the seconds and passes the file count out through files. Adding both counters lets one
  // lambda serve the rendering and the copying run. Errors do not stop the benchmark here; they
  // show up as a count that falls short at the end.
  auto time = [&](const ExportOptions& o, std::uint64_t& files) {
    auto t0 = std::chrono::steady_clock::now();
    ExportSummary s =
        exporting::export_photos(app, album, o, "0000000000000000", engine::render_export_file);
    auto t1 = std::chrono::steady_clock::now();
    files = s.rendered + s.copied;
    if (!s.errors.empty()) std::fprintf(stderr, "first error: %s\n", s.errors[0].c_str());
    return std::chrono::duration<double>(t1 - t0).count();
  };
  std::uint64_t rendered = 0, copied = 0;
  double tr = time(render, rendered);
  double tc = time(copy, copied);
  std::printf("export of %d photos of 6000 x 4000\n", count);
  std::printf("  rendered JPEG (3 threads): %llu files in %.2f s, %.2f photos/s\n",
              static_cast<unsigned long long>(rendered), tr, rendered / tr);
  std::printf("  copies with sidecars:      %llu files in %.2f s, %.2f photos/s\n",
              static_cast<unsigned long long>(copied), tc, copied / tc);
  fs::remove_all(root);
  return rendered == static_cast<std::uint64_t>(count) &&
                 copied == static_cast<std::uint64_t>(count)
             ? 0
             : 1;
}
