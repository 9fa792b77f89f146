// Installed photo editors and the hand-over of files to them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "records/records.hpp"

namespace quorvel::editors {

// Where editors are installed and the program that hands files to one
// ("<launcher> -a <application> <paths...>"). Both are build settings; tests
// pass a temporary folder and a stub launcher.
struct EditorPlatform {
  std::filesystem::path applications;
  std::string launcher;
};

EditorPlatform default_platform();

// The editors found at most two levels below the applications folder, in
// the order of the editor table, at most one per editor. Never fails.
std::vector<EditorApp> find_editor_apps(const EditorPlatform& platform);

// Starts the launcher for the application with the paths, without waiting.
// "programa não encontrado" when the application does not exist; callers
// that take the path from outside pass only one that find_editor_apps
// reports.
Status open_with_app(const EditorPlatform& platform, const std::string& app_path,
                     const std::vector<std::string>& paths);

}  // namespace quorvel::editors
