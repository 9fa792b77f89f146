/*
 * Reads a photo's EXIF data, decodes the picture once at preview size, and derives the thumbnail,
 * a small grey copy and all measures from that one image. analyze drives the steps: it checks the
 * id, loads, writes both JPEGs to the cache folder and only then fills the result, so a failed
 * load or write returns a failure and no partial record. The EXIF half leaves fields unset when
 * they are missing or do not parse. The measuring half works on the grey copy alone and gives
 * sharpness, exposure figures and a hash for comparing pictures.
 */
#include "analysis/analyze.hpp"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/text_util.hpp"
#include "image/codec.hpp"
#include "image/photo.hpp"
#include "image/resample.hpp"
#include "store/sort.hpp"

namespace quorvel::analysis {

namespace {

using exif::Context;
namespace tag = exif::tag;

std::optional<double> first_ratio(const exif::Field* f) {
  if (!f || !f->is_rational() || f->rationals.empty()) return std::nullopt;
  const auto& r = f->rationals.front();
  return double(r.num) / double(r.den);
}

std::uint32_t saturating_u32(float v) {
  const float r = std::round(v);
  // Written as a negated comparison because every comparison with NaN is false; "r <= 0" would let
  // NaN through to the cast.
  if (!(r > 0.0f)) return 0;  // negative and NaN
  // As a float this constant is 2^32, the first value that does not fit. Casting it would be
  // undefined, hence >= and not >.
  if (r >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

std::int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  // The same rounding as above: the literal becomes 2^63 as a double, one more than the largest
  // integer.
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);  // truncates toward zero
}

// Created once on first use and kept for the life of the process. Plain strtod follows the process
// locale, and one with a decimal comma would stop reading "0.25" after the 0.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// "0.<text>" as a decimal number; nothing unless all of it reads.
std::optional<double> sub_second_fraction(const std::string& text) {
  const std::string s = "0." + text;
  char* end = nullptr;
  const double v = strtod_l(s.c_str(), &end, c_locale());
  // Anything left over rejects the whole text: "25" gives 0.25, "25 " gives nothing. Exponents do
  // parse, so "5e30" yields a huge value that the caller has to bound.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

int digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Reads exactly n digits from position at; a sign or blank gives nothing. The caller must make
// sure that at + n lies within the text, and that n is small enough not to overflow.
std::optional<std::int64_t> number(const std::string& s, std::size_t at, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = digit(s[at + i]);
    if (d < 0) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string path_text(const std::filesystem::path& p) {
  return text::utf8_lossy(p.native());
}

}  // namespace

// Days since 1970-01-01, negative before it. Years are counted from March, so a leap day comes
// last and shifts no other month. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080,
// and 4 x 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t y = month < 3 ? year - 1 : year;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month < 3 ? month + 9 : month - 3;
  // The integer formula gives the days before each month counted from March: 0, 31, 61 and so on.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string shutter_text(double t) {
  const float f = static_cast<float>(t);
  // The limit lies just below 1, near the point where the float itself rounds to 1.0. Longer times
  // print as seconds ("2.5s"), shorter ones as a fraction: 0.004 gives "1/250s" and 0.3 gives
  // "1/3s".
  if (t >= 0.99999997) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, 1);
    // to_chars ignores the locale and writes no terminating zero, so the text must end at r.ptr.
    return std::string(buf, r.ptr) + "s";
  }
  const float inv = 1.0f / f;
  return "1/" + std::to_string(saturating_u32(inv)) + "s";
}

ExifInfo exif_info(const exif::Exif& ex) {
  ExifInfo info;
  const std::string make = exif::field_text(ex, tag::make, Context::tiff).value_or("");
  const std::string model = exif::field_text(ex, tag::model, Context::tiff).value_or("");
  const std::string lmake = store::lowercase(make), lmodel = store::lowercase(model);
  // Many models already begin with the make, so it is only put in front when absent, ignoring
  // case: "ACME" with "Acme X1" stays "Acme X1", with "X1" it becomes "ACME X1". An empty make
  // matches any model.
  std::string camera = lmodel.compare(0, lmake.size(), lmake) == 0 && lmodel.size() >= lmake.size()
                           ? model
                           : make + " " + model;
  if (!camera.empty()) info.camera = std::move(camera);
  info.lens = exif::field_text(ex, tag::lens_model, Context::exif);
  if (const exif::Field* f = ex.find(tag::iso, Context::exif);
      f && f->is_integer() && !f->ints.empty()) {
    info.iso = static_cast<std::uint32_t>(f->ints.front());
  }
  if (auto a = first_ratio(ex.find(tag::f_number, Context::exif))) info.aperture = float(*a);
  if (auto t = first_ratio(ex.find(tag::exposure_time, Context::exif)))
    info.shutter = shutter_text(*t);
  if (auto fl = first_ratio(ex.find(tag::focal_length, Context::exif))) info.focal = float(*fl);
  return info;
}

