// Field tables of the records and their JSON operations. Each table is one
// list of rows (JSON key, member, mode); keys, counts, error texts and the
// readers and writers all come from it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <type_traits>

#include "base/text_util.hpp"
#include "records/json_io.hpp"
#include "records/records.hpp"

namespace quorvel::records_io {

using M = Mode;

template <>
struct Fields<UserMark> {
  static constexpr std::string_view name = "struct UserMark";
  // Row order is both the key order of the text and the position order of the array form, so
  // moving a row changes what is written and which arrays are understood.
  static constexpr std::tuple rows{
      row("rating", &UserMark::rating, M::optional),
      row("pick", &UserMark::pick, M::optional),
      row("color", &UserMark::color, M::optional),
  };
};

template <>
struct Fields<ExifInfo> {
  static constexpr std::string_view name = "struct ExifInfo";
  static constexpr std::tuple rows{
      row("camera", &ExifInfo::camera, M::optional),
      row("lens", &ExifInfo::lens, M::optional),
      row("iso", &ExifInfo::iso, M::optional),
      row("aperture", &ExifInfo::aperture, M::optional),
      row("shutter", &ExifInfo::shutter, M::optional),
      row("focal", &ExifInfo::focal, M::optional),
  };
};

template <>
struct Fields<Metrics> {
  static constexpr std::string_view name = "struct Metrics";
  static constexpr std::tuple rows{
      row("sharpness", &Metrics::sharpness, M::required),
      row("sharpnessGlobal", &Metrics::sharpnessGlobal, M::required),
      row("brightness", &Metrics::brightness, M::required),
      row("contrast", &Metrics::contrast, M::required),
      row("highlights", &Metrics::highlights, M::required),
      row("shadows", &Metrics::shadows, M::required),
      row("hash", &Metrics::hash, M::required),
  };
};

template <>
struct Fields<Face> {
  static constexpr std::string_view name = "struct Face";
  static constexpr std::tuple rows{
      row("x", &Face::x, M::required),
      row("y", &Face::y, M::required),
      row("w", &Face::w, M::required),
      row("h", &Face::h, M::required),
      row("score", &Face::score, M::required),
      row("leftEar", &Face::leftEar, M::required),
      row("rightEar", &Face::rightEar, M::required),
      row("sharpness", &Face::sharpness, M::required),
      row("descriptor", &Face::descriptor, M::required),
      row("landmarks", &Face::landmarks, M::defaulted),
  };
};

// No row here is required, so an edit may leave out keys. `auto` is a C++ keyword, hence the
// member `auto_` under the key "auto".
template <>
struct Fields<Edit> {
  static constexpr std::string_view name = "struct Edit";
  static constexpr std::tuple rows{
      row("exposure", &Edit::exposure, M::defaulted),
      row("contrast", &Edit::contrast, M::defaulted),
      row("highlights", &Edit::highlights, M::defaulted),
      row("shadows", &Edit::shadows, M::defaulted),
      row("whites", &Edit::whites, M::defaulted),
      row("blacks", &Edit::blacks, M::defaulted),
      row("temp", &Edit::temp, M::defaulted),
      row("tint", &Edit::tint, M::defaulted),
      row("vibrance", &Edit::vibrance, M::defaulted),
      row("saturation", &Edit::saturation, M::defaulted),
      row("clarity", &Edit::clarity, M::defaulted),
      row("vignette", &Edit::vignette, M::defaulted),
      row("grayscale", &Edit::grayscale, M::defaulted),
      row("skin", &Edit::skin, M::defaulted),
      row("eyeBags", &Edit::eyeBags, M::defaulted),
      row("teeth", &Edit::teeth, M::defaulted),
      row("eyes", &Edit::eyes, M::defaulted),
      row("angle", &Edit::angle, M::defaulted),
      row("aspect", &Edit::aspect, M::opt_defaulted),
      row("auto", &Edit::auto_, M::defaulted),
      row("preset", &Edit::preset, M::opt_defaulted),
  };
};

template <>
struct Fields<Preset> {
  static constexpr std::string_view name = "struct Preset";
  static constexpr std::tuple rows{
      row("id", &Preset::id, M::required),
      row("name", &Preset::name, M::required),
      row("edit", &Preset::edit, M::required),
  };
};

// Photo::same_bits and the make_storable walk also go through this table. A member added without a
// row would be neither written, nor compared, nor made storable, and a photo changed only there
// would count as unchanged.
template <>
struct Fields<Photo> {
  static constexpr std::string_view name = "struct Photo";
  // `id` has to stay the first row and a string: piece_starts finds the borders between photos by
  // the bytes `},{"id":"`. With another first key it would find no borders between photos, and
  // long lists would be read as one.
  static constexpr std::tuple rows{
      row("id", &Photo::id, M::required),
      row("name", &Photo::name, M::required),
      row("relPath", &Photo::relPath, M::required),
      row("path", &Photo::path, M::required),
      row("ext", &Photo::ext, M::required),
      row("isRaw", &Photo::isRaw, M::required),
      row("pairPath", &Photo::pairPath, M::optional),
      row("size", &Photo::size, M::required),
      row("mtime", &Photo::mtime, M::required),
      row("width", &Photo::width, M::required),
      row("height", &Photo::height, M::required),
      row("capturedAt", &Photo::capturedAt, M::optional),
      row("exif", &Photo::exif, M::optional),
      row("thumb", &Photo::thumb, M::optional),
      row("preview", &Photo::preview, M::optional),
      row("metrics", &Photo::metrics, M::optional),
      row("faces", &Photo::faces, M::optional),
      row("user", &Photo::user, M::defaulted),
      row("edit", &Photo::edit, M::opt_defaulted),
      row("editedThumb", &Photo::editedThumb, M::opt_defaulted),
      row("mask", &Photo::mask, M::opt_defaulted),
      row("error", &Photo::error, M::optional),
  };
};

// Album::from_json_text marks the rows it has met in a 32-bit mask, one bit for each row index, so
// this table must not grow past 32 rows.
template <>
struct Fields<AlbumSummary> {
  static constexpr std::string_view name = "struct AlbumSummary";
  static constexpr std::tuple rows{
      row("id", &AlbumSummary::id, M::required),
      row("name", &AlbumSummary::name, M::required),
      row("path", &AlbumSummary::path, M::required),
      count_row("photoCount", &AlbumSummary::photoCount, M::required),
      row("createdAt", &AlbumSummary::createdAt, M::required),
      row("updatedAt", &AlbumSummary::updatedAt, M::required),
      row("analyzedAt", &AlbumSummary::analyzedAt, M::optional),
      row("analysisMs", &AlbumSummary::analysisMs, M::optional),
      row("cover", &AlbumSummary::cover, M::optional),
  };
};

template <>
struct Fields<PhotoPatch> {
  static constexpr std::string_view name = "struct PhotoPatch";
  static constexpr std::tuple rows{
      row("id", &PhotoPatch::id, M::required),
      row("user", &PhotoPatch::user, M::optional),
      row("faces", &PhotoPatch::faces, M::optional),
      row("edit", &PhotoPatch::edit, M::optional),
      row("clearEdit", &PhotoPatch::clearEdit, M::defaulted),
  };
};

template <>
struct Fields<ExportMark> {
  static constexpr std::string_view name = "struct ExportMark";
  static constexpr std::tuple rows{
      row("id", &ExportMark::id, M::required),
      row("rating", &ExportMark::rating, M::required),
      row("pick", &ExportMark::pick, M::required),
      row("color", &ExportMark::color, M::optional),
  };
};

template <>
struct Fields<ExportOptions> {
  static constexpr std::string_view name = "struct ExportOptions";
  static constexpr std::tuple rows{
      row("dest", &ExportOptions::dest, M::required),
      row("photoIds", &ExportOptions::photoIds, M::required),
      row("target", &ExportOptions::target, M::required),
      row("copyFiles", &ExportOptions::copyFiles, M::required),
      row("writeXmp", &ExportOptions::writeXmp, M::required),
      row("includeDevelop", &ExportOptions::includeDevelop, M::required),
      row("includeCrop", &ExportOptions::includeCrop, M::required),
      row("includePairs", &ExportOptions::includePairs, M::required),
      row("xmpBesideOriginals", &ExportOptions::xmpBesideOriginals, M::required),
      row("renderFormat", &ExportOptions::renderFormat, M::required),
      row("quality", &ExportOptions::quality, M::required),
      row("longEdge", &ExportOptions::longEdge, M::optional),
      row("naming", &ExportOptions::naming, M::required),
      row("prefix", &ExportOptions::prefix, M::required),
      row("marks", &ExportOptions::marks, M::required),
  };
};

template <>
struct Fields<ApiCall> {
  static constexpr std::string_view name = "struct ApiCall";
  static constexpr std::tuple rows{
      row("provider", &ApiCall::provider, M::required),
      row("method", &ApiCall::method, M::required),
      row("path", &ApiCall::path, M::required),
      row("body", &ApiCall::body, M::optional),
      row("auth", &ApiCall::auth, M::defaulted),
  };
};

template <>
struct Fields<EditorApp> {
  static constexpr std::string_view name = "struct EditorApp";
  static constexpr std::tuple rows{
      row("key", &EditorApp::key, M::required),
      row("name", &EditorApp::name, M::required),
      row("path", &EditorApp::path, M::required),
  };
};

template <>
struct Fields<ExportSummary> {
  static constexpr std::string_view name = "struct ExportSummary";
  static constexpr std::tuple rows{
      row("copied", &ExportSummary::copied, M::required),
      row("rendered", &ExportSummary::rendered, M::required),
      row("files", &ExportSummary::files, M::required),
      row("xmpWritten", &ExportSummary::xmpWritten, M::required),
      row("skipped", &ExportSummary::skipped, M::required),
      row("errors", &ExportSummary::errors, M::required),
      row("dest", &ExportSummary::dest, M::required),
  };
};

// The key counts that the stored files and the page rely on.
static_assert(FieldTable<UserMark>::N == 3 && FieldTable<ExifInfo>::N == 6 &&
              FieldTable<Metrics>::N == 7 && FieldTable<Face>::N == 10 &&
              FieldTable<Edit>::N == 21 && FieldTable<Preset>::N == 3 &&
              FieldTable<Photo>::N == 22 && FieldTable<AlbumSummary>::N == 9 &&
              FieldTable<PhotoPatch>::N == 5 && FieldTable<ExportMark>::N == 4 &&
              FieldTable<ExportOptions>::N == 15 && FieldTable<ApiCall>::N == 5 &&
              FieldTable<EditorApp>::N == 3 && FieldTable<ExportSummary>::N == 7);

// Shared by the compact list writers of albums, editors and presets. It appends, so whatever `out`
// holds already stays in front of the array.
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
  // The value builders all hand the record to record_value, so a change of keys belongs in the
  // field tables and not here.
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
  // Only a size hint to save regrowth; a longer text, such as one with a long preset name, still
  // fits because the string grows.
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
  // `photos` and `cull` have no row in the summary's table, which is why a whole album file can be
  // read here without building its photos.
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
  // The short circuit matters: finish() is asked only after the array has been read, so the
  // failure returned is that of the first thing that went wrong.
  if (!in.f(*out) || !r.finish()) return r.failure();
  return out;
}

