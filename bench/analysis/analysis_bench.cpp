// Analyses a generated folder of photos (default 100 of 6000 x 4000, JPEG
// quality 90) through quorvel-dispatch (open_folder, then analyze_album),
// and in the same run makes the same two outputs per photo with
// vipsthumbnail (a 2048 preview at Q86 and a 560 thumbnail at Q82) on as
// many parallel workers as there are cores. Prints photos per second, peak
// memory and the ratio of the two times. QUORVEL_DISPATCH names another
// driver to measure (an older build, say).
//
//   bench_analysis [photos] [width] [height] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child.hpp"
#include "image/codec.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quorvel;
using namespace quorvel::bench;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A photo-like picture: smooth light, a few hard edges and fine texture.
image::Image picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  image::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = img.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 27) - 16;
      const bool edge = ((x / 500) + (y / 400)) % 3 == 0;
      const int base_r = int(80 + 120.0 * x / w) + (edge ? 40 : 0);
      const int base_g = int(60 + 140.0 * y / h);
      const int base_b = int(150 - 100.0 * (x + y) / (w + h)) + (edge ? -30 : 0);
      row[3 * x] = std::uint8_t(std::clamp(base_r + grain, 0, 255));
      row[3 * x + 1] = std::uint8_t(std::clamp(base_g + grain, 0, 255));
      row[3 * x + 2] = std::uint8_t(std::clamp(base_b + grain, 0, 255));
    }
  }
  return img;
}

}  // namespace

fs::path photo_name(const fs::path& dir, int i) {
  return dir / ("IMG_" + std::to_string(1000 + i) + ".jpg");
}

