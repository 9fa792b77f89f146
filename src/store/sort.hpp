// The sort orders of the catalogue. Every sort is stable: elements whose keys
// compare equal keep their input order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace quorvel::store {

// Full Unicode lower-case mapping of the whole text with the root locale,
// never the process locale ("IMG" is "img" under any locale; a final capital
// sigma becomes a final sigma). Ill-formed UTF-8 is read as U+FFFD.
std::string lowercase(std::string_view text);

// Byte order of two texts: the first differing byte decides, a prefix first.
// Negative, zero or positive as a < b, a == b, a > b.
int compare_bytes(std::string_view a, std::string_view b);

// Component order of two paths: a root first, then ".", "..", then names by
// their bytes; a path that begins another comes first.
int compare_path_components(std::string_view a, std::string_view b);

// Photos of one scan by lower-cased relPath, bytes ascending.
void sort_photos_by_rel_path(std::vector<Photo>& photos);

// Album list entries by updatedAt, largest first.
void sort_albums_newest_first(std::vector<AlbumSummary>& albums);

// Application bundle paths by their components, ascending.
void sort_editor_apps_by_path(std::vector<std::filesystem::path>& paths);
void sort_editor_apps_by_path(std::vector<std::string>& paths);

// Ascending by floating-point less-than; NaN values go last, in input order.
void sort_f32_ascending(std::vector<float>& values);

// Descending by floating-point greater-than; NaN values go last, in input
// order.
void sort_f64_descending(std::vector<double>& values);

// Texts ascending by their bytes.
void sort_strings(std::vector<std::string>& texts);

}  // namespace quorvel::store
