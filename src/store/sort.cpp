/*
 * Puts photos, albums, application paths, floats and texts in a repeatable order that does not
 * depend on the process locale. Texts are compared as raw bytes, paths component by component on
 * top of that same byte comparison, and photos by a lower-cased key. The sorts work in place on
 * the caller's vector. The one piece of shared state is the case map, opened on first use.
 */
#include "store/sort.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/text_util.hpp"

namespace quorvel::store {

namespace {

// One case map on the root locale (""; a null locale would mean the process
// default). ucasemap_utf8ToLower takes it as const, so it is shared by all
// threads.
const UCaseMap* root_case_map() {
  // Opened once, on the first call. A failed open is remembered as null too, and lowercase then
  // returns its text with the case unchanged.
  static UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

// NaN compares false with everything, which breaks the ordering std::stable_sort requires, so NaN
// values are moved behind the numbers first and `before` never sees one.
template <typename T, typename Before>
void sort_floats_nan_last(std::vector<T>& values, Before before) {
  auto numbers_end =
      std::stable_partition(values.begin(), values.end(), [](T v) { return !std::isnan(v); });
  std::stable_sort(values.begin(), numbers_end, before);
}

}  // namespace

std::string lowercase(std::string_view in) {
  if (text::is_ascii(in)) return text::ascii_lower(in);
  const std::string src = text::utf8_lossy(in);
  const UCaseMap* map = root_case_map();
  if (map == nullptr) return src;
  // Lower-casing grows a text by at most a factor of three (one code unit
  // into three); start with room for some growth and retry on overflow.
  std::string out(src.size() + 16, '\0');
  // On overflow n is the length needed, so the second pass fits: 40 source bytes start with room
  // for 56, and a result of 60 is retried with exactly 60. That leaves no room for a terminating
  // NUL, which ICU reports as a warning, not a failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()),
                                           src.data(), static_cast<int32_t>(src.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return src;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return src;
}

int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

// The numbers are the sort rank that compare_path_components compares.
enum class ComponentKind { Root = 0, Current = 1, Parent = 2, Name = 3 };

// `name` is a view into the path that was split, so that path must outlive it; it is empty unless
// the kind is Name.
struct Component {
  ComponentKind kind;
  std::string_view name;
};

// "/a//b/./c/" gives Root, a, b, c, and "./a" gives Current, a. ".." is kept, not resolved against
// the name before it. An empty path gives no components.
std::vector<Component> split_components(std::string_view p) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back({ComponentKind::Root, {}});
    i = 1;
  }
  bool first = true;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    if (part.empty()) {
      // repeated or trailing separator
    } else if (part == ".") {
      if (first && out.empty()) out.push_back({ComponentKind::Current, {}});
    } else if (part == "..") {
      out.push_back({ComponentKind::Parent, {}});
    } else {
      out.push_back({ComponentKind::Name, part});
    }
    first = false;
    i = j + 1;
  }
  return out;
}

}  // namespace

// Differs from plain byte order: "a/b" comes before "a-b" because "a" is a prefix of "a-b",
// although the byte "-" is below "/".
int compare_path_components(std::string_view a, std::string_view b) {
  const auto ca = split_components(a);
  const auto cb = split_components(b);
  const std::size_t n = std::min(ca.size(), cb.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (ca[k].kind != cb[k].kind)
      return static_cast<int>(ca[k].kind) < static_cast<int>(cb[k].kind) ? -1 : 1;
    if (ca[k].kind == ComponentKind::Name) {
      const int c = compare_bytes(ca[k].name, cb[k].name);
      if (c != 0) return c;
    }
  }
  if (ca.size() == cb.size()) return 0;
  return ca.size() < cb.size() ? -1 : 1;
}

// Each key is built once, not at every comparison, and carries the index of its photo. Every index
// occurs once, so no photo is moved from twice.
void sort_photos_by_rel_path(std::vector<Photo>& photos) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i)
    keys.emplace_back(lowercase(photos[i].relPath), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) {
    return compare_bytes(x.first, y.first) < 0;
  });
  std::vector<Photo> sorted;
  sorted.reserve(photos.size());
  for (const auto& k : keys) sorted.push_back(std::move(photos[k.second]));
  photos = std::move(sorted);
}

void sort_albums_newest_first(std::vector<AlbumSummary>& albums) {
  std::stable_sort(albums.begin(), albums.end(), [](const AlbumSummary& x, const AlbumSummary& y) {
    return x.updatedAt > y.updatedAt;
  });
}

void sort_editor_apps_by_path(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const auto& x, const auto& y) {
    return compare_path_components(x.native(), y.native()) < 0;
  });
}

void sort_editor_apps_by_path(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& x, const std::string& y) {
    return compare_path_components(x, y) < 0;
  });
}

void sort_f32_ascending(std::vector<float>& values) {
  sort_floats_nan_last(values, [](float x, float y) { return x < y; });
}

void sort_f64_descending(std::vector<double>& values) {
  sort_floats_nan_last(values, [](double x, double y) { return x > y; });
}

void sort_strings(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end(), [](const std::string& x, const std::string& y) {
    return compare_bytes(x, y) < 0;
  });
}

}  // namespace quorvel::store
