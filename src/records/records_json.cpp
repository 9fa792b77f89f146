// Field tables of the records and their JSON operations.
#include <cmath>

#include "records/json_io.hpp"
#include "records/records.hpp"

namespace quorvel::records_io {

using M = Mode;

#define QUORVEL_FIELDS_COMMON(T, n, description, length_description) \
  static constexpr int N = n;                                        \
  static constexpr std::string_view desc = description;              \
  static constexpr std::string_view len_desc = length_description;   \
  static int match(std::string_view key) {                           \
    return match_key(keys, key);                                     \
  }

template <>
struct Fields<UserMark> {
  static constexpr std::array<std::string_view, 3> keys{"rating", "pick", "color"};
  static constexpr std::array<Mode, 3> modes{M::optional, M::optional, M::optional};
  QUORVEL_FIELDS_COMMON(UserMark, 3, "struct UserMark", "struct UserMark with 3 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.rating);
      case 1:
        return s.f(r.pick);
      case 2:
        return s.f(r.color);
    }
    return false;
  }
};

template <>
struct Fields<ExifInfo> {
  static constexpr std::array<std::string_view, 6> keys{"camera",   "lens",    "iso",
                                                        "aperture", "shutter", "focal"};
  static constexpr std::array<Mode, 6> modes{M::optional, M::optional, M::optional,
                                             M::optional, M::optional, M::optional};
  QUORVEL_FIELDS_COMMON(ExifInfo, 6, "struct ExifInfo", "struct ExifInfo with 6 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.camera);
      case 1:
        return s.f(r.lens);
      case 2:
        return s.f(r.iso);
      case 3:
        return s.f(r.aperture);
      case 4:
        return s.f(r.shutter);
      case 5:
        return s.f(r.focal);
    }
    return false;
  }
};

template <>
struct Fields<Metrics> {
  static constexpr std::array<std::string_view, 7> keys{
      "sharpness", "sharpnessGlobal", "brightness", "contrast", "highlights", "shadows", "hash"};
  static constexpr std::array<Mode, 7> modes{M::required, M::required, M::required, M::required,
                                             M::required, M::required, M::required};
  QUORVEL_FIELDS_COMMON(Metrics, 7, "struct Metrics", "struct Metrics with 7 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.sharpness);
      case 1:
        return s.f(r.sharpnessGlobal);
      case 2:
        return s.f(r.brightness);
      case 3:
        return s.f(r.contrast);
      case 4:
        return s.f(r.highlights);
      case 5:
        return s.f(r.shadows);
      case 6:
        return s.f(r.hash);
    }
    return false;
  }
};

template <>
struct Fields<Face> {
  static constexpr std::array<std::string_view, 10> keys{
      "x", "y", "w", "h", "score", "leftEar", "rightEar", "sharpness", "descriptor", "landmarks"};
  static constexpr std::array<Mode, 10> modes{M::required, M::required, M::required, M::required,
                                              M::required, M::required, M::required, M::required,
                                              M::required, M::defaulted};
  QUORVEL_FIELDS_COMMON(Face, 10, "struct Face", "struct Face with 10 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.x);
      case 1:
        return s.f(r.y);
      case 2:
        return s.f(r.w);
      case 3:
        return s.f(r.h);
      case 4:
        return s.f(r.score);
      case 5:
        return s.f(r.leftEar);
      case 6:
        return s.f(r.rightEar);
      case 7:
        return s.f(r.sharpness);
      case 8:
        return s.f(r.descriptor);
      case 9:
        return s.f(r.landmarks);
    }
    return false;
  }
};

