// XMP packets carrying a photo's mark and develop settings, embedded into
// JPEG bytes or written as sidecar files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "records/records.hpp"

namespace quorvel::xmp {

inline constexpr std::string_view kForeignSidecar =
    "já existe um XMP de outro programa; mantido intacto";

// The packet text for one mark, with the develop attribute lines (from
// xmp_develop_attributes) inserted after the pick when given.
std::string build_xmp_packet(const ExportMark& mark,
                             const std::optional<std::string>& develop_attributes);

// Appends "\n   name=\"value\"" for each pair, in order.
void append_xmp_attributes(const std::vector<std::pair<std::string, std::string>>& pairs,
                           std::string& text);

// The Camera Raw settings of an edit as attribute lines.
std::string xmp_develop_attributes(const Edit& edit, bool raw, bool include_crop,
                                   std::uint32_t width, std::uint32_t height);

// The JPEG with its leading XMP segment replaced by the packet; the input
// unchanged when it is not a JPEG or the packet does not fit one segment.
std::vector<std::uint8_t> embed_xmp_in_jpeg(std::span<const std::uint8_t> jpeg,
                                            std::string_view packet);

// True when embed_xmp_in_jpeg would place the packet into these bytes.
bool can_embed_xmp(std::span<const std::uint8_t> jpeg, std::string_view packet);

// The file's path with its extension replaced by "xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& file);

// The failure of a sidecar that this export has already written for another
// photo (B.tif and B.png both have B.xmp).
inline constexpr std::string_view kSidecarOfAnotherPhoto =
    "outra foto desta exportação já gravou este XMP; mantido";

// The sidecars that one export has written, by file identity, so that no
// photo replaces another photo's. Safe to share between threads.
class WrittenSidecars {
 public:
  bool contains(dev_t device, ino_t inode) const;
  void add(dev_t device, ino_t inode);

 private:
  mutable std::mutex m_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

// Writes the packet beside the file, unless something else is there: a
// sidecar of another program, a link or anything but a regular file (kept,
// and reported with kForeignSidecar), or one that `written` holds (kept, and
// reported with kSidecarOfAnotherPhoto). The existing file is opened without
// following links; the packet goes to a temporary file renamed over the
// sidecar, so a reader never sees half of it and a link is replaced, never
// followed. The sidecar written is added to `written`.
Status write_xmp_sidecar(const std::filesystem::path& file, std::string_view packet,
                         WrittenSidecars* written = nullptr);

}  // namespace quorvel::xmp
