/*
 * Hashes a cleaned-up folder path into a short, stable application id.
 */
#include "shell/instance_id.hpp"

#include <glib.h>

#include <system_error>

#include "base/app_handle.hpp"

namespace quorvel::shell {

std::string instance_application_id(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(data_dir, ec);
  // When links cannot be resolved, "." and ".." are still removed by text alone.
  if (ec) resolved = data_dir.lexically_normal();
  std::string text = resolved.string();
  // "/a/b/" and "/a/b" are one folder.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  // The "d" keeps the last element from starting with a digit, which well-known bus names forbid.
  std::string id = std::string(kAppIdentifier) + ".d" + std::string(digest, 16);
  g_free(digest);
  return id;
}

}  // namespace quorvel::shell
