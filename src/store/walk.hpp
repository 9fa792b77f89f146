// The recursive folder walk of a folder scan: symbolic links followed, link
// loops detected by the device and inode of the folders, hidden names below
// the root skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/failure.hpp"

namespace quorvel::store {

// Opens a folder for listing: a file descriptor, or -1 with errno set.
// The default is open(2) with O_RDONLY | O_DIRECTORY | O_CLOEXEC.
using OpenDirFn = std::function<int(const char* path)>;

struct WalkOutcome {
  // Regular files (after following links) in walk order: the root, then each
  // folder's entries in listing order, a folder's contents right after it.
  // Each path is the root followed by the names walked, links unresolved.
  std::vector<std::string> files;
  // Folders below the root that exist but could not be listed, as walked.
  std::vector<std::string> unlisted;
};

// Walks the tree under `root` (an existing canonical path, as bytes). A root
// that is a folder that cannot be listed fails with the OS error. Below the
// root, a folder that cannot be listed is noted in `unlisted`; broken links,
// link loops and names beginning with "." are passed over. A folder is a loop
// when it is one of the folders being walked or one of the root's ancestors.
Result<WalkOutcome> walk_tree(const std::string& root, const OpenDirFn& open_dir = {});

}  // namespace quorvel::store
