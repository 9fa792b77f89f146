// Times the native develop renderer on one picture with the given settings:
// the peer of the GPU preview in bench/window/develop-preview.mjs, which runs
// it on the same picture with the same settings.
//
//   preview_bench <picture> <edit as JSON> <repetitions> [<mask.png> <face width>]
//
// Prints one JSON line: the output size, the best and median times in
// milliseconds on all cores and on one thread, and the processor time of one
// render (all threads together).

#include <tbb/task_arena.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "develop/develop.hpp"
#include "image/codec.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

struct Times {
  double best = 0, median = 0, cpu = 0;  // cpu: processor time per run, all threads
};

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

template <class F>
Times time_runs(int reps, F&& f) {
  std::vector<double> ms;
  const double c0 = cpu_ms();
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double cpu = (cpu_ms() - c0) / reps;
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], cpu};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s <picture> <edit JSON> <repetitions> [<mask.png> <face width>]\n", argv[0]);
    return 2;
  }
  auto img = image::decode_file(argv[1]);
  if (!img) {
    std::fprintf(stderr, "cannot decode %s\n", argv[1]);
    return 1;
  }
  auto edit = Edit::from_json_text(argv[2]);
  if (!edit) {
    std::fprintf(stderr, "not an edit: %s\n", argv[2]);
    return 1;
  }
  const int reps = std::max(1, std::atoi(argv[3]));
  std::optional<develop::MaskImage> mask;
  if (argc == 6) {
    Photo photo;
    photo.mask = argv[4];
    Face face;
    face.w = std::strtof(argv[5], nullptr);
    face.landmarks.assign(136, 0.5f);
    photo.faces = std::vector<Face>{face};
    mask = develop::load_mask_image(photo);
    if (!mask) {
      std::fprintf(stderr, "cannot read the mask %s\n", argv[4]);
      return 1;
    }
  }
  image::Image out;
  auto render = [&] { out = develop::render_edit(*img, *edit, false, 0, mask); };
  render();  // warm: thread pool, page faults
  Times all = time_runs(reps, render);
  Times one;
  tbb::task_arena single(1);
  single.execute([&] { one = time_runs(std::max(1, reps / 2), render); });
  std::printf(
      "{\"width\":%u,\"height\":%u,\"bestMs\":%.3f,\"medianMs\":%.3f,\"cpuMs\":%.3f,"
      "\"oneThreadBestMs\":%.3f,\"oneThreadMedianMs\":%.3f}\n",
      out.width, out.height, all.best, all.median, all.cpu, one.best, one.median);
  return 0;
}