std::optional<std::int64_t> captured_at(const exif::Exif& ex) {
  const exif::Field* f = ex.find(tag::date_time_original, Context::exif);
  // The fallback applies only when the first field is absent; one that is present but malformed
  // ends in no date.
  if (!f) f = ex.find(tag::date_time, Context::tiff);
  if (!f || f->type != exif::Type::ascii || f->strings.empty()) return std::nullopt;
  const std::string& s = f->strings.front();
  // Expects "2024:05:17 14:03:09". The length test has to come first, since it covers the indexing
  // here and the digit reads below. Text after the 19th character is ignored.
  if (s.size() < 19 || s[4] != ':' || s[7] != ':' || s[13] != ':' || s[16] != ':' || s[10] != ' ') {
    return std::nullopt;
  }
  const auto year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2),
             hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::int64_t ms = 0;
  if (auto sub = exif::field_text(ex, tag::sub_sec_time_original, Context::exif)) {
    // "25" becomes 0.25 and then 250 ms. Text that does not parse leaves 0 and keeps the date.
    if (auto frac = sub_second_fraction(*sub)) ms = saturating_i64(*frac * 1000.0);
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  // No time zone is read, so the camera's clock is counted as if it were UTC.
  const std::int64_t base = (days * 86400 + *hour * 3600 + *minute * 60 + *second) * 1000;
  std::int64_t out;
  // Absurd sub-seconds ("5e30") saturate instead of overflowing.
  if (__builtin_add_overflow(base, ms, &out)) {
    // With a four-digit year base is far from the limits, so only ms can cause the overflow and
    // its sign tells the direction.
    out = ms > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::vector<float> luma8_to_f32(const image::Image& grey) {
  std::vector<float> v(grey.pixels.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(grey.pixels[i]) / 255.0f;
  return v;
}

// Runs a four-neighbour Laplacian over the picture and returns the variance of its response, for
// the whole and for each cell of a 6 x 6 grid. One pass gathers count, sum and sum of squares,
// from which the variance follows as mean square minus squared mean. Border pixels lack a
// neighbour and are left out, so a picture under 3 pixels either way has nothing to count.
Sharpness laplacian_variances(const std::vector<float>& v, std::uint32_t w, std::uint32_t h) {
  std::array<std::uint32_t, 36> count{};
  std::array<double, 36> sum{}, sq{};
  std::uint64_t total_count = 0;
  double total_sum = 0, total_sq = 0;
  if (w >= 3 && h >= 3) {
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
      const std::size_t row = std::size_t(y) * w;
      // The 64-bit product cannot overflow, and y < h keeps the result at 5 or less. At y = 100 of
      // 200 the row starts at cell 18; x = 199 of 200 adds 5, giving cell 23.
      const std::uint32_t cell_row = std::uint32_t(6ull * y / h) * 6;
      for (std::uint32_t x = 1; x + 1 < w; ++x) {
        const std::size_t i = row + x;
        // Float sums depend on their order, so regrouping these terms can change the last bits of
        // the result.
        const float s = ((v[i - 1] + v[i + 1]) + v[i - w]) + v[i + w];
        const float l32 = -4.0f * v[i] + s;
        const double l = double(l32) * 255.0;
        const std::uint32_t c = cell_row + std::uint32_t(6ull * x / w);
        count[c] += 1;
        sum[c] += l;
        sq[c] += l * l;
        total_count += 1;
        total_sum += l;
        total_sq += l * l;
      }
    }
  }
  Sharpness out;
  for (std::size_t c = 0; c < 36; ++c) {
    // In a very small picture a cell may hold no inner pixel; skipping it avoids a division by
    // zero.
    if (count[c] == 0) continue;
    const double n = double(count[c]);
    const double var = sq[c] / n - (sum[c] / n) * (sum[c] / n);
    // Rounding can push the variance of a flat cell slightly below zero.
    out.cells[c] = var > 0 ? var : 0;
  }
  if (total_count > 0) {
    const double n = double(total_count);
    const double var = total_sq / n - (total_sum / n) * (total_sum / n);
    out.global = var > 0 ? var : 0;
  }
  return out;
}

std::string difference_hash(const image::Image& grey) {
  // Nine columns give eight neighbour pairs per row, so eight rows fill exactly 64 bits.
  const image::Image small = image::resize_triangle(grey, 9, 8);
  std::uint64_t bits = 0;
  for (std::uint32_t y = 0; y < 8; ++y) {
    const std::uint8_t* r = small.row(y);
    // A bit is 1 where brightness rises to the right. The first pair ends up in the highest bit: a
    // top row that rises four times and then falls four times starts the text with "f0".
    for (std::uint32_t x = 0; x < 8; ++x) bits = bits << 1 | (r[x] < r[x + 1] ? 1u : 0u);
  }
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, bits >>= 4) out[std::size_t(i)] = hex[bits & 15];
  return out;
}

Metrics measure(const image::Image& grey) {
  Metrics m;
  const std::vector<float> v = luma8_to_f32(grey);
  const float n32 = float(v.size());
  if (!v.empty()) {
    // 64-bit sums: 32-bit sums in pixel order drift by far more than the
    // measures need (a uniform image would show a contrast above 0).
    double sum = 0;
    std::uint32_t hi = 0, lo = 0;
    for (float x : v) {
      sum += double(x);
      // In 8-bit terms, 250 and above count as blown out and 5 and below as black: 250/255 is
      // 0.9804, 5/255 is 0.0196.
      hi += x >= 0.98f ? 1 : 0;
      lo += x <= 0.02f ? 1 : 0;
    }
    const double mean = sum / double(v.size());
    double dev = 0;
    for (float x : v) {
      const double d = double(x) - mean;
      dev += d * d;
    }
    m.brightness = float(mean);
    m.contrast = float(std::sqrt(dev / double(v.size())));
    m.highlights = float(hi) / n32;
    m.shadows = float(lo) / n32;
  }
  const Sharpness s = laplacian_variances(v, grey.width, grey.height);
  std::vector<double> cells(s.cells.begin(), s.cells.end());
  store::sort_f64_descending(cells);
  // The mean of the three sharpest cells, so a small sharp subject before a blurred background
  // still scores high. Cells of 900, 600 and 300 give 600, however soft the others are.
  m.sharpness = float((cells[0] + cells[1] + cells[2]) / 3.0);
  m.sharpnessGlobal = float(s.global);
  m.hash = difference_hash(grey);
  return m;
}

Result<PhotoAnalysis> analyze(const Photo& photo, const std::filesystem::path& cache_dir) {
  // The id names the cache files; it must stay one plain name inside the
  // cache folder whatever the album file says.
  const bool plain_id =
      !photo.id.empty() && std::all_of(photo.id.begin(), photo.id.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
               ch == '_' || ch == '-';
      });
  if (!plain_id) return Failure("id de foto inválido");
  std::optional<exif::Exif> ex = exif::read_file(photo.path);
  // The paired file is consulted only when the main one yields no EXIF data at all; fields of the
  // two are not mixed.
  if (!ex && photo.pairPath) ex = exif::read_file(*photo.pairPath);
  image::DecodeOptions opts;
  opts.fit_box = kPreviewBox;
  auto loaded = image::load_photo_image(photo, ex, opts);
  if (!loaded) return loaded.take_failure();
  // The decoder already reduced the image to the preview by area averaging.
  image::Image preview = std::move(loaded->image);
  // Scaled from the preview, which is much cheaper than a second decode.
  image::Image thumb = image::resize_triangle_fit(preview, kThumbBox, kThumbBox);
  image::Image grey;
  {
    // The inner scope frees the colour copy as soon as the grey one exists.
    const image::Image work = image::resize_triangle_fit(preview, kWorkBox, kWorkBox);
    grey = image::to_grey(work);
  }
  const std::filesystem::path preview_path = cache_dir / (photo.id + "_p.jpg");
  const std::filesystem::path thumb_path = cache_dir / (photo.id + "_t.jpg");
  if (auto st = image::write_jpeg(preview, kPreviewQuality, preview_path); !st) {
    return st.take_failure();
  }
  if (auto st = image::write_jpeg(thumb, kThumbQuality, thumb_path); !st) return st.take_failure();
  PhotoAnalysis out;
  if (ex) {
    out.exif = exif_info(*ex);
    out.capturedAt = captured_at(*ex);
  }
  out.metrics = measure(grey);
  out.thumb = path_text(thumb_path);
  out.preview = path_text(preview_path);
  // The size reported by the loader, kept apart from the pixels that were moved into preview.
  out.width = loaded->width;
  out.height = loaded->height;
  return out;
}

}  // namespace quorvel::analysis
