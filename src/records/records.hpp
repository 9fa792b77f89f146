// The catalogue's record types: albums, photos and what hangs off them,
// develop settings, presets, command argument records and answers.
// Optional fields are std::optional; field order is declaration order and is
// the key order of every writer.
//
// JSON forms: `to_json_text` appends compact text (every key in field order,
// absent values as null); `to_json_value` builds a json::Value (keys then in
// byte order, floats widened to 64 bits, non-finite floats null);
// `from_json_text` reads a whole document, its errors ending in
// " at line L column C"; `from_json_value` reads an object or an array of
// the fields in field order, its errors without a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "json/value.hpp"

namespace quorvel {

// The user's own mark; all absent is the empty mark.
struct UserMark {
  std::optional<std::uint8_t> rating;
  std::optional<std::int8_t> pick;
  std::optional<std::string> color;
  bool operator==(const UserMark&) const = default;

  json::Value to_json_value() const;
  static Result<UserMark> from_json_value(const json::Value& v);
};

struct ExifInfo {
  std::optional<std::string> camera;
  std::optional<std::string> lens;
  std::optional<std::uint32_t> iso;
  std::optional<float> aperture;
  std::optional<std::string> shutter;
  std::optional<float> focal;
  bool operator==(const ExifInfo&) const = default;

  json::Value to_json_value() const;
};

struct Metrics {
  float sharpness = 0;
  float sharpnessGlobal = 0;
  float brightness = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  std::string hash;
  bool operator==(const Metrics&) const = default;

  json::Value to_json_value() const;
};

struct Face {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  float score = 0;
  float leftEar = 0;
  float rightEar = 0;
  float sharpness = 0;
  std::vector<float> descriptor;
  std::vector<float> landmarks;  // defaulted: empty
  bool operator==(const Face&) const = default;

  json::Value to_json_value() const;
  static Result<Face> from_json_value(const json::Value& v);
  // A JSON array of faces (objects or arrays).
  static Result<std::vector<Face>> list_from_json_value(const json::Value& v);
};

// Develop settings; every field defaults to 0, false or absent.
struct Edit {
  float exposure = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float temp = 0;
  float tint = 0;
  float vibrance = 0;
  float saturation = 0;
  float clarity = 0;
  float vignette = 0;
  bool grayscale = false;
  float skin = 0;
  float eyeBags = 0;
  float teeth = 0;
  float eyes = 0;
  float angle = 0;
  std::optional<float> aspect;
  bool auto_ = false;  // key "auto"
  std::optional<std::string> preset;
  bool operator==(const Edit&) const = default;

  void to_json_text(std::string& out) const;
  std::string to_json_text() const;
  json::Value to_json_value() const;
  static Result<Edit> from_json_text(std::string_view text);
  // An object or an array of up to 21 fields.
  static Result<Edit> from_json_value(const json::Value& v);
};

struct Preset {
  std::string id;
  std::string name;
  Edit edit;
  bool operator==(const Preset&) const = default;

  static Result<Preset> from_json_value(const json::Value& v);
  // The whole text of the preset file: one JSON array of presets.
  static Result<std::vector<Preset>> list_from_json_text(std::string_view text);
  static Result<std::vector<Preset>> list_from_json_value(const json::Value& v);
  // Compact: the list_presets answer.
  static void list_to_json_text(const std::vector<Preset>& list, std::string& out);
  // Indented by two spaces: the preset file.
  static void list_to_json_text_pretty(const std::vector<Preset>& list, std::string& out);
};

struct Photo {
  std::string id;
  std::string name;
  std::string relPath;
  std::string path;
  std::string ext;
  bool isRaw = false;
  std::optional<std::string> pairPath;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int64_t> capturedAt;
  std::optional<ExifInfo> exif;
  std::optional<std::string> thumb;
  std::optional<std::string> preview;
  std::optional<Metrics> metrics;
  std::optional<std::vector<Face>> faces;
  UserMark user;  // defaulted: the empty mark
  std::optional<Edit> edit;
  std::optional<std::string> editedThumb;
  std::optional<std::string> mask;
  std::optional<std::string> error;
  bool operator==(const Photo&) const = default;

  void to_json_text(std::string& out) const;
  json::Value to_json_value() const;
  static Result<Photo> from_json_text(std::string_view text);
  // Whether the two hold the very same values, floats compared by their bits
  // (0.0 and -0.0 differ, a NaN is the same as itself): their texts are then
  // the same.
  bool same_bits(const Photo& other) const;
};

struct AlbumSummary {
  std::string id;
  std::string name;
  std::string path;
  std::uint64_t photoCount = 0;  // "usize" in messages
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::optional<std::int64_t> analyzedAt;
  std::optional<std::uint64_t> analysisMs;
  std::optional<std::string> cover;
  bool operator==(const AlbumSummary&) const = default;

