// Reads and writes an album of 5,000 photos with faces (about 12 MB of
// text) the way every editing command does, and, in the same run, parses and
// writes the same bytes with nlohmann-json and RapidJSON. Prints our times
// and the ratios to both.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "records/records.hpp"
#include "runtime/parallel.hpp"

using namespace quorvel;

namespace {

// The generator has a fixed seed, so with one standard library each run builds the same album.
// Every random value comes from the one rng in sequence: adding, removing or reordering a draw
// changes all values after it, and with them the size of the text.
Album make_album(int photos) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> desc(-0.25f, 0.25f);
  Album a;
  a.summary.id = "0123456789abcdef";
  a.summary.name = "Casamento Ana e Rui";
  a.summary.path = "/home/fotografa/Fotos/2024/casamento";
  a.summary.photoCount = static_cast<std::uint64_t>(photos);
  a.summary.createdAt = 1700000000000;
  a.summary.updatedAt = 1700000500000;
  a.summary.analyzedAt = 1700000400000;
  a.summary.analysisMs = 123456;
  for (int i = 0; i < photos; ++i) {
    Photo p;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    // Adding 1000 keeps the number at four digits for i up to 8999, so each id has 16 characters
    // like the album's own id: photo 0 ends in 1000, photo 4999 in 5999.
    p.id = "a1b2c3d4e5f6" + std::to_string(1000 + i);
    p.name = name;
    p.relPath = name;
    p.path = a.summary.path + "/" + name;
    p.ext = "jpg";
    p.size = 8000000 + static_cast<std::uint64_t>(i);
    p.mtime = 1690000000000 + i;
    p.width = 6000;
    p.height = 4000;
    p.capturedAt = 1690000000000 + i * 1000;
    p.exif = ExifInfo{"Camera X100", "50mm f/1.8", 400, 2.8f, "1/250", 50.0f};
    p.thumb = "/home/fotografa/.cache/app/0123456789abcdef/" + p.id + "_t.jpg";
    p.preview = "/home/fotografa/.cache/app/0123456789abcdef/" + p.id + "_p.jpg";
    // Values inside braces are evaluated from left to right, so these draws happen in a fixed
    // order.
    p.metrics = Metrics{unit(rng) * 500,  unit(rng) * 100,  unit(rng),         unit(rng) * 0.3f,
                        unit(rng) * 0.1f, unit(rng) * 0.1f, "00ff00ff00ff00ff"};
    std::vector<Face> faces;
    // Half of the photos carry a face with 128 + 136 floats. For 5000 photos that makes 2500 faces
    // and 660,000 numbers, so number parsing and formatting weigh heavily in the times.
    if (i % 2 == 0) {
      Face f{unit(rng),
             unit(rng),
             unit(rng) * 0.3f,
             unit(rng) * 0.3f,
             unit(rng),
             unit(rng) * 0.4f,
             unit(rng) * 0.4f,
             unit(rng) * 50,
             {},
             {}};
      for (int k = 0; k < 128; ++k) f.descriptor.push_back(desc(rng));
      for (int k = 0; k < 136; ++k) f.landmarks.push_back(unit(rng));
      faces.push_back(std::move(f));
    }
    // Set for odd photos as well, which get an empty list.
    p.faces = std::move(faces);
    if (i % 3 == 0) p.user.rating = 4;
    if (i % 7 == 0) {
      p.edit = Edit{};
      p.edit->exposure = 0.35f;
      p.edit->temp = 12;
    }
    a.photos.push_back(std::move(p));
  }
  // The result is dereferenced without a check, so the literal must stay valid JSON.
  a.cull = *json::parse(R"({"mode":"auto","target":30,"blur":{"on":true,"level":0.5}})");
  return a;
}

// Fastest of several runs, in milliseconds (the least disturbed by other load).
double time_ms(const std::function<void()>& run) {
  std::vector<double> t;
  for (int i = 0; i < 9; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    // The clock is read before push_back runs, so growing the vector is not timed. What the
    // callable destroys on its way out is.
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
  }
  std::sort(t.begin(), t.end());
  return t.front();
}

