// The image engine and the account access as the commands call them. The
// window and the headless driver hand the real ones to the dispatcher; tests
// hand stand-ins (for instance an engine that waits on cue).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "json/value.hpp"
#include "records/records.hpp"

namespace quorvel {

class ImageEngine {
 public:
  virtual ~ImageEngine() = default;

  // Reads and decodes the photo, writes "<id>_p.jpg" and "<id>_t.jpg" into
  // `cache_dir`, and measures it. Called from the data-parallel pool.
  virtual Result<PhotoAnalysis> analyze(const Photo& photo,
                                        const std::filesystem::path& cache_dir) = 0;

  // Renders the photo's edit onto its thumbnail into "<id>_e<8 hex>.jpg";
  // nothing when there is no edit, it is neutral, or any step fails.
  virtual std::optional<std::string> edited_thumb(const Photo& photo,
                                                  const std::filesystem::path& cache_dir) = 0;

  // Automatic develop settings from the photo's preview and faces; nothing
  // when the preview is missing or cannot be decoded.
  virtual std::optional<Edit> auto_edit(const Photo& photo) = 0;

  // Decodes the bytes as a PNG image (the format is not guessed); the
  // decoder's failure when they do not decode.
  virtual Status check_png(std::span<const std::uint8_t> bytes) = 0;

  // Renders or copies the photos; never fails as a whole.
  virtual ExportSummary export_photos(const AppHandle& app, const Album& album,
                                      const ExportOptions& options,
                                      const std::string& album_id) = 0;

  virtual std::vector<EditorApp> find_editor_apps() = 0;

  // Hands the paths to the editor at `app_path` without waiting for it.
  virtual Status open_with_app(const std::string& app_path,
                               const std::vector<std::string>& paths) = 0;
};

// Each call answers the command's JSON text, or a failure whose message is
// the rejection text.
class AccountAccess {
 public:
  virtual ~AccountAccess() = default;

  virtual Result<std::string> session_save(const AppHandle& app, const std::string& provider,
                                           const std::string& access_token,
                                           const std::optional<std::string>& refresh_token,
                                           const json::Value& profile) = 0;
  virtual Result<std::string> session_load(const AppHandle& app) = 0;
  virtual Result<std::string> session_clear(const AppHandle& app) = 0;

  // Sends the request; `done` is called once, from the network thread, with
  // the encoded ApiResponse or the rejection text. No thread waits for it.
  virtual void auth_api(const AppHandle& app, ApiCall call,
                        std::function<void(Result<std::string>)> done) = 0;
};

struct Services {
  std::shared_ptr<ImageEngine> image;
  std::shared_ptr<AccountAccess> account;
};

}  // namespace quorvel
