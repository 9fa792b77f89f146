// update_photos with one mark on an album of 5,000 photos with faces, sent
// through quorvel-dispatch one call after another (each call loads the
// album, applies the mark, saves it atomically and answers), against
// RapidJSON parsing and writing the same album bytes in the same run.
// Prints calls per second, the medians and the ratio.
//
//   bench_commands [photos=5000] [calls=30]

#include <fcntl.h>
#include <spawn.h>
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

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "store/ids.hpp"
#include "store/store.hpp"

// Builds a synthetic album, saves it through the store in a temporary directory and starts the
// driver with XDG variables pointing into that directory, so that it finds the album by id. Each
// round times one request line and its answer line, then RapidJSON on the file's bytes held in
// memory. Saving, reading the bytes and starting the driver must stay in this order, since the
// driver rewrites the file.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy. An even count gives the upper of the two middle values: 30 samples yield
// index 15, the 16th smallest. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ids are hashes of paths, the album's of its folder and a photo's of its relative path, so the
// same count gives the same album in every run.
quorvel::Album make_album(std::size_t photos) {
  quorvel::Album a;
  a.summary.path = "/bench/shoot";
  a.summary.id = quorvel::store::fnv1a64_hex(a.summary.path);
  a.summary.name = "shoot";
  a.summary.createdAt = 1700000000000;
  for (std::size_t i = 0; i < photos; ++i) {
    quorvel::Photo p;
    p.name = "IMG_" + std::to_string(i) + ".JPG";
    p.relPath = "day/" + p.name;
    p.id = quorvel::store::fnv1a64_hex(p.relPath);
    p.path = a.summary.path + "/" + p.relPath;
    p.ext = "jpg";
    p.size = 8000000 + i;
    p.mtime = 1700000000000 + static_cast<std::int64_t>(i);
    p.width = 6000;
    p.height = 4000;
    p.capturedAt = 1700000000000 + static_cast<std::int64_t>(i) * 1000;
    p.exif = quorvel::ExifInfo{"Camera X", "50mm f/1.4", 400, 2.8f, "1/250", 50.0f};
    p.thumb = "/cache/" + p.id + "_t.jpg";
    p.preview = "/cache/" + p.id + "_p.jpg";
    quorvel::Metrics m;
    m.sharpness = 123.456f + static_cast<float>(i);
    m.sharpnessGlobal = 45.67f;
    m.brightness = 0.4567f;
    m.contrast = 0.2345f;
    m.highlights = 0.0123f;
    m.shadows = 0.0456f;
    m.hash = "0123456789abcdef";
    p.metrics = m;
    std::vector<quorvel::Face> faces(1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      auto& face = faces[f];
      face.x = 0.1f * static_cast<float>(f + 1);
      face.y = 0.2f;
      face.w = 0.15f;
      face.h = 0.2f;
      face.score = 0.97f;
      face.leftEar = 0.31f;
      face.rightEar = 0.29f;
      face.sharpness = 88.5f;
      // The photo index shifts the values, so neighbouring photos differ: photo 14 at k = 2 gets
      // 0.001 * (14 + 1) - 0.05 = -0.035.
      for (int k = 0; k < 128; ++k)
        face.descriptor.push_back(0.001f * static_cast<float>(k * 7 + i % 13) - 0.05f);
      for (int k = 0; k < 136; ++k) face.landmarks.push_back(0.3f + 0.002f * static_cast<float>(k));
    }
    p.faces = std::move(faces);
    a.photos.push_back(std::move(p));
  }
  return a;
}

struct Driver {
  pid_t pid = -1;
  int to = -1;
  FILE* from = nullptr;
};

