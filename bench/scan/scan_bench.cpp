// Folder scan against find(1): opens a generated tree of small files as a new
// album and again as a re-open that merges every stored photo, and times
// `find -L <root> -type f -printf '%s %T@\n'` over the same tree in the same
// run. Prints the medians and the ratios.
//
//   bench_scan [files=20000] [folders=200] [rounds=5]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/scan.hpp"
#include "store/store.hpp"
#include "store/walk.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvel::Album;
using quorvel::Photo;
using quorvel::store::Store;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_find(const std::string& root) {
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execlp("find", "find", "-L", root.c_str(), "-type", "f", "-printf", "%s %T@\\n",
             static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "find failed\n");
    std::exit(1);
  }
  return ms;
}

// The scan and merge of open_folder without the album file's read and
// write: walk, photo records, merge with the stored photos.
double time_scan_and_merge(const std::string& root, const std::vector<Photo>& stored,
                           std::size_t& photos) {
  std::vector<Photo> copy = stored;  // outside the timed part
  const auto t0 = Clock::now();
  auto walked = quorvel::store::walk_tree(root);
  if (!walked) std::exit(1);
  auto fresh = quorvel::store::build_photos(root, walked->files);
  if (!fresh) std::exit(1);
  auto merged = quorvel::store::merge_photos(std::move(fresh).value(), std::move(copy), {});
  const double ms = ms_since(t0);
  photos = merged.size();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 200;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  std::string tmpl = (fs::temp_directory_path() / "quorvel-bench-scan-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path base = tmpl;
  fs::path root = base / "shoot";
  const char* exts[] = {"jpg", "CR2", "png", "nef", "JPG", "tif"};
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / ("day" + std::to_string(i % folders));
    if (i < folders) fs::create_directories(dir);
    std::ofstream(dir / ("IMG_" + std::to_string(i) + "." + exts[i % 6]), std::ios::binary)
        << "0123456789";
  }

  auto created = Store::create(base / "data", base / "cache");
  if (!created) return 1;
  const Store& store = *created;

  std::vector<double> find_ms, cold_ms, reopen_ms, scan_cold_ms, scan_reopen_ms, save_ms;
  std::size_t photos = 0;
  for (int r = 0; r < rounds; ++r) {
    // Each round opens the tree under a new name: a new album, as on the
    // first open of a shoot, with no album file of it on disk.
    if (r > 0) {
      const fs::path renamed = base / ("shoot" + std::to_string(r));
      fs::rename(root, renamed);
      root = renamed;
    }
    find_ms.push_back(time_find(root.string()));

    auto t0 = Clock::now();
    auto cold = store.open_folder(root.string());
    cold_ms.push_back(ms_since(t0));
    if (!cold) {
      std::fprintf(stderr, "open_folder: %s\n", cold.failure().chain_text().c_str());
      return 1;
    }
    // What an analysis leaves: marks, metrics, and a thumbnail and a preview
    // file per photo in the album's cache folder, so that the re-open
    // carries every photo over and checks both files of each (one folder, as in a cache folder).
    Album album = std::move(cold).value();
    const fs::path cache = base / "cache" / "thumbs";
    fs::create_directories(cache);
    for (auto& p : album.photos) {
      p.width = 6000;
      p.height = 4000;
      p.metrics = quorvel::Metrics{};
      p.metrics->sharpness = 12.5f;
      p.metrics->hash = "0123456789abcdef";
      p.thumb = (cache / (p.id + "_t.jpg")).string();
      p.preview = (cache / (p.id + "_p.jpg")).string();
      if (r == 0) {
        std::ofstream(*p.thumb) << "t";
        std::ofstream(*p.preview) << "p";
      }
      p.user.rating = 3;
    }
    t0 = Clock::now();
    if (!store.save(album)) return 1;
    save_ms.push_back(ms_since(t0));
    photos = album.photos.size();

    std::size_t merged = 0;
    scan_cold_ms.push_back(time_scan_and_merge(root.string(), {}, merged));
    scan_reopen_ms.push_back(time_scan_and_merge(root.string(), album.photos, merged));
    if (merged != photos) return 1;

    t0 = Clock::now();
    auto again = store.open_folder(root.string());
    reopen_ms.push_back(ms_since(t0));
    if (!again || again->photos.size() != photos || !again->photos[0].metrics) {
      std::fprintf(stderr, "re-open lost photos\n");
      return 1;
    }
  }
  fs::remove_all(base);

  const double f = median(find_ms), c = median(cold_ms), o = median(reopen_ms);
  const double sc = median(scan_cold_ms), so = median(scan_reopen_ms);
  std::printf("tree: %d files in %d folders, %zu photos after pairing; median of %d rounds\n",
              files, folders, photos, rounds);
  std::printf("find -L -type f -printf:   %8.2f ms\n", f);
  std::printf("scan and merge, new album: %8.2f ms  ratio to find %.2f (goal <= 3)\n", sc, sc / f);
  std::printf("scan and merge, re-open:   %8.2f ms  ratio to find %.2f (goal <= 4)\n", so, so / f);
  std::printf("whole open_folder (album file read and written too):\n");
  std::printf("  new album:                %8.2f ms  ratio to find %.2f\n", c, c / f);
  std::printf("  re-open:                  %8.2f ms  ratio to find %.2f\n", o, o / f);
  std::printf("  of which one save of the analysed album: %.2f ms\n", median(save_ms));
  return 0;
}