template <>
struct Fields<Edit> {
  static constexpr std::array<std::string_view, 21> keys{
      "exposure", "contrast", "highlights", "shadows", "whites",   "blacks",    "temp",
      "tint",     "vibrance", "saturation", "clarity", "vignette", "grayscale", "skin",
      "eyeBags",  "teeth",    "eyes",       "angle",   "aspect",   "auto",      "preset"};
  static constexpr std::array<Mode, 21> modes{
      M::defaulted,     M::defaulted, M::defaulted,    M::defaulted, M::defaulted, M::defaulted,
      M::defaulted,     M::defaulted, M::defaulted,    M::defaulted, M::defaulted, M::defaulted,
      M::defaulted,     M::defaulted, M::defaulted,    M::defaulted, M::defaulted, M::defaulted,
      M::opt_defaulted, M::defaulted, M::opt_defaulted};
  // No length description: the array form may end anywhere.
  QUORVEL_FIELDS_COMMON(Edit, 21, "struct Edit", "struct Edit")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.exposure);
      case 1:
        return s.f(r.contrast);
      case 2:
        return s.f(r.highlights);
      case 3:
        return s.f(r.shadows);
      case 4:
        return s.f(r.whites);
      case 5:
        return s.f(r.blacks);
      case 6:
        return s.f(r.temp);
      case 7:
        return s.f(r.tint);
      case 8:
        return s.f(r.vibrance);
      case 9:
        return s.f(r.saturation);
      case 10:
        return s.f(r.clarity);
      case 11:
        return s.f(r.vignette);
      case 12:
        return s.f(r.grayscale);
      case 13:
        return s.f(r.skin);
      case 14:
        return s.f(r.eyeBags);
      case 15:
        return s.f(r.teeth);
      case 16:
        return s.f(r.eyes);
      case 17:
        return s.f(r.angle);
      case 18:
        return s.f(r.aspect);
      case 19:
        return s.f(r.auto_);
      case 20:
        return s.f(r.preset);
    }
    return false;
  }
};

template <>
struct Fields<Preset> {
  static constexpr std::array<std::string_view, 3> keys{"id", "name", "edit"};
  static constexpr std::array<Mode, 3> modes{M::required, M::required, M::required};
  QUORVEL_FIELDS_COMMON(Preset, 3, "struct Preset", "struct Preset with 3 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.id);
      case 1:
        return s.f(r.name);
      case 2:
        return s.f(r.edit);
    }
    return false;
  }
};

template <>
struct Fields<Photo> {
  static constexpr std::array<std::string_view, 22> keys{
      "id",    "name",  "relPath", "path",        "ext",  "isRaw", "pairPath", "size",
      "mtime", "width", "height",  "capturedAt",  "exif", "thumb", "preview",  "metrics",
      "faces", "user",  "edit",    "editedThumb", "mask", "error"};
  static constexpr std::array<Mode, 22> modes{
      M::required,      M::required,      M::required,      M::required, M::required, M::required,
      M::optional,      M::required,      M::required,      M::required, M::required, M::optional,
      M::optional,      M::optional,      M::optional,      M::optional, M::optional, M::defaulted,
      M::opt_defaulted, M::opt_defaulted, M::opt_defaulted, M::optional};
  QUORVEL_FIELDS_COMMON(Photo, 22, "struct Photo", "struct Photo with 22 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.id);
      case 1:
        return s.f(r.name);
      case 2:
        return s.f(r.relPath);
      case 3:
        return s.f(r.path);
      case 4:
        return s.f(r.ext);
      case 5:
        return s.f(r.isRaw);
      case 6:
        return s.f(r.pairPath);
      case 7:
        return s.f(r.size);
      case 8:
        return s.f(r.mtime);
      case 9:
        return s.f(r.width);
      case 10:
        return s.f(r.height);
      case 11:
        return s.f(r.capturedAt);
      case 12:
        return s.f(r.exif);
      case 13:
        return s.f(r.thumb);
      case 14:
        return s.f(r.preview);
      case 15:
        return s.f(r.metrics);
      case 16:
        return s.f(r.faces);
      case 17:
        return s.f(r.user);
      case 18:
        return s.f(r.edit);
      case 19:
        return s.f(r.editedThumb);
      case 20:
        return s.f(r.mask);
      case 21:
        return s.f(r.error);
    }
    return false;
  }
};

template <>
struct Fields<AlbumSummary> {
  static constexpr std::array<std::string_view, 9> keys{"id",         "name",       "path",
                                                        "photoCount", "createdAt",  "updatedAt",
                                                        "analyzedAt", "analysisMs", "cover"};
  static constexpr std::array<Mode, 9> modes{M::required, M::required, M::required,
                                             M::required, M::required, M::required,
                                             M::optional, M::optional, M::optional};
  QUORVEL_FIELDS_COMMON(AlbumSummary, 9, "struct AlbumSummary",
                        "struct AlbumSummary with 9 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.id);
      case 1:
        return s.f(r.name);
      case 2:
        return s.f(r.path);
      case 3:
        return s.usize(r.photoCount);
      case 4:
        return s.f(r.createdAt);
      case 5:
        return s.f(r.updatedAt);
      case 6:
        return s.f(r.analyzedAt);
      case 7:
        return s.f(r.analysisMs);
      case 8:
        return s.f(r.cover);
    }
    return false;
  }
};

