// The recursive folder walk of a folder scan: symbolic links followed, each
// folder walked once (by its device and inode), hidden names below the root
// skipped, the kernel's pseudo file systems never entered.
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
  // folder's entries in listing order, a folder's contents right after it,
  // the folders reached through links last.
  // Each path is the root followed by the names walked, links unresolved.
  std::vector<std::string> files;
  // Folders below the root that exist but could not be listed or searched,
  // as walked.
  std::vector<std::string> unlisted;
};

// Walks the tree under `root` (an existing canonical path, as bytes). A root
// that is a folder that cannot be listed fails with the OS error. Below the
// root, a folder that cannot be listed, or can be listed but not searched, is
// noted in `unlisted`; broken links and names beginning with "." are passed
// over. Each folder is walked once: a folder already walked, or one of the
// root's ancestors, is not entered again (so link loops and webs of links end),
// and the folders that links lead to are walked after the whole tree, so a
// folder inside the tree keeps its own path. Folders of the kernel's pseudo
// file systems (proc, sysfs, devtmpfs, cgroup and the like) are not entered.
Result<WalkOutcome> walk_tree(const std::string& root, const OpenDirFn& open_dir = {});

}  // namespace quorvel::store