// Writing to a volatile is a visible effect, so the compiler cannot drop the measured work as
// unused.
volatile std::size_t sink;

}  // namespace

int main() {
  const std::string text = make_album(5000).to_json_text();
  std::printf("album: 5000 photos, %.1f MB\n", static_cast<double>(text.size()) / 1e6);

  // The album is local to the lambda, so the time includes freeing it, as it does for the two
  // other libraries' documents below.
  double ours_read = time_ms([&] {
    auto a = Album::from_json_text(text);
    sink = a->photos.size();
  });
  // As the store reads an album file: the photos in pieces on the worker pool.
  const RunSideBySide pool = [](std::size_t n, const std::function<void(std::size_t)>& job) {
    // Adapts the runtime's index loop to the callable type that both the reader and the writer
    // accept.
    runtime::parallel_for_each_index(n, job);
  };
  double pieces_read = time_ms([&] {
    auto a = Album::from_json_text(text, pool);
    sink = a->photos.size();
  });
  // Kept outside the timers, so that the write times below cover no parsing.
  auto album = Album::from_json_text(text);
  if (!album) {
    std::printf("read failed: %s\n", album.failure().message.c_str());
    return 1;
  }
  double ours_write = time_ms([&] { sink = album->to_json_text().size(); });
  double pieces_write = time_ms([&] {
    // The buffers live inside the lambda, so each run starts with empty ones and pays for its own
    // allocations.
    std::string out;  // sized by the writer, which joins the pieces
    std::vector<TextSpan> spans;
    std::vector<std::size_t> written;
    album->to_json_text(out, spans, written, WrittenAlbum{}, pool);
    sink = out.size();
  });

  double nl_read = time_ms([&] { sink = nlohmann::json::parse(text).size(); });
  // Parsed once more outside the timer, because the timed documents are gone after each run and
  // dump needs one.
  nlohmann::json nl = nlohmann::json::parse(text);
  double nl_write = time_ms([&] { sink = nl.dump().size(); });

  double rj_read = time_ms([&] {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    sink = d.MemberCount();
  });
  rapidjson::Document rj;
  rj.Parse(text.data(), text.size());
  double rj_write = time_ms([&] {
    rapidjson::StringBuffer buf;
    // The buffer is new in each run, while the document it is filled from was built beforehand.
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    rj.Accept(w);
    sink = buf.GetSize();
  });

  // The totals use the whole-text calls only; the times on the worker pool are printed apart. For
  // example, 40 + 20 ms against 50 + 30 ms gives a ratio of 0.75.
  const double ours = ours_read + ours_write;
  const double nlt = nl_read + nl_write;
  const double rjt = rj_read + rj_write;
  std::printf("%-12s %9s %9s %9s\n", "", "read ms", "write ms", "total ms");
  std::printf("%-12s %9.1f %9.1f %9.1f\n", "quorvel", ours_read, ours_write, ours);
  std::printf("%-12s %9.1f %9.1f %9.1f\n", "nlohmann", nl_read, nl_write, nlt);
  std::printf("%-12s %9.1f %9.1f %9.1f\n", "rapidjson", rj_read, rj_write, rjt);
  std::printf("ratio quorvel/nlohmann:  %.2f (goal below 1)\n", ours / nlt);
  std::printf("ratio quorvel/rapidjson: %.2f (goal at most 1.5)\n", ours / rjt);
  std::printf("read in pieces on the worker pool (as the store reads a file): %.1f ms, "
              "%.2fx the whole reading, %.2fx rapidjson's\n",
              pieces_read, pieces_read / ours_read, pieces_read / rj_read);
  std::printf("written in pieces on the worker pool (a first save or text): %.1f ms, "
              "%.2fx the whole writing, %.2fx rapidjson's\n",
              pieces_write, pieces_write / ours_write, pieces_write / rj_write);
  return 0;
}