template <>
struct Fields<PhotoPatch> {
  static constexpr std::array<std::string_view, 5> keys{"id", "user", "faces", "edit", "clearEdit"};
  static constexpr std::array<Mode, 5> modes{M::required, M::optional, M::optional, M::optional,
                                             M::defaulted};
  QUORVEL_FIELDS_COMMON(PhotoPatch, 5, "struct PhotoPatch", "struct PhotoPatch with 5 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.id);
      case 1:
        return s.f(r.user);
      case 2:
        return s.f(r.faces);
      case 3:
        return s.f(r.edit);
      case 4:
        return s.f(r.clearEdit);
    }
    return false;
  }
};

template <>
struct Fields<ExportMark> {
  static constexpr std::array<std::string_view, 4> keys{"id", "rating", "pick", "color"};
  static constexpr std::array<Mode, 4> modes{M::required, M::required, M::required, M::optional};
  QUORVEL_FIELDS_COMMON(ExportMark, 4, "struct ExportMark", "struct ExportMark with 4 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.id);
      case 1:
        return s.f(r.rating);
      case 2:
        return s.f(r.pick);
      case 3:
        return s.f(r.color);
    }
    return false;
  }
};

template <>
struct Fields<ExportOptions> {
  static constexpr std::array<std::string_view, 15> keys{
      "dest",         "photoIds",     "target",
      "copyFiles",    "writeXmp",     "includeDevelop",
      "includeCrop",  "includePairs", "xmpBesideOriginals",
      "renderFormat", "quality",      "longEdge",
      "naming",       "prefix",       "marks"};
  static constexpr std::array<Mode, 15> modes{M::required, M::required, M::required, M::required,
                                              M::required, M::required, M::required, M::required,
                                              M::required, M::required, M::required, M::optional,
                                              M::required, M::required, M::required};
  QUORVEL_FIELDS_COMMON(ExportOptions, 15, "struct ExportOptions",
                        "struct ExportOptions with 15 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.dest);
      case 1:
        return s.f(r.photoIds);
      case 2:
        return s.f(r.target);
      case 3:
        return s.f(r.copyFiles);
      case 4:
        return s.f(r.writeXmp);
      case 5:
        return s.f(r.includeDevelop);
      case 6:
        return s.f(r.includeCrop);
      case 7:
        return s.f(r.includePairs);
      case 8:
        return s.f(r.xmpBesideOriginals);
      case 9:
        return s.f(r.renderFormat);
      case 10:
        return s.f(r.quality);
      case 11:
        return s.f(r.longEdge);
      case 12:
        return s.f(r.naming);
      case 13:
        return s.f(r.prefix);
      case 14:
        return s.f(r.marks);
    }
    return false;
  }
};

template <>
struct Fields<ApiCall> {
  static constexpr std::array<std::string_view, 5> keys{"provider", "method", "path", "body",
                                                        "auth"};
  static constexpr std::array<Mode, 5> modes{M::required, M::required, M::required, M::optional,
                                             M::defaulted};
  QUORVEL_FIELDS_COMMON(ApiCall, 5, "struct ApiCall", "struct ApiCall with 5 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.provider);
      case 1:
        return s.f(r.method);
      case 2:
        return s.f(r.path);
      case 3:
        return s.f(r.body);
      case 4:
        return s.f(r.auth);
    }
    return false;
  }
};

template <>
struct Fields<EditorApp> {
  static constexpr std::array<std::string_view, 3> keys{"key", "name", "path"};
  static constexpr std::array<Mode, 3> modes{M::required, M::required, M::required};
  QUORVEL_FIELDS_COMMON(EditorApp, 3, "struct EditorApp", "struct EditorApp with 3 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.key);
      case 1:
        return s.f(r.name);
      case 2:
        return s.f(r.path);
    }
    return false;
  }
};