void Preset::list_to_json_text_pretty(const std::vector<Preset>& list, std::string& out) {
  // An empty list stays on one line; the general path below would put a line break between the
  // brackets.
  if (list.empty()) {
    out.append("[]");
    return;
  }
  // `w` and the direct appends write to the same string, so values and layout text come out in the
  // order of the statements.
  TextOut w{out};
  using EF = FieldTable<Edit>;
  out.push_back('[');
  bool first = true;
  for (const Preset& p : list) {
    // `id` and `name` are laid out by hand, so a new row in the preset table would also need
    // adding here. The keys of `edit` come from its own table and follow it by themselves.
    out.append(first ? "\n  {\n    \"id\": " : ",\n  {\n    \"id\": ");
    first = false;
    json::write_string(p.id, out);
    out.append(",\n    \"name\": ");
    json::write_string(p.name, out);
    out.append(",\n    \"edit\": {");
    for (int i = 0; i < EF::N; ++i) {
      out.append(i ? ",\n      \"" : "\n      \"");
      // Keys are appended without escaping, which holds because those in the table are plain
      // letters.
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
  // The braces are written here and the summary's fields go between them, which puts its nine keys
  // at the top level beside `photos` and `cull` instead of in a nested object.
  out.push_back('{');
  write_fields(out, summary);
  out.append(",\"photos\":");
  TextOut w{out};
  w.f(photos);
  out.append(",\"cull\":");
  w.f(cull);
  out.push_back('}');
}

namespace {

// An album of this many photos or more, written whole, is written in pieces
// of at least kPhotosAPiece photos.
constexpr std::size_t kWrittenInPiecesFrom = 512;
// At the threshold of 512 photos this gives 512 / 128 = 4 pieces, and 1000 photos give 7.
constexpr std::size_t kPhotosAPiece = 128;
// Reached at 2048 photos (2048 / 128 = 16); beyond that the pieces get longer instead of more
// numerous.
constexpr std::size_t kWrittenPiecesAtMost = 16;
// About 2.5 kB of text per photo with faces.
constexpr std::size_t kPhotoTextBytes = 2560;

// Appends the photos, separated by commas, to `out` as one writing of them
// does, written in pieces side by side; `spans` gets where each one's text
// lies in `out`.
void write_photos_in_pieces(const std::vector<Photo>& photos, std::string& out,
                            std::vector<TextSpan>& spans, const RunSideBySide& run) {
  const std::size_t n = photos.size();
  // Must not come out as 0, since first_of divides by it and no piece would mean no photos in the
  // text. The caller ensures this by coming here only from kWrittenInPiecesFrom photos on, so that
  // threshold must not drop below kPhotosAPiece.
  const std::size_t count = std::min(kWrittenPiecesAtMost, n / kPhotosAPiece);
  struct Piece {
    std::string text;
    std::vector<TextSpan> spans;
  };
  // Sized before the jobs start and not resized after, so each job can fill its own element
  // without a lock.
  std::vector<Piece> pieces(count);
  // Multiplying before dividing spreads the remainder and makes the last border exactly n. For n =
  // 1000 and count = 7 the borders begin 0, 142, 285 and end at 1000, so each piece begins where
  // the one before it ends.
  const auto first_of = [&](std::size_t k) { return k * n / count; };
  // The job refers to locals of this function, which relies on `run` returning only once every job
  // has ended.
  run(count, [&](std::size_t k) {
    Piece& piece = pieces[k];
    const std::size_t begin = first_of(k), end = first_of(k + 1);
    piece.text.reserve((end - begin) * kPhotoTextBytes);
    piece.spans.reserve(end - begin);
    TextOut w{piece.text};
    for (std::size_t i = begin; i < end; ++i) {
      // Commas go only between photos of the same piece; the one between two pieces is added when
      // they are joined.
      if (i > begin) piece.text.push_back(',');
      // Taken after the comma, so that a span covers the photo's text alone. The copying of runs
      // in Album::to_json_text counts on a single separator between neighbouring spans.
      const std::size_t at = piece.text.size();
      w.f(photos[i]);
      piece.spans.push_back({at, piece.text.size()});
    }
  });
  // Adds one byte a piece for the joining commas, and the reserve below a little more for a short
  // tail after the photos, so that joining needs one allocation at most in the usual case.
  std::size_t size = out.size() + count;
  for (const Piece& piece : pieces) size += piece.text.size();
  out.reserve(size + 64);
  for (std::size_t k = 0; k < count; ++k) {
    if (k) out.push_back(',');
    const std::size_t at = out.size();
    out.append(pieces[k].text);
    // Spans were measured inside the piece and are shifted to positions in `out`: a piece appended
    // at 5000 turns {0, 2400} into {5000, 7400}.
    for (const TextSpan& s : pieces[k].spans) spans.push_back({at + s.begin, at + s.end});
  }
}

}  // namespace

// Photos are matched with `before` by place, not by id: one inserted at the front shifts the rest
// against their old places, and those that no longer match are written again. `before.text` must
// not be a view of `out`, whose buffer may move while it grows, and `spans` must not be the vector
// behind `before.spans`, as it is emptied first.
void Album::to_json_text(std::string& out, std::vector<TextSpan>& spans,
                         std::vector<std::size_t>& written, const WrittenAlbum& before,
                         const RunSideBySide& run) const {
  spans.clear();
  spans.reserve(photos.size());
  written.clear();
  out.push_back('{');
  write_fields(out, summary);
  out.append(",\"photos\":[");
  TextOut w{out};
  // Number of places that have both an old photo and an old span; 0 when either list is null.
  // Photos from this index on have nothing to be compared with and are written.
  const std::size_t known =
      before.photos && before.spans ? std::min(before.photos->size(), before.spans->size()) : 0;
  // Pieces are used only when nothing can be copied, because the piece writer does not look at
  // `before`. An empty `run` tests false and leads to the loop below.
  if (run && known == 0 && photos.size() >= kWrittenInPiecesFrom) {
    write_photos_in_pieces(photos, out, spans, run);
    written.resize(photos.size());
    // Every photo was written, so the list is 0, 1, ... n - 1.
    std::iota(written.begin(), written.end(), std::size_t{0});
    out.append("],\"cull\":");
    w.f(cull);
    out.push_back('}');
    return;
  }
  // The texts taken from before are copied a run of neighbours at a time:
  // [run_begin, run_end) of before.text, the texts of photos run_first...
  bool in_run = false;
  std::size_t run_begin = 0, run_end = 0, run_first = 0;
  // Appends the pending run and moves its spans to their new places. Until then the entries from
  // run_first on hold positions in before.text: with run_begin = 200 and at = 350, {301, 400}
  // becomes {451, 550}. The old start is subtracted first, so the unsigned arithmetic does not
  // wrap when the text moves towards the front.
  auto copy_run = [&] {
    if (!in_run) return;
    const std::size_t at = out.size();
    out.append(before.text.substr(run_begin, run_end - run_begin));
    for (std::size_t k = run_first; k < spans.size(); ++k) {
      spans[k].begin = at + (spans[k].begin - run_begin);
      spans[k].end = at + (spans[k].end - run_begin);
    }
    in_run = false;
  };
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const Photo& p = photos[i];
    // The index is checked first, since the old list may be shorter than this one.
    if (i < known && p.same_bits((*before.photos)[i])) {
      const TextSpan s = (*before.spans)[i];
      // The run grows only if the old text has exactly one comma between the two photos; that
      // comma is then copied along and none is added. Spans {20, 100} and {101, 180} become the
      // one range [20, 180).
      if (in_run && s.begin == run_end + 1 && before.text[run_end] == ',') {
        run_end = s.end;
      } else {
        // The earlier run has to be out before the comma is appended and before this photo's span
        // is pushed, because copy_run shifts every span from run_first to the end of the list.
        copy_run();
        if (i) out.push_back(',');
        in_run = true;
        run_begin = s.begin;
        run_end = s.end;
        run_first = i;
      }
      // Still a position in before.text; the copy_run that ends this run corrects it.
      spans.push_back(s);
      continue;
    }
    // Puts the texts still pending in front of this photo; writing first would swap their order.
    copy_run();
    if (i) out.push_back(',');
    const std::size_t begin = out.size();
    w.f(p);
    spans.push_back({begin, out.size()});
    written.push_back(i);
  }
  // A run that reaches the last photo is still pending here. Without this call its text would be
  // missing and its spans would keep their old positions.
  copy_run();
  out.append("],\"cull\":");
  w.f(cull);
  out.push_back('}');
}

std::string Album::to_json_text() const {
  std::string out;
  // One allocation for the usual album.
  out.reserve(128 + photos.size() * kPhotoTextBytes);
  to_json_text(out);
  return out;
}

namespace {

// A list of photos this long (in bytes of text) or longer is read in pieces.
constexpr std::size_t kPiecesFrom = 1 << 20;
// A list at the 1 MiB threshold is cut into up to 4 pieces of 256 KiB.
constexpr std::size_t kPieceAtLeast = 256 << 10;
// Reached at 4 MiB of text; longer lists get longer pieces.
constexpr std::size_t kPiecesAtMost = 16;

// Where the pieces of the list of photos whose '[' stands at `open` may
// begin: after the '[', then at the first photo found past each share of
// the rest of the text. A photo as the writer puts it follows its neighbour
// as `},{"id":"`; since a quote can stand unescaped only at a string's end
// or start, those bytes in a valid text are always an object's start, but
// it may be an object inside a photo (or past the list): the piece before
// it tells, by ending exactly there.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t open) {
  constexpr std::string_view kNext = "},{\"id\":\"";
  std::vector<std::size_t> starts{open + 1};
  // Counts up to the end of the whole text, as the list's end is not known yet. What follows the
  // list is therefore part of the shares, and a cut may land there.
  const std::size_t rest = text.size() - open;
  const std::size_t n = std::min(kPiecesAtMost, std::max<std::size_t>(1, rest / kPieceAtLeast));
  for (std::size_t k = 1; k < n; ++k) {
    // Searching from the last start or later keeps the starts rising. If one photo fills several
    // shares, the later search cannot find the same border again, since that border's '}' stands
    // before the start.
    const std::size_t from = std::max(open + k * (rest / n), starts.back());
    const std::size_t found = text.find(kNext, from);
    // No border further on: the last start found takes all the rest, so there may be fewer pieces
    // than planned.
    if (found == std::string_view::npos) break;
    // The match begins at the '}' of the photo before, so two bytes on, past it and the comma,
    // stands the next photo's '{'.
    const std::size_t start = found + 2;  // the '{'
    if (start > starts.back()) starts.push_back(start);
  }
  return starts;
}

// The value of `photos`, read by `r` (at the value): in pieces side by side
// when it is long, else, or when a piece does not read as the list's own
// elements ending where the next begins, as one list by `r` itself, which
// then meets any error at the same place.
bool read_photos(json::Reader& r, std::string_view text, std::vector<Photo>& photos,
                 const RunSideBySide& run) {
  TextIn in{r};
  // peek() comes before offset() in this chain, so the offset is that of the '['. The list itself
  // takes one level of the nesting allowance, and with one or less left there would be none for
  // the photos; the plain reading then deals with it.
  if (!run || r.peek() != '[' || text.size() - r.offset() < kPiecesFrom || r.depth() <= 1)
    return in.f(photos);
  const std::vector<std::size_t> starts = piece_starts(text, r.offset());
  // A single piece would only be the plain reading done in a roundabout way.
  if (starts.size() < 2) return in.f(photos);
  struct Piece {
    std::vector<Photo> photos;
    bool ok = false;
    std::size_t end = 0;  // of the last piece: past the list's ']'
  };
  std::vector<Piece> pieces(starts.size());
  const int depth = r.depth() - 1;  // inside the list
  run(pieces.size(), [&](std::size_t k) {
    const bool last = k + 1 == pieces.size();
    // The ',' before the next piece's first photo.
    const std::size_t comma = last ? 0 : starts[k + 1] - 1;
    // The reader gets the whole text and a start within it, not a substring, so its offsets can be
    // compared with `comma` and handed back to `r`.
    json::Reader pr(text, starts[k], depth);
    TextIn pin{pr};
    Piece& piece = pieces[k];
    bool first = true;
    for (;;) {
      // Checked before next_element, which would go on past the comma into the next piece. If the
      // next piece starts at 5000, this one is good only when a photo of it ends at exactly 4999.
      if (!last && !first) {
        if (pr.offset() == comma) {
          piece.ok = true;
          return;
        }
        // The photo just read runs over the border, so the border was an object inside it. The
        // piece stays not ok.
        if (pr.offset() > comma) return;
      }
      const int e = pr.next_element(first);
      if (e < 0) return;
      // The list has closed. That is right only for the last piece; for another one it means that
      // its border lay behind the list, for instance inside `cull`.
      if (e == 0) {
        if (last) {
          piece.ok = true;
          piece.end = pr.offset();
        }
        return;
      }
      piece.photos.emplace_back();
      // The error itself is dropped; the plain reading that follows meets it again and reports it.
      if (!pin.f(piece.photos.back())) return;
    }
  });
  std::size_t count = 0;
  for (const Piece& piece : pieces) {
    // One piece that is not ok discards them all, and `r`, still at the '[', reads the list from
    // the start. When all are ok, each ended where the next began, so together they are the list's
    // elements without gap or overlap.
    if (!piece.ok) return in.f(photos);
    count += piece.photos.size();
  }
  photos.clear();
  photos.reserve(count);
  for (Piece& piece : pieces) {
    // Pieces are joined in index order, whichever job ended first, so the photos keep the order of
    // the text.
    std::move(piece.photos.begin(), piece.photos.end(), std::back_inserter(photos));
  }
  // The pieces had readers of their own and `r` has not moved; it goes on after the list's ']'.
  r.resume_at(pieces.back().end);
  return true;
}

}  // namespace