  void to_json_text(std::string& out) const;
  // Reads only the summary keys of an album file; `photos` and `cull` are
  // checked for well-formed JSON and not built.
  static Result<AlbumSummary> from_json_text(std::string_view album_file_text);
  static void list_to_json_text(const std::vector<AlbumSummary>& list, std::string& out);
};

// Where the text of each photo of an album lies in the album's text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// An album's text as written before, with the photos it was written from
// and where the text of each of them lies in it.
struct WrittenAlbum {
  std::string_view text;
  const std::vector<Photo>* photos = nullptr;
  const std::vector<TextSpan>* spans = nullptr;
};

// Runs job(0) .. job(n - 1), side by side where it can, and returns once
// every one has ended.
using RunSideBySide =
    std::function<void(std::size_t n, const std::function<void(std::size_t)>& job)>;

// The summary's nine keys at the top level, then `photos` and `cull`.
struct Album {
  AlbumSummary summary;
  std::vector<Photo> photos;
  std::optional<json::Value> cull;  // null reads as absent
  bool operator==(const Album&) const = default;

  void to_json_text(std::string& out) const;
  std::string to_json_text() const;
  // The same text, appended to `out`, with where each photo's text lies in
  // `out` in `spans`; a photo that is the same to the bit (Photo::same_bits)
  // as the photo at its place in `before` has its text copied from there
  // instead of being written again. `written` lists the photos written again.
  // With `run`, a long album that takes no text from before has its photos
  // written in pieces given to it, into the same text.
  void to_json_text(std::string& out, std::vector<TextSpan>& spans,
                    std::vector<std::size_t>& written, const WrittenAlbum& before,
                    const RunSideBySide& run = {}) const;
  static Result<Album> from_json_text(std::string_view text);
  // The same, a long list of photos read in pieces given to `run`: the same
  // album, or the same error text, as the reading above.
  static Result<Album> from_json_text(std::string_view text, const RunSideBySide& run);
  // Makes the album what its text reads back as: the values that the text
  // cannot hold (non-finite floats, bytes that are not UTF-8, a null `cull`)
  // as the writer stores them.
  void make_storable();
  // The same for an album whose photos, but those listed in `changed`, are
  // what their text reads back as already.
  void make_storable(const std::vector<std::size_t>& changed);
  // Whether the album is what its text reads back as already (make_storable
  // would change nothing).
  bool is_storable() const;
};

// One change of one photo (argument of update_photos).
struct PhotoPatch {
  std::string id;
  std::optional<UserMark> user;
  std::optional<std::vector<Face>> faces;
  std::optional<Edit> edit;
  bool clearEdit = false;

  static Result<PhotoPatch> from_json_value(const json::Value& v);
  // The `patches` argument: a JSON array of patches.
  static Result<std::vector<PhotoPatch>> list_from_json_value(const json::Value& v);
  bool operator==(const PhotoPatch&) const = default;
};

struct ExportMark {
  std::string id;
  std::uint8_t rating = 0;
  std::int8_t pick = 0;
  std::optional<std::string> color;

  static Result<ExportMark> from_json_value(const json::Value& v);
  bool operator==(const ExportMark&) const = default;
};

struct ExportOptions {
  std::string dest;
  std::vector<std::string> photoIds;
  std::string target;
  bool copyFiles = false;
  bool writeXmp = false;
  bool includeDevelop = false;
  bool includeCrop = false;
  bool includePairs = false;
  bool xmpBesideOriginals = false;
  std::string renderFormat;
  std::uint8_t quality = 0;
  std::optional<std::uint32_t> longEdge;
  std::string naming;
  std::string prefix;
  std::vector<ExportMark> marks;

  static Result<ExportOptions> from_json_value(const json::Value& v);
  bool operator==(const ExportOptions&) const = default;
};

// One backend request (argument of auth_api).
struct ApiCall {
  std::string provider;
  std::string method;
  std::string path;
  std::optional<json::Value> body;  // missing or null: no body
  bool auth = false;

  static Result<ApiCall> from_json_value(const json::Value& v);
  bool operator==(const ApiCall&) const = default;
};

struct EditorApp {
  std::string key;
  std::string name;
  std::string path;
  bool operator==(const EditorApp&) const = default;

  static void list_to_json_text(const std::vector<EditorApp>& list, std::string& out);
};

// The answer of export_album.
struct ExportSummary {
  std::uint64_t copied = 0;
  std::uint64_t rendered = 0;
  std::vector<std::string> files;
  std::uint64_t xmpWritten = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> errors;
  std::string dest;

  void to_json_text(std::string& out) const;
  bool operator==(const ExportSummary&) const = default;
};

// The result of analysing one photo, handed from the image engine to the
// analysis task.
struct PhotoAnalysis {
  std::optional<std::int64_t> capturedAt;
  std::optional<ExifInfo> exif;
  std::string thumb;
  std::string preview;
  Metrics metrics;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Copies the analysis into the photo and clears its error; nothing else
// changes.
inline void apply(Photo& photo, PhotoAnalysis analysis) {
  photo.width = analysis.width;
  photo.height = analysis.height;
  photo.capturedAt = analysis.capturedAt;
  photo.exif = std::move(analysis.exif);
  photo.thumb = std::move(analysis.thumb);
  photo.preview = std::move(analysis.preview);
  photo.metrics = std::move(analysis.metrics);
  photo.error.reset();
}

}  // namespace quorvel
