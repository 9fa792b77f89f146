// Peak memory of analyze_album over eight large grey-and-alpha PNGs,
// measured with /usr/bin/time -v around quorvel-dispatch (open_folder, then
// analyze_album). For each side given (default 16384 and 11585) eight
// photos of side x side: at 16384 each decodes to 1 GiB (RGBA), above the
// decode limit, and is refused from its header; at 11585 each decodes to
// just under 512 MiB, so only four fit into the decode budget at once and
// the others wait. In the same run vipsthumbnail makes the same 2048
// previews on one worker per core. Prints both peaks and the ratio of ours
// to the decode budget. QUORVEL_DISPATCH names another driver to measure
// (an older build, say).
//
//   bench_analysis_memory [side...]
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "image/decode_budget.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quorvel;
using namespace quorvel::bench;

namespace {

constexpr int kPhotos = 8;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A grey-and-alpha PNG of side x side: a soft diagonal ramp, half opaque.
bool write_png(const fs::path& path, std::uint32_t side) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t(side) * 2);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      row[2 * x] = std::uint8_t((x + y) / 128);
      row[2 * x + 1] = x < side / 2 ? 255 : 128;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// "Maximum resident set size (kbytes): N" of a /usr/bin/time -v report.
long reported_peak_kb(const fs::path& report) {
  std::ifstream in(report);
  std::string line;
  const std::string key = "Maximum resident set size (kbytes): ";
  while (std::getline(in, line)) {
    const auto at = line.find(key);
    if (at != std::string::npos) return std::atol(line.c_str() + at + key.size());
  }
  return -1;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Ours {
  double seconds = 0;
  long peak_kb = 0;
  std::size_t analysed = 0;
  std::size_t too_large = 0;
};

// open_folder and analyze_album through the driver, under /usr/bin/time -v.
bool run_ours(const fs::path& root, const fs::path& shoot, Ours& out) {
  const fs::path report = root / "time.txt";
  const std::vector<std::string> env{"XDG_DATA_HOME=" + (root / "data").string(),
                                     "XDG_CACHE_HOME=" + (root / "cache").string()};
  Child d = spawn({"/usr/bin/time", "-v", "-o", report.string(), driver_path()}, env, true);
  std::string buf, line;
  const std::string album_id = open_album(d, shoot.string(), buf);
  if (album_id.empty()) return false;
  const auto t = Clock::now();
  write_all(d.in, "{\"id\":2,\"cmd\":\"analyze_album\",\"args\":{\"id\":\"" + album_id +
                      "\",\"force\":true}}\n");
  close(d.in);
  bool answered = false;
  while (read_line(d.out, buf, line)) {
    if (line.find("\"event\":\"photo-analyzed\"") != std::string::npos) ++out.analysed;
    if (line.rfind("{\"id\":2,", 0) == 0) {
      answered = line.find("\"err\"") == std::string::npos;
      out.too_large = count_of(line, "\"error\":\"imagem grande demais");
    }
  }
  out.seconds = seconds_since(t);
  close(d.out);
  int status = 0;
  waitpid(d.pid, &status, 0);
  out.peak_kb = reported_peak_kb(report);
  return answered && out.peak_kb > 0;
}

// vipsthumbnail making the 2048 previews, one worker per core; the time and
// the peak of the largest worker and of all workers together.
void run_vips(const fs::path& out_dir, const std::vector<std::string>& files, unsigned cores,
              double& seconds, long& peak_kb, long& summed_kb) {
  fs::create_directories(out_dir);
  std::atomic<long> sum{0}, top{0};
  const auto t = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < cores; ++k) {
    workers.emplace_back([&, k] {
      std::vector<std::string> args{"vipsthumbnail", "-s", "2048", "-o",
                                    (out_dir / "%s_p.jpg[Q=86]").string()};
      for (std::size_t i = k; i < files.size(); i += cores) args.push_back(files[i]);
      if (args.size() == 5) return;
      Child c = spawn(args, {"VIPS_CONCURRENCY=1"}, false);
      int st = 0;
      const long peak = wait_child(c.pid, &st);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::fprintf(stderr, "vipsthumbnail failed\n");
      sum += peak;
      long seen = top.load();
      while (peak > seen && !top.compare_exchange_weak(seen, peak)) {
      }
    });
  }
  for (auto& w : workers) w.join();
  seconds = seconds_since(t);
  peak_kb = top.load();
  summed_kb = sum.load();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--generate")
    return write_png(argv[2], std::uint32_t(std::atoi(argv[3]))) ? 0 : 1;
  std::vector<std::uint32_t> sides;
  for (int i = 1; i < argc; ++i) sides.push_back(std::uint32_t(std::atoi(argv[i])));
  if (sides.empty()) sides = {16384, 11585};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double budget_mb = double(image::kDecodeBudgetBytes) / (1024.0 * 1024.0);
  char tmpl[] = "/tmp/qv-bench-memory-XXXXXX";
  const fs::path base = mkdtemp(tmpl);
  int result = 0;
  for (std::uint32_t side : sides) {
    const fs::path root = base / std::to_string(side);
    const fs::path shoot = root / "shoot";
    fs::create_directories(shoot);
    // Made by a child process, and copied: one picture under eight names.
    const fs::path first = shoot / "IMG_1000.png";
    {
      Child g = spawn({"/proc/self/exe", "--generate", first.string(), std::to_string(side)}, {},
                      false);
      int st = 0;
      waitpid(g.pid, &st, 0);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;
    }
    std::vector<std::string> files{first.string()};
    for (int i = 1; i < kPhotos; ++i) {
      const fs::path p = shoot / ("IMG_" + std::to_string(1000 + i) + ".png");
      fs::copy_file(first, p);
      files.push_back(p.string());
    }
    const double decoded_mb = double(side) * side * 4 / (1024.0 * 1024.0);
    std::printf("%d grey+alpha PNGs of %u x %u (%.0f MiB decoded each, %.1f MB on disk); %u cores\n",
                kPhotos, side, side, decoded_mb, double(fs::file_size(first)) / 1e6, cores);
    Ours ours;
    if (!run_ours(root, shoot, ours)) {
      std::fprintf(stderr, "analyze_album did not answer\n");
      result = 1;
      continue;
    }
    std::printf("  quorvel-dispatch analyze_album: %.2f s, %zu analysed, %zu refused as too large, "
                "peak memory %.0f MiB\n",
                ours.seconds, ours.analysed, ours.too_large, ours.peak_kb / 1024.0);
    // Beside the decoded pixels each photo's preview, thumbnail and their
    // encoding take a few tens of MiB outside the budget.
    std::printf("  decode budget %.0f MiB: ratio peak / budget %.2f (goal: at most 1.25)\n",
                budget_mb, ours.peak_kb / 1024.0 / budget_mb);
    double vips_s = 0;
    long vips_peak = 0, vips_sum = 0;
    run_vips(root / "vips", files, cores, vips_s, vips_peak, vips_sum);
    std::printf("  vipsthumbnail (%u workers): %.2f s, peak memory %.0f MiB per process, %.0f MiB "
                "summed over workers\n",
                cores, vips_s, vips_peak / 1024.0, vips_sum / 1024.0);
    std::printf("  ratio ours / vipsthumbnail: time %.2f, memory %.2f (summed)\n",
                ours.seconds / vips_s, double(ours.peak_kb) / double(vips_sum));
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return result;
}
