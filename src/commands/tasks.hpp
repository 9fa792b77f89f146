// The bodies of the asynchronous album commands, run on the blocking pool,
// and the encoders of the answers and event payloads. Each body answers the
// command's JSON text or a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_handle.hpp"
#include "base/failure.hpp"
#include "commands/app_state.hpp"
#include "commands/ports.hpp"
#include "records/records.hpp"
#include "store/walk.hpp"

namespace quorvel::commands {

using StateRef = std::shared_ptr<AppState>;

// Cache files are named by photo ids; only ids of the 16-hex form are ever
// put into a file name.
inline constexpr const char kBadPhotoId[] = "id de foto inválido";

// The error of a photo whose analysis stopped abnormally (threw).
inline constexpr const char kAnalysisFault[] = "falha inesperada na análise";

Result<std::string> open_folder_task(StateRef state, std::string path,
                                     const store::OpenDirFn& open_dir);
Result<std::string> update_photos_task(StateRef state, ImageEngine& image, std::string id,
                                       std::vector<PhotoPatch> patches);
Result<std::string> save_mask_task(StateRef state, ImageEngine& image, std::string id,
                                   std::string photo_id, std::vector<std::uint8_t> png);
Result<std::string> analyze_album_task(const AppHandle& app, StateRef state, ImageEngine& image,
                                       std::string id, bool force);
Result<std::string> auto_edit_task(StateRef state, ImageEngine& image, std::string id,
                                   std::vector<std::string> photo_ids);
Result<std::string> export_album_task(const AppHandle& app, StateRef state, ImageEngine& image,
                                      std::string id, ExportOptions options);

// --- encoders (compact JSON text)
std::string encode_album_result(const Album& album);
std::string encode_optional_text(const std::optional<std::string>& text);

std::string encode_export_summary(const ExportSummary& s);
std::string encode_edited_thumb_map(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& entries);
std::string encode_auto_edit_map(const std::vector<std::pair<std::string, Edit>>& entries);

// old + add, stopping at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t old, std::uint64_t add) {
  std::uint64_t sum = old + add;
  return sum < old ? UINT64_MAX : sum;
}

}  // namespace quorvel::commands
