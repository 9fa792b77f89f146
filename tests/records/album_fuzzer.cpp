// Album files: any text read as an album and as its summary. An album that
// reads must write, read and write again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/records.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)AlbumSummary::from_json_text(text);
  (void)Preset::list_from_json_text(text);
  auto album = Album::from_json_text(text);
  if (!album) return 0;
  std::string once = album->to_json_text();
  auto back = Album::from_json_text(once);
  if (!back) std::abort();
  if (back->to_json_text() != once) std::abort();
  if (!AlbumSummary::from_json_text(once)) std::abort();
  for (const Photo& p : album->photos) (void)p.to_json_value();
  return 0;
}