// An empty `run` makes read_photos take the whole list in one reading.
Result<Album> Album::from_json_text(std::string_view text) { return from_json_text(text, {}); }

Result<Album> Album::from_json_text(std::string_view text, const RunSideBySide& run) {
  json::Reader r(text);
  Result<Album> result{Album{}};
  Album& album = *result;
  int c = r.peek();
  if (c != '{') {
    // An empty document and a value of the wrong kind get different messages.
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
      // A second list is refused before any of it is read, so it cannot replace or extend the
      // first.
      if (have_photos) {
        r.fail(duplicate_field(key));
        return r.failure();
      }
      have_photos = true;
      if (!r.colon() || !read_photos(r, text, album.photos, run)) return r.failure();
    } else if (key == "cull") {
      if (have_cull) {
        r.fail(duplicate_field(key));
        return r.failure();
      }
      have_cull = true;
      if (!r.colon() || !in.f(album.cull)) return r.failure();
    } else {
      // The name is copied because `key` is set anew by each next_key while the entry lives on.
      // The value is then read straight into the entry.
      pending.emplace_back(std::string(key), json::Value());
      // Only the JSON form is checked here. With `{"name":5,"photos":7}` the complaint is about
      // `photos`, since the wrong `name` is looked at only after the object has closed.
      if (!r.colon() || !r.read_value(pending.back().second)) return r.failure();
    }
  }
  r.leave();
  // Asked before the summary is looked at, so a missing `photos` is reported ahead of any fault in
  // the summary. A missing `cull` is fine and stays absent.
  if (!have_photos) {
    r.fail(missing_field("photos"));
    return r.failure();
  }
  using SF = FieldTable<AlbumSummary>;
  // One bit for each row of the summary table: `createdAt` has index 4 and so bit 16. It serves
  // both the duplicate check and the check for missing keys.
  std::uint32_t seen = 0;
  std::string err;
  ValueIn vin{nullptr, err};
  for (const auto& [name, value] : pending) {
    int idx = SF::match(name);
    // Unknown keys are passed over, so an album file with additional keys still loads.
    if (idx < 0) continue;
    std::uint32_t bit = std::uint32_t{1} << idx;
    if (seen & bit) {
      r.fail(duplicate_field(name));
      return r.failure();
    }
    seen |= bit;
    // The same ValueIn is pointed at each value in turn; it was made with a null pointer and must
    // not be used before this.
    vin.cur = &value;
    if (!SF::field(vin, album.summary, idx)) {
      r.fail(std::move(err));
      return r.failure();
    }
  }
  for (int i = 0; i < SF::N; ++i) {
    // Only required rows are asked for; `analyzedAt`, `analysisMs` and `cover` may be missing and
    // then stay absent.
    if (SF::modes[i] == Mode::required && !(seen & (std::uint32_t{1} << i))) {
      r.fail(missing_field(SF::keys[i]));
      return r.failure();
    }
  }
  // Comes last, so text after the closing brace is reported only when the album itself was good.
  if (!r.finish()) return r.failure();
  return result;
}

