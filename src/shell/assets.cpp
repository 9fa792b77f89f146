/*
 * Requests for embedded files are answered from a table of Brotli-compressed entries. A raw path
 * is trimmed, percent-decoded and turned into a list of candidate names; the first one found in
 * the table is decompressed and returned with a type chosen from its extension. Failures come back
 * as plain-text answers with status 500, not as exceptions from this code.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "base/text_util.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

// Binary search, so the entries must be sorted by path in ascending byte order; the match is
// exact, including the leading slash.
const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), path,
      [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == entries_.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::decode(const AssetEntry& entry) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return std::nullopt;
  std::string out(entry.decoded_size, '\0');
  std::size_t avail_in = entry.size;
  const uint8_t* next_in = entry.data;
  std::size_t avail_out = out.size();
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(s);
  // The whole stream, and exactly the recorded size.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_out != 0 || avail_in != 0) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".webp", "image/webp"},
      {".gif", "image/gif"},        {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},     {".tif", "image/tiff"},
      {".tiff", "image/tiff"},      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},
      {".ttf", "font/ttf"},         {".txt", "text/plain"},
      {".map", "application/json"}, {".bin", "application/octet-stream"},
  };
  // Only the last path segment is searched, so the dot in "/v1.2/readme" is not taken for an
  // extension.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = text::ascii_lower(name.substr(dot));
    for (const auto& t : kTypes)
      if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

std::string_view url_path(std::string_view uri) {
  std::size_t scheme_end = uri.find("://");
  std::string_view rest = uri;
  if (scheme_end != std::string_view::npos) {
    rest = uri.substr(scheme_end + 3);
    std::size_t slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return rest;
}

SchemeAnswer answer_asset_request(const AssetTable& table, std::string_view raw_path) {
  std::string_view trimmed = raw_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(trimmed));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html". The last
  // makes an unknown path answer with the start page and status 200.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    const AssetEntry* entry = table.find(candidate);
    if (!entry) continue;
    auto bytes = AssetTable::decode(*entry);
    // A damaged entry ends the search here, so the start page does not hide the failure.
    if (!bytes) {
      return {500, "text/plain; charset=utf-8", "failed to decode the embedded asset " + candidate};
    }
    return {200, content_type_for(candidate), std::move(*bytes)};
  }
  return {500, "text/plain; charset=utf-8", "asset not found: " + path};
}

}  // namespace quorvel::shell
