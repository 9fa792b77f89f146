// The web application's files, embedded in the executable as Brotli streams
// (the table is generated at build time by quorvel-assetgen), and the answer
// of the page's own URL scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::shell {

struct AssetEntry {
  const char* path;  // absolute, with the leading "/"
  const unsigned char* data;
  std::size_t size;          // compressed
  std::size_t decoded_size;  // for the decoder's buffer
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The entry whose path is exactly `path`, or nullptr.
  const AssetEntry* find(std::string_view path) const;
  // Decodes the entry's stream; nothing when it is damaged.
  static std::optional<std::string> decode(const AssetEntry& entry);
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;  // sorted by path
};

// The table built into this executable.
AssetTable embedded_assets();

struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The content type told by the file name's extension.
std::string content_type_for(std::string_view path);

// The path part of a URL ("scheme://host/path?query#fragment" → "/path"),
// still percent-encoded.
std::string_view url_path(std::string_view uri);

// Answers a request for `raw_path` (the URL's path, still percent-encoded):
// trailing "/" removed, percent-decoded (invalid UTF-8 → U+FFFD), the empty
// path read as "index.html", then the path itself, the path + ".html", the
// path + "/index.html" and last "/index.html" are looked up. Status 500 with
// a plain-text body when none is found or the entry cannot be decoded.
SchemeAnswer answer_asset_request(const AssetTable& table, std::string_view raw_path);

}  // namespace quorvel::shell
