/*
 * Connects the application's image and account interfaces to the modules that do the work. The
 * image engine keeps no state and forwards its calls to analysis, develop, codec, export and
 * editor code. Export also gets the single-photo renderer as a callback, so the export module
 * decides when a photo is rendered, while loading, developing and encoding stay here.
 */
#include "engine/services.hpp"

#include "analysis/analyze.hpp"
#include "auth/account_access.hpp"
#include "develop/develop.hpp"
#include "export/editors.hpp"
#include "export/export.hpp"
#include "image/codec.hpp"
#include "image/photo.hpp"

namespace quorvel::engine {

Result<std::vector<std::uint8_t>> render_export_file(const Photo& photo, const Edit& edit,
                                                     std::optional<std::uint32_t> long_edge,
                                                     bool tiff, int quality) {
  // A photo that cannot be loaded ends here with the loader's own failure, before any rendering.
  auto source = image::load_photo(photo);
  if (!source) return source.failure();
  std::optional<develop::MaskImage> mask = develop::load_mask_image(photo);
  // Without a long edge the cap is off and the 0 is only a filler; with 2048 the cap is on and the
  // long edge is at most 2048.
  image::Image out =
      develop::render_edit(*source, edit, long_edge.has_value(), long_edge.value_or(0), mask);
  // `quality` matters for JPEG only.
  return tiff ? image::encode_tiff(out) : image::encode_jpeg(out, quality);
}

namespace {

class ImageEngineImpl final : public ImageEngine {
 public:
  Result<PhotoAnalysis> analyze(const Photo& photo,
                                const std::filesystem::path& cache_dir) override {
    return analysis::analyze(photo, cache_dir);
  }
  std::optional<std::string> edited_thumb(const Photo& photo,
                                          const std::filesystem::path& cache_dir) override {
    return develop::edited_thumb(photo, cache_dir);
  }
  std::optional<Edit> auto_edit(const Photo& photo) override {
    return develop::auto_edit_one(photo);
  }
  Status check_png(std::span<const std::uint8_t> bytes) override {
    // The check is a full decode whose pixels are dropped, so it costs as much as loading the
    // image.
    auto decoded = image::decode_png(bytes);
    if (!decoded) return decoded.take_failure();
    return ok_status();
  }
  ExportSummary export_photos(const AppHandle& app, const Album& album,
                              const ExportOptions& options, const std::string& album_id) override {
    return exporting::export_photos(app, album, options, album_id, render_export_file);
  }
  std::vector<EditorApp> find_editor_apps() override {
    return editors::find_editor_apps(editors::default_platform());
  }
  Status open_with_app(const std::string& app_path,
                       const std::vector<std::string>& paths) override {
    return editors::open_with_app(editors::default_platform(), app_path, paths);
  }
};

}  // namespace

// Both members are set here; each call builds a new engine and new account access.
Services make_services() {
  Services s;
  s.image = std::make_shared<ImageEngineImpl>();
  s.account = auth::make_account_access();
  return s;
}

}  // namespace quorvel::engine
