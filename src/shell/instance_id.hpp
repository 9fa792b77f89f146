// Which running window a start of the app belongs to: one per data folder,
// so that runs with folders of their own (tests, a second user profile) are
// apart while two starts on the same albums share one window.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::shell {

// The application id on the session bus of the window that serves
// `data_dir`: the identifier followed by ".d" and 16 hexadecimal digits of
// the SHA-256 of the folder's resolved path (links and ".." resolved as far
// as the folder exists, so every spelling of one folder gives one id).
std::string instance_application_id(const std::filesystem::path& data_dir);

}  // namespace quorvel::shell
