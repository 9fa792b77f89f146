// The EXIF reader on arbitrary bytes, as a whole file and as a bare block:
// no crash, and every field's texts can be formed.
#include <cstdint>
#include <span>

#include "exif/exif.hpp"

namespace {

void touch(const std::optional<quorvel::exif::Exif>& ex) {
  if (!ex) return;
  for (const auto& [key, field] : ex->fields) {
    (void)quorvel::exif::field_text(*ex, key.second, key.first);
  }
  (void)quorvel::exif::orientation_value(*ex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  touch(quorvel::exif::read_bytes(bytes));
  touch(quorvel::exif::parse_tiff(bytes));
  return 0;
}
