// The pieces of a folder scan: accepted extensions, the photo records of the
// walked files with RAW and JPEG pairing, and the merge with the stored
// photos of the album.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "records/records.hpp"

namespace quorvel::store {

// True for the 17 camera RAW extensions, lower-case, without the dot.
bool is_raw_extension(std::string_view ext);
// True for the RAW extensions and jpg, jpeg, png, tif, tiff, webp.
bool is_accepted_extension(std::string_view ext);

// The lower-cased text after the last "." of a file name; empty when the name
// has no "." but a leading one, or when that text is not valid UTF-8.
std::string extension_of(std::string_view name);

// The path with the root removed from its front ("" for the root itself; the
// whole path when the root is not its prefix), as text.
std::string relative_text(std::string_view root, std::string_view path);

// Photo records of the walked files, in the photo order: files with accepted
// extensions only; each RAW takes the last JPEG of the same folder whose stem
// equals its own but for case, and that JPEG is no photo of its own; of two
// files whose paths read as the same text, the first is kept. A file that is
// gone by the time its status is read is passed over; any other status that
// cannot be read fails with its OS error.
Result<std::vector<Photo>> build_photos(const std::string& root,
                                        const std::vector<std::string>& files);

// The photo list of a rescan: every fresh photo keeps the stored user and
// edit of its id; an unchanged file (same size, mtime and pair) also keeps
// its analysis, faces and error, and each cached file path whose file still
// exists. Stored photos under `kept_folders` (relative texts of folders that
// could not be listed) stay as stored. The result is in the photo order.
std::vector<Photo> merge_photos(std::vector<Photo> fresh, std::vector<Photo> stored,
                                const std::vector<std::string>& kept_folders);

}  // namespace quorvel::store