Driver start_driver(const fs::path& root) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the driver: holding in[1] itself, it would not
  // see end of file when d.to is closed, and the final waitpid could hang. The dup2 copies on 0
  // and 1 lack the flag and survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> env_text;
  // Inherited XDG_ variables are dropped so that the two added below have no duplicates that a
  // lookup could return instead.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_", 0) != 0) env_text.push_back(*e);
  env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
  env_text.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
  // These pointers refer into env_text, which must be complete by now: a later push_back could
  // move the strings.
  std::vector<char*> env;
  for (auto& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);
  std::string program = QUORVEL_DISPATCH_PATH;
  char* argv[] = {program.data(), nullptr};
  Driver d;
  if (posix_spawn(&d.pid, program.c_str(), &fa, nullptr, argv, env.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  // The child's pipe ends are closed next. If the parent kept out[1], getline would block instead
  // of reporting end of file when the driver dies.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  d.to = in[1];
  d.from = ::fdopen(out[0], "r");
  return d;
}

// Takes the next line as the answer without comparing ids, so it relies on one line per request.
// End of file gives an empty string, which the caller's check rejects.
std::string round_trip(Driver& d, const std::string& line) {
  std::string l = line + "\n";
  if (::write(d.to, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::exit(1);
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, d.from);
  std::string answer = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  std::free(buf);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t photos = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  int calls = argc > 2 ? std::atoi(argv[2]) : 30;
  char tmpl[] = "/tmp/quorvel-bench-commands-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  // The driver is told only the parent directories, so the folder name here must match the one it
  // uses below them.
  fs::path data = root / "data" / "app.quorvel.desktop";
  fs::path cache = root / "cache" / "app.quorvel.desktop";
  auto store = quorvel::Store::create(data, cache);
  if (!store) return 1;
  quorvel::Album album = make_album(photos);
  if (!store->save(album)) return 1;
  const std::string id = album.summary.id;
  fs::path file = data / "albums" / (id + ".json");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Driver d = start_driver(root);
  std::vector<double> ours, peer, peer_parse;
  std::size_t sink = 0;
  for (int i = 0; i < calls + 1; ++i) {
    // Successive calls mark successive photos, wrapping at the end of the album, while the rating
    // cycles through 1 to 5: i = 4 gives 5, i = 5 gives 1.
    const std::string& photo = album.photos[static_cast<std::size_t>(i) % album.photos.size()].id;
    std::string line = "{\"id\":" + std::to_string(i) +
                       ",\"cmd\":\"update_photos\",\"args\":{\"id\":\"" + id +
                       "\",\"patches\":[{\"id\":\"" + photo +
                       "\",\"user\":{\"rating\":" + std::to_string(i % 5 + 1) + ",\"pick\":1}}]}}";
    auto t0 = Clock::now();
    std::string answer = round_trip(d, line);
    double ms = ms_since(t0);
    if (answer.find("\"ok\":{}") == std::string::npos) {
      std::fprintf(stderr, "unexpected answer: %s\n", answer.c_str());
      return 1;
    }

    // The peer, right after, on the same bytes.
    t0 = Clock::now();
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    if (doc.HasParseError()) return 1;
    // Splits off the parsing time; peer_ms still runs from t0 and covers parsing and writing.
    auto t1 = Clock::now();
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    doc.Accept(w);
    sink += out.GetSize();
    double peer_ms = ms_since(t0);
    if (i == 0) continue;  // the first round warms the caches
    ours.push_back(ms);
    peer.push_back(peer_ms);
    peer_parse.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  ::close(d.to);
  std::fclose(d.from);
  ::waitpid(d.pid, nullptr, 0);

  // Each median is taken on its own, so the parsing time printed below may come from another round
  // than the total.
  double ours_ms = median(ours), peer_ms = median(peer);
  std::printf("album: %zu photos with a face each, %.1f MB\n", photos, bytes.size() / 1e6);
  std::printf("update_photos (one mark, through quorvel-dispatch): %.2f ms/call, %.1f calls/s\n",
              ours_ms, 1000.0 / ours_ms);
  std::printf("RapidJSON parse + write of the same bytes:          %.2f ms\n", peer_ms);
  std::printf("  of which parsing:                                   %.2f ms\n",
              median(peer_parse));
  std::printf("ratio (update_photos / RapidJSON): %.2fx  (goal: within 0.6x)\n", ours_ms / peer_ms);
  std::error_code ec;
  fs::remove_all(root, ec);
  // The writer's output makes sink non-zero, so this is false and the exit status is 0.
  return sink == 0;
}