namespace {

// The values that the text writer stores otherwise than they are, each
// with how it stores them: `fits` whether a value reads back as written,
// `fix` makes it so.
bool fits(const std::string& v) { return text::is_valid_utf8(v); }
void fix(std::string& v) { v = text::utf8_lossy(v); }
bool fits(float v) { return std::isfinite(v); }
// A plain float cannot be absent and needs a substitute value, unlike the optional one below,
// which is emptied.
void fix(float& v) { v = records_io::storable(v); }
bool fits(const std::optional<float>& v) { return !v || std::isfinite(*v); }
void fix(std::optional<float>& v) { v.reset(); }
// An absent `cull` and one holding null are both written as null, and null reads back as absent;
// so only the held null counts as not fitting.
bool fits(const std::optional<json::Value>& v) { return !v || !v->is_null(); }
void fix(std::optional<json::Value>& v) { v.reset(); }

// Types with a rule of their own. Storable asks this before anything else, so an optional float
// becomes absent as a whole instead of having the float inside it replaced.
template <class T>
inline constexpr bool has_rule =
    std::is_same_v<T, std::string> || std::is_same_v<T, float> ||
    std::is_same_v<T, std::optional<float>> || std::is_same_v<T, std::optional<json::Value>>;
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// Walks a record's values through the rules above: with `Fix` making each
// one as the writer stores it, else answering whether every one is already
// (false at the first that is not). Integers, booleans and JSON values read
// back as written.
template <bool Fix>
struct Storable {
  template <class V>
  bool f(V& v) {
    using T = std::remove_const_t<V>;
    // Constness is stripped for the type tests, because is_storable walks a const album and a
    // const string would otherwise match no rule.
    if constexpr (has_rule<T>) {
      if (fits(v)) return true;
      if constexpr (Fix) {
        fix(v);
        // The fixing walk has to return true everywhere: the callers below stop at the first
        // false, and the values after it would stay unfixed.
        return true;
      } else {
        return false;
      }
    } else if constexpr (is_optional<T>) {
      return !v || f(*v);
    } else if constexpr (is_vector<T>) {
      for (auto& e : v)
        if (!f(e)) return false;
      return true;
    } else if constexpr (records_io::Record<T>) {
      using F = records_io::FieldTable<T>;
      // The table calls back into this object with the member of row i, so nested records, lists
      // and optionals are walked by the same function.
      for (int i = 0; i < F::N; ++i)
        if (!F::field(*this, v, i)) return false;
      return true;
    } else {
      return true;
    }
  }
  template <class V>
  bool usize(V&) {
    // Counts are integers and read back as written, so there is nothing to check or fix.
    return true;
  }
};

// Whether two values are the very same, floats to the bit. Only the kinds of
// value that records hold are taken: a new kind needs its own rule here.
struct SameBits {
  static bool same(const std::string& a, const std::string& b) { return a == b; }
  static bool same(float a, float b) {
    // Comparing with == would take 0.0 and -0.0 as equal although their bits are 0x00000000 and
    // 0x80000000, and a photo could then be given an old text that differs from its own. It would
    // also find a NaN unequal to itself and have the photo written again each time.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }
  template <class T>
  requires std::is_integral_v<T>
  static bool same(T a, T b) { return a == b; }
  template <class T>
  static bool same(const std::optional<T>& a, const std::optional<T>& b) {
    // One present and one absent differ. After this line both are in the same state, so testing
    // `a` alone is enough before both are read.
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
  }
  static bool same(const std::vector<float>& a, const std::vector<float>& b) {
    // Descriptors and landmarks are compared as one block, with the same meaning as the bitwise
    // float rule. The test for empty keeps a possibly null data() away from memcmp. Not being a
    // template, this overload is preferred to the general one below.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
  }
  template <class T>
  static bool same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  template <records_io::Record T>
  static bool same(const T& a, const T& b) {
    using F = records_io::FieldTable<T>;
    bool all = true;
    // The row index is a compile-time constant, as every member has its own type. The visit goes
    // through all rows, but once `all` is false the remaining comparisons are skipped.
    F::each([&](auto i) {
      constexpr auto row = std::get<i>(records_io::Fields<T>::rows);
      all = all && same(a.*row.member, b.*row.member);
    });
    return all;
  }
};

}  // namespace

bool Photo::same_bits(const Photo& other) const {
  // Compares every row of the photo table, nested records included, so equal here means that the
  // old text can be copied as it stands.
  return SameBits::same(*this, other);
}

void Album::make_storable() {
  Storable<true> s;
  s.f(summary);
  // Goes through every string and float of every photo, so on a large album the overload taking
  // `changed` saves most of the work.
  s.f(photos);
  s.f(cull);
}

bool Album::is_storable() const {
  Storable<false> s;
  // Stops at the first value that does not fit, with the short summary looked at before the long
  // list of photos.
  return s.f(summary) && s.f(photos) && s.f(cull);
}

void Album::make_storable(const std::vector<std::size_t>& changed) {
  Storable<true> s;
  s.f(summary);
  // at() throws std::out_of_range for an index that is not in this album, for example one taken
  // from a longer list. The summary and `cull` are walked in any case, as `changed` speaks only of
  // photos.
  for (std::size_t i : changed) s.f(photos.at(i));
  s.f(cull);
}

}  // namespace quorvel