// A few distinct pictures, each written under several names.
int generate(const fs::path& shoot, int count, std::uint32_t w, std::uint32_t h) {
  const int distinct = std::min(count, 4);
  std::vector<std::vector<std::uint8_t>> jpegs(static_cast<std::size_t>(distinct));
  std::vector<std::thread> makers;
  for (int i = 0; i < distinct; ++i) {
    makers.emplace_back([&, i] {
      jpegs[std::size_t(i)] = image::encode_jpeg(picture(w, h, 17u + std::uint32_t(i)), 90).value();
    });
  }
  for (auto& t : makers) t.join();
  for (int i = 0; i < count; ++i) {
    if (!image::write_file_atomic(photo_name(shoot, i), jpegs[std::size_t(i % distinct)],
                                  {platform::Durability::cache})
             .ok()) {
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--generate") {
    return generate(argv[2], std::atoi(argv[3]), std::uint32_t(std::atoi(argv[4])),
                    std::uint32_t(std::atoi(argv[5])));
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::uint32_t w = argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 6000;
  const std::uint32_t h = argc > 3 ? std::uint32_t(std::atoi(argv[3])) : 4000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  char tmpl[] = "/tmp/qv-bench-analysis-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path shoot = root / "shoot";
  fs::create_directories(shoot);

  // The folder is made by a child process, so that the memory it takes is
  // not counted in the peaks of the processes started later (a child's peak
  // starts at its parent's).
  {
    Child g = spawn({"/proc/self/exe", "--generate", shoot.string(), std::to_string(count),
                     std::to_string(w), std::to_string(h)},
                    {}, false);
    int st = 0;
    wait_child(g.pid, &st);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;
  }
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) files.push_back(photo_name(shoot, i).string());
  const auto jpeg_size = fs::file_size(files.front());
  std::printf("folder: %d photos of %u x %u, JPEG q90, %.1f MB each; %u cores\n", count, w, h,
              double(jpeg_size) / 1e6, cores);

  // Rounds alternate between the two, and each keeps its best time, so
  // that a busy machine weighs on both alike.
  double open_s = 1e9, ours_s = 1e9, vips_s = 1e9;
  long ours_kb = 0, vips_peak_max = 0, vips_sum = 0;
  std::mutex peak_mutex;
  for (int round = 0; round < rounds; ++round) {
    // Ours: open_folder, then analyze_album, through the headless driver.
    const std::vector<std::string> env{
        "XDG_DATA_HOME=" + (root / ("data" + std::to_string(round))).string(),
        "XDG_CACHE_HOME=" + (root / ("cache" + std::to_string(round))).string()};
    const auto t0 = Clock::now();
    Child d = spawn({driver_path()}, env, true);
    std::string buf, line;
    const std::string album_id = open_album(d, shoot.string(), buf);
    if (album_id.empty()) return 1;
    open_s = std::min(open_s, seconds_since(t0));
    const auto t1 = Clock::now();
    write_all(d.in, "{\"id\":2,\"cmd\":\"analyze_album\",\"args\":{\"id\":\"" + album_id +
                        "\",\"force\":true}}\n");
    close(d.in);
    int analysed = 0;
    bool answered = false;
    while (read_line(d.out, buf, line)) {
      if (line.find("\"event\":\"photo-analyzed\"") != std::string::npos) ++analysed;
      if (line.rfind("{\"id\":2,", 0) == 0) {
        answered = true;
        if (line.find("\"err\"") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
    int status = 0;
    ours_kb = std::max(ours_kb, wait_child(d.pid, &status));
    ours_s = std::min(ours_s, seconds_since(t1));
    close(d.out);
    if (!answered || analysed != count) {
      std::fprintf(stderr, "analyze_album: %d of %d photos analysed\n", analysed, count);
      return 1;
    }

    // The peer: vipsthumbnail, the same two outputs per photo, one worker per
    // core, each taking its share of the photos in two runs (preview, thumb).
    const fs::path vout = root / ("vips" + std::to_string(round));
    fs::create_directories(vout);
    std::atomic<long> vips_peak_sum{0};
    const auto t2 = Clock::now();
    {
      std::vector<std::thread> workers;
      for (unsigned k = 0; k < cores; ++k) {
        workers.emplace_back([&, k] {
          std::vector<std::string> mine;
          for (std::size_t i = k; i < files.size(); i += cores) mine.push_back(files[i]);
          if (mine.empty()) return;
          long peak = 0;
          for (const auto& [size, q, suffix] :
               {std::tuple{"2048", "86", "_p"}, std::tuple{"560", "82", "_t"}}) {
            std::vector<std::string> args{
                "vipsthumbnail", "-s", size, "-o",
                (vout / ("%s" + std::string(suffix) + ".jpg[Q=" + q + "]")).string()};
            args.insert(args.end(), mine.begin(), mine.end());
            Child c = spawn(args, {"VIPS_CONCURRENCY=1"}, false);
            int st = 0;
            peak = std::max(peak, wait_child(c.pid, &st));
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
              std::fprintf(stderr, "vipsthumbnail failed\n");
          }
          vips_peak_sum += peak;
          std::lock_guard<std::mutex> lock(peak_mutex);
          vips_peak_max = std::max(vips_peak_max, peak);
        });
      }
      for (auto& t : workers) t.join();
    }
    vips_s = std::min(vips_s, seconds_since(t2));
    vips_sum = std::max(vips_sum, vips_peak_sum.load());
  }
  std::printf("quorvel-dispatch open_folder: %.3f s\n", open_s);
  std::printf("quorvel-dispatch analyze_album: %.3f s, %.1f photos/s, peak memory %.0f MB\n",
              ours_s, count / ours_s, ours_kb / 1024.0);
  std::printf(
      "vipsthumbnail (%u workers): %.3f s, %.1f photos/s, peak memory %.0f MB per process, "
      "%.0f MB summed over workers\n",
      cores, vips_s, count / vips_s, vips_peak_max / 1024.0, vips_sum / 1024.0);
  std::printf("ratio (ours / vipsthumbnail time): %.2f\n", ours_s / vips_s);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