template <>
struct Fields<ExportSummary> {
  static constexpr std::array<std::string_view, 7> keys{
      "copied", "rendered", "files", "xmpWritten", "skipped", "errors", "dest"};
  static constexpr std::array<Mode, 7> modes{M::required, M::required, M::required, M::required,
                                             M::required, M::required, M::required};
  QUORVEL_FIELDS_COMMON(ExportSummary, 7, "struct ExportSummary",
                        "struct ExportSummary with 7 elements")
  template <class S, class R>
  static bool field(S& s, R& r, int i) {
    switch (i) {
      case 0:
        return s.f(r.copied);
      case 1:
        return s.f(r.rendered);
      case 2:
        return s.f(r.files);
      case 3:
        return s.f(r.xmpWritten);
      case 4:
        return s.f(r.skipped);
      case 5:
        return s.f(r.errors);
      case 6:
        return s.f(r.dest);
    }
    return false;
  }
};

#undef QUORVEL_FIELDS_COMMON

template <Record T>
void write_list(const std::vector<T>& list, std::string& out) {
  TextOut w{out};
  w.f(list);
}

}  // namespace quorvel::records_io

namespace quorvel {

using namespace records_io;

// ---------------------------------------------------------------- value forms

json::Value UserMark::to_json_value() const {
  return record_value(*this);
}
json::Value ExifInfo::to_json_value() const {
  return record_value(*this);
}
json::Value Metrics::to_json_value() const {
  return record_value(*this);
}
json::Value Face::to_json_value() const {
  return record_value(*this);
}
json::Value Edit::to_json_value() const {
  return record_value(*this);
}
json::Value Photo::to_json_value() const {
  return record_value(*this);
}

// ---------------------------------------------------------------- value readers

Result<UserMark> UserMark::from_json_value(const json::Value& v) {
  return record_from_value<UserMark>(v);
}
Result<Face> Face::from_json_value(const json::Value& v) {
  return record_from_value<Face>(v);
}
Result<std::vector<Face>> Face::list_from_json_value(const json::Value& v) {
  return list_from_value<Face>(v);
}
Result<Edit> Edit::from_json_value(const json::Value& v) {
  return record_from_value<Edit>(v);
}
Result<Preset> Preset::from_json_value(const json::Value& v) {
  return record_from_value<Preset>(v);
}
Result<std::vector<Preset>> Preset::list_from_json_value(const json::Value& v) {
  return list_from_value<Preset>(v);
}
Result<PhotoPatch> PhotoPatch::from_json_value(const json::Value& v) {
  return record_from_value<PhotoPatch>(v);
}
Result<std::vector<PhotoPatch>> PhotoPatch::list_from_json_value(const json::Value& v) {
  return list_from_value<PhotoPatch>(v);
}
Result<ExportMark> ExportMark::from_json_value(const json::Value& v) {
  return record_from_value<ExportMark>(v);
}
Result<ExportOptions> ExportOptions::from_json_value(const json::Value& v) {
  return record_from_value<ExportOptions>(v);
}
Result<ApiCall> ApiCall::from_json_value(const json::Value& v) {
  return record_from_value<ApiCall>(v);
}

// ---------------------------------------------------------------- text forms

void Edit::to_json_text(std::string& out) const {
  write_record(out, *this);
}
std::string Edit::to_json_text() const {
  std::string out;
  out.reserve(320);
  write_record(out, *this);
  return out;
}
Result<Edit> Edit::from_json_text(std::string_view text) {
  return record_from_text<Edit>(text);
}

void Photo::to_json_text(std::string& out) const {
  write_record(out, *this);
}
Result<Photo> Photo::from_json_text(std::string_view text) {
  return record_from_text<Photo>(text);
}

void AlbumSummary::to_json_text(std::string& out) const {
  write_record(out, *this);
}
Result<AlbumSummary> AlbumSummary::from_json_text(std::string_view text) {
  return record_from_text<AlbumSummary>(text);
}
void AlbumSummary::list_to_json_text(const std::vector<AlbumSummary>& list, std::string& out) {
  write_list(list, out);
}

void EditorApp::list_to_json_text(const std::vector<EditorApp>& list, std::string& out) {
  write_list(list, out);
}
void ExportSummary::to_json_text(std::string& out) const {
  write_record(out, *this);
}

void Preset::list_to_json_text(const std::vector<Preset>& list, std::string& out) {
  write_list(list, out);
}

Result<std::vector<Preset>> Preset::list_from_json_text(std::string_view text) {
  json::Reader r(text);
  Result<std::vector<Preset>> out{std::vector<Preset>{}};
  TextIn in{r};
  if (!in.f(*out) || !r.finish()) return r.failure();
  return out;
}

void Preset::list_to_json_text_pretty(const std::vector<Preset>& list, std::string& out) {
  if (list.empty()) {
    out.append("[]");
    return;
  }
  TextOut w{out};
  using EF = Fields<Edit>;
  out.push_back('[');
  bool first = true;
  for (const Preset& p : list) {
    out.append(first ? "\n  {\n    \"id\": " : ",\n  {\n    \"id\": ");
    first = false;
    json::write_string(p.id, out);
    out.append(",\n    \"name\": ");
    json::write_string(p.name, out);
    out.append(",\n    \"edit\": {");
    for (int i = 0; i < EF::N; ++i) {
      out.append(i ? ",\n      \"" : "\n      \"");
      out.append(EF::keys[i]);
      out.append("\": ");
      EF::field(w, p.edit, i);
    }
    out.append("\n    }\n  }");
  }
  out.append("\n]");
}

// ---------------------------------------------------------------- albums

void Album::to_json_text(std::string& out) const {
  out.push_back('{');
  write_fields(out, summary);
  out.append(",\"photos\":");
  TextOut w{out};
  w.f(photos);
  out.append(",\"cull\":");
  w.f(cull);
  out.push_back('}');
}

std::string Album::to_json_text() const {
  std::string out;
  // About 2.5 kB per photo with faces; one allocation for the usual album.
  out.reserve(128 + photos.size() * 2560);
  to_json_text(out);
  return out;
}

Result<Album> Album::from_json_text(std::string_view text) {
  json::Reader r(text);
  Result<Album> result{Album{}};
  Album& album = *result;
  int c = r.peek();
  if (c != '{') {
    if (c == -1) {
      r.fail("EOF while parsing a value");
    } else {
      r.invalid_type("struct Album");
    }
    return r.failure();
  }
  if (!r.enter()) return r.failure();
  // Every key but `photos` and `cull`, in the order of the text; the summary
  // is taken from these once the object has closed.
  std::vector<std::pair<std::string, json::Value>> pending;
  bool have_photos = false;
  bool have_cull = false;
  bool first = true;
  std::string_view key;
  TextIn in{r};
  for (;;) {
    int k = r.next_key(first, key);
    if (k < 0) return r.failure();
    if (k == 0) break;
    if (key == "photos") {
      if (have_photos) {
        r.fail(duplicate_field(key));
        return r.failure();
      }
      have_photos = true;
      if (!r.colon() || !in.f(album.photos)) return r.failure();
    } else if (key == "cull") {
      if (have_cull) {
        r.fail(duplicate_field(key));
        return r.failure();
      }
      have_cull = true;
      if (!r.colon() || !in.f(album.cull)) return r.failure();
    } else {
      pending.emplace_back(std::string(key), json::Value());
      if (!r.colon() || !r.read_value(pending.back().second)) return r.failure();
    }
  }
  r.leave();
  if (!have_photos) {
    r.fail(missing_field("photos"));
    return r.failure();
  }
  using SF = Fields<AlbumSummary>;
  std::uint32_t seen = 0;
  std::string err;
  ValueIn vin{nullptr, err};
  for (const auto& [name, value] : pending) {
    int idx = SF::match(name);
    if (idx < 0) continue;
    std::uint32_t bit = std::uint32_t{1} << idx;
    if (seen & bit) {
      r.fail(duplicate_field(name));
      return r.failure();
    }
    seen |= bit;
    vin.cur = &value;
    if (!SF::field(vin, album.summary, idx)) {
      r.fail(std::move(err));
      return r.failure();
    }
  }
  for (int i = 0; i < SF::N; ++i) {
    if (SF::modes[i] == Mode::required && !(seen & (std::uint32_t{1} << i))) {
      r.fail(missing_field(SF::keys[i]));
      return r.failure();
    }
  }
  if (!r.finish()) return r.failure();
  return result;
}

}  // namespace quorvel
