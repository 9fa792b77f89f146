#include "shell/scope.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text_util.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "shell/assets.hpp"

namespace fs = std::filesystem;

namespace quorvel::shell {

namespace {

bool lexically_clean(const fs::path& p) {
  for (const auto& part : p) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

bool inside_any(const fs::path& p, const std::vector<fs::path>& roots) {
  for (const auto& r : roots)
    if (platform::inside_by_components(p, r)) return true;
  return false;
}

// The page shows images only (thumbnails, previews, edited thumbnails,
// masks); the records beside them in the data folder (album files,
// presets.json, session.json) are never served. Vector images are left out:
// the app writes none and they may carry script.
bool names_an_image(std::string_view path) {
  const std::string type = content_type_for(path);
  return type.starts_with("image/") && type != "image/svg+xml";
}

}  // namespace

FileScope::FileScope(std::vector<fs::path> roots) {
  for (auto& r : roots) {
    if (r.empty() || !r.is_absolute()) continue;
    char buf[PATH_MAX];
    if (::realpath(r.c_str(), buf)) resolved_.emplace_back(buf);
    given_.push_back(r.lexically_normal());
  }
}

Result<int> FileScope::open(std::string_view path) const {
  if (text::has_nul(path)) return Failure("caminho inválido");
  fs::path p{std::string(path)};
  if (!p.is_absolute() || !lexically_clean(p)) return Failure("caminho inválido");
  p = p.lexically_normal();
  if (!inside_any(p, given_) && !inside_any(p, resolved_)) return Failure("caminho fora do escopo");

  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failure(platform::os_error_text(errno));
  // What was opened, with every link resolved: checked after opening so that
  // a link swapped in between cannot lead elsewhere.
  auto real = platform::path_of_descriptor(fd);
  if (!real) {
    ::close(fd);
    return real.take_failure();
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Failure(platform::os_error_text(err));
  }
  if (!inside_any(*real, resolved_)) {
    ::close(fd);
    return Failure("caminho fora do escopo");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failure(platform::os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // Both the name asked for and the name of the file it leads to.
  if (!names_an_image(path) || !names_an_image(real->native())) {
    ::close(fd);
    return Failure("arquivo não é uma imagem");
  }
  // Reads of the caller block as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace quorvel::shell
