/*
 * Carries out the album commands that may take long, each answering JSON text or a failure. Photo
 * patches and masks load, change and save the album under one hold of the album lock. Analysis
 * instead works on a snapshot with the lock free, then merges its results into a second load,
 * while auto edit and export only read a snapshot. Where photos are handled in parallel here, each
 * index stores its result in its own slot. Edited thumbnails are made by render_edited_thumb and
 * recorded by replace_edited_thumb, which also deletes the file they supersede.
 */
#include "commands/tasks.hpp"

#include "platform/files.hpp"
#include "records/payloads.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/text_util.hpp"
#include "commands/cache_files.hpp"
#include "json/writer.hpp"
#include "runtime/parallel.hpp"
#include "store/ids.hpp"

namespace quorvel::commands {

namespace fs = std::filesystem;

namespace {

// Gives the form kept in the album and in the answer. The mask file itself is written through the
// original path, because the lossy text need not name the same file when the path is not valid
// UTF-8.
std::string path_text(const fs::path& p) {
  return text::utf8_lossy(p.string());
}

// True for "<photo id>_e<8 lower-case hexadecimal digits>.jpg", the name of
// one of that photo's own edited thumbnails.
bool is_edited_thumb_name(const std::string& name, const std::string& photo_id) {
  const std::string_view n(name);
  // The 14 is "_e" (2), the digits (8) and ".jpg" (4), so a 16-character id needs a name of 30.
  // This exact length is what makes the substr(2, 8) below cover the digits and nothing else.
  if (n.size() != photo_id.size() + 14 || !n.starts_with(photo_id)) return false;
  const std::string_view rest = n.substr(photo_id.size());
  if (!rest.starts_with("_e") || !rest.ends_with(".jpg")) return false;
  for (char c : rest.substr(2, 8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Deletes a former edited thumbnail of the photo, but only a file directly
// in the album's cache folder and named like one of that photo's edited
// thumbnails: the path comes from the album file, which may be damaged (and
// name another photo's mask). The folder is judged where it really is
// (links and ".." resolved), and the file is removed through that resolved
// folder.
void delete_old_edited_thumb(const fs::path& cache, const std::string& photo_id,
                             const std::string& old) {
  // System calls stop at a NUL, so such a path could be checked as one file and deleted as
  // another.
  if (text::has_nul(old) || text::has_nul(cache.native())) return;
  const fs::path file(old);
  const fs::path name = file.filename();
  if (!is_edited_thumb_name(name.native(), photo_id)) return;
  std::error_code ec;
  // canonical fails when the folder does not exist; nothing is deleted then.
  const fs::path folder = fs::canonical(file.parent_path(), ec);
  if (ec) return;
  // Both sides are resolved, so a cache folder reached through a link still compares equal.
  const fs::path real_cache = fs::canonical(cache, ec);
  if (ec || folder != real_cache) return;
  const fs::path target = folder / name;
  // symlink_status looks at the entry itself: a link is removed as a link and its target stays,
  // while a real directory of that name is left alone.
  if (fs::is_directory(fs::symlink_status(target, ec))) return;
  ::unlink(target.c_str());
}

// Replaces the photo's edited thumbnail by `fresh`, deleting the file it
// replaces.
void replace_edited_thumb(Photo& photo, const fs::path& cache,
                          const std::optional<std::string>& fresh) {
  // When the new path equals the old one, deleting it would remove the very file the record is
  // about to name. Without a fresh thumbnail the old file goes and the record is cleared.
  if (photo.editedThumb && (!fresh || *fresh != *photo.editedThumb))
    delete_old_edited_thumb(cache, photo.id, *photo.editedThumb);
  photo.editedThumb = fresh;
}

// No value means the photo has no edited thumbnail, and replace_edited_thumb then clears the
// recorded one. An id of the wrong form ends here, before the engine can build a file name from
// it.
std::optional<std::string> render_edited_thumb(ImageEngine& image, const Photo& photo,
                                               const fs::path& cache) {
  if (!store::is_album_id(photo.id)) return std::nullopt;
  return image.edited_thumb(photo, cache);
}

// An album loaded for a change of its photos, with its cache folder made
// sure of. The caller holds the album lock.
struct EditingAlbum {
  Album album;
  fs::path cache;
};

// The album is loaded first, so an id that cannot be loaded fails before a cache folder is
// requested for it.
Result<EditingAlbum> load_for_editing(AppState& state, const std::string& id) {
  auto album = state.store.load(id);
  if (!album) return album.take_failure();
  auto cache = state.store.cache_for(id);
  if (!cache) return cache.take_failure();
  return EditingAlbum{std::move(album).value(), std::move(cache).value()};
}

// Never negative, because analyze_album_task casts the result to an unsigned type, where a
// negative value would become huge. Parts of a millisecond are dropped: 1.9 ms gives 1.
std::int64_t elapsed_millis(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  if (d.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// ---------------------------------------------------------------- encoders

std::string encode_album_result(const Album& album) {
  std::string out;
  out.reserve(128);
  album.to_json_text(out);
  return out;
}

std::string encode_optional_text(const std::optional<std::string>& text) {
  // The bare word stands for an absent text; a present text is always quoted, even one that reads
  // null.
  if (!text) return "null";
  std::string out;
  json::write_string(*text, out);
  return out;
}

std::string encode_export_summary(const ExportSummary& s) {
  std::string out;
  out.reserve(128);
  s.to_json_text(out);
  return out;
}

namespace {

// {"<photo id>": <value>, ...} in the entries' order.
template <typename Value, typename WriteValue>
std::string encode_id_map(const std::vector<std::pair<std::string, Value>>& entries,
                          WriteValue write_value) {
  // Repeated ids are not looked for, and one would write the same key twice. update_photos_task
  // and auto_edit_task both build lists in which each id occurs once.
  std::string out;
  out.reserve(128);
  out += '{';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    json::write_string(entries[i].first, out);
    out += ':';
    write_value(entries[i].second, out);
  }
  out += '}';
  return out;
}

}  // namespace

std::string encode_edited_thumb_map(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
  return encode_id_map(entries, [](const std::optional<std::string>& path, std::string& out) {
    if (path)
      json::write_string(*path, out);
    else
      out += "null";
  });
}

std::string encode_auto_edit_map(const std::vector<std::pair<std::string, Edit>>& entries) {
  return encode_id_map(entries, [](const Edit& edit, std::string& out) { edit.to_json_text(out); });
}

// ------------------------------------------------------------------ bodies

Result<std::string> open_folder_task(StateRef state, std::string path,
                                     const store::OpenDirFn& open_dir) {
  // Held for the whole open, so no other holder of the lock changes the store while the folder is
  // read and the album perhaps saved.
  AlbumLock lock(state->lock);
  std::string saved;  // the album's text, when the open saved it
  auto album = state->store.open_folder(path, open_dir, &saved);
  lock.unlock();
  if (!album) return album.take_failure();
  // The text from the save is reused, which spares encoding the album a second time. Empty means
  // that nothing was saved, so the album is encoded now.
  if (!saved.empty()) return saved;
  return encode_album_result(*album);
}

Result<std::string> update_photos_task(StateRef state, ImageEngine& image, std::string id,
                                       std::vector<PhotoPatch> patches) {
  // Held through rendering and saving, so a change by another command cannot slip in between this
  // load and this save. Other users of the lock wait meanwhile.
  AlbumLock lock(state->lock);
  auto loaded = load_for_editing(*state, id);
  if (!loaded) return loaded.take_failure();
  Album& album = loaded->album;
  const fs::path& cache = loaded->cache;

  std::unordered_map<std::string, std::size_t> position;
  position.reserve(album.photos.size());
  // If ids repeat, the last photo wins: ids A, B, A map A to 2, and patches for A reach only that
  // photo.
  for (std::size_t i = 0; i < album.photos.size(); ++i) position[album.photos[i].id] = i;

  // Photos whose edit was set or removed, each once, in the order first named.
  std::vector<std::size_t> rerender;
  std::vector<bool> listed(album.photos.size(), false);
  for (auto& patch : patches) {
    auto it = position.find(patch.id);
    // A patch for a photo the album does not hold is skipped without a failure, and the answer has
    // no entry for it.
    if (it == position.end()) continue;
    Photo& photo = album.photos[it->second];
    if (patch.user) photo.user = std::move(*patch.user);
    if (patch.faces) photo.faces = std::move(patch.faces);
    bool edit_changed = false;
    // Clearing wins when one patch asks for both a removal and a new edit.
    if (patch.clearEdit) {
      photo.edit.reset();
      edit_changed = true;
    } else if (patch.edit) {
      photo.edit = std::move(patch.edit);
      edit_changed = true;
    }
    // Later patches of a photo still apply, but it is rendered once, after all of them, with its
    // final edit.
    if (edit_changed && !listed[it->second]) {
      listed[it->second] = true;
      rerender.push_back(it->second);
    }
  }

  // Sized beforehand so that each worker writes a separate element and needs no lock. The photos
  // are only read during the rendering; their records change in the plain loop that follows.
  std::vector<std::optional<std::string>> fresh(rerender.size());
  runtime::parallel_for_each_index(rerender.size(), [&](std::size_t k) {
    fresh[k] = render_edited_thumb(image, album.photos[rerender[k]], cache);
  });

  std::vector<std::pair<std::string, std::optional<std::string>>> answer;
  answer.reserve(rerender.size());
  for (std::size_t k = 0; k < rerender.size(); ++k) {
    Photo& photo = album.photos[rerender[k]];
    replace_edited_thumb(photo, cache, fresh[k]);
    answer.emplace_back(photo.id, photo.editedThumb);
  }

  // The answer holds its own copies of ids and paths, so moving the album away leaves it whole.
  auto saved = state->store.save(std::move(album));
  if (!saved) return saved.take_failure();
  lock.unlock();
  return encode_edited_thumb_map(answer);
}

Result<std::string> save_mask_task(StateRef state, ImageEngine& image, std::string id,
                                   std::string photo_id, std::vector<std::uint8_t> png) {
  // Decoded before the lock is taken: a large mask may wait for room among
  // the decodes in flight, and no call waits for that while holding the lock.
  Status decoded = image.check_png(png);
  AlbumLock lock(state->lock);
  auto loaded = load_for_editing(*state, id);
  if (!loaded) return loaded.take_failure();
  Album& album = loaded->album;
  const fs::path& cache = loaded->cache;

  Photo* photo = nullptr;
  for (auto& p : album.photos)
    if (p.id == photo_id) {
      photo = &p;
      break;
    }
  // An unknown photo is answered with null and not with a failure, even when the image could not
  // be decoded, because the decode result is looked at only further down.
  if (!photo) return std::string("null");
  if (!store::is_album_id(photo->id)) return Failure(kBadPhotoId);
  if (!decoded.ok()) return decoded.take_failure();

  // The name is fixed per photo, so a new mask replaces the former one. It does not match the
  // pattern of is_edited_thumb_name, so the thumbnail clean-up cannot delete it.
  fs::path mask = cache / (photo->id + "_m.png");
  // Written before the record changes: if this fails, the stored album is left as it was.
  auto written = platform::write_file_atomic(mask, png, {platform::Durability::cache});
  if (!written) return written.take_failure();
  photo->mask = path_text(mask);

  // Must come after photo->mask is set, so that the thumbnail is rendered from a record that names
  // the new mask.
  replace_edited_thumb(*photo, cache, render_edited_thumb(image, *photo, cache));

  // photo points into album.photos, so both values are copied out before the save below takes the
  // album away.
  json::Object answer;
  answer["editedThumb"] = photo->editedThumb ? json::Value(*photo->editedThumb) : json::Value();
  answer["mask"] = json::Value(*photo->mask);

  auto saved = state->store.save(std::move(album));
  if (!saved) return saved.take_failure();
  lock.unlock();
  std::string out;
  out.reserve(128);
  json::write(json::Value(std::move(answer)), out);
  return out;
}

Result<std::string> analyze_album_task(const AppHandle& app, StateRef state, ImageEngine& image,
                                       std::string id, bool force) {
  // Held for the load alone; the analysis may take long and other commands can change the album
  // meanwhile.
  AlbumLock lock(state->lock);
  auto first = state->store.load(id);
  lock.unlock();
  if (!first) return first.take_failure();
  const Album& before = *first;
  auto cache = state->store.cache_for(id);
  if (!cache) return cache.take_failure();

  // These point into the first album's photos, so that album must stay unchanged until the results
  // are keyed by id. Without force only photos lacking metrics or a thumbnail are taken: of 10
  // photos with 7 complete, total is 3.
  std::vector<const Photo*> selection;
  for (const auto& p : before.photos)
    if (force || !p.metrics || !p.thumb) selection.push_back(&p);
  const std::uint64_t total = selection.size();
  auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> done{0};
  // Sent before any work, so a listener learns the total at once, even when it is 0.
  app.send("analysis-progress", encode_progress(id, "images", 0, total));

  using One = std::variant<PhotoAnalysis, std::string>;
  // Index 0 of the variant is an analysis, index 1 an error text. Slots start empty, and each must
  // be filled before the merge, which reads them without a check.
  std::vector<std::optional<One>> results(selection.size());
  runtime::parallel_for_each_index(selection.size(), [&](std::size_t k) {
    const Photo& photo = *selection[k];
    std::optional<One> result;
    if (!store::is_album_id(photo.id)) {
      result.emplace(std::in_place_index<1>, kBadPhotoId);
    } else {
      // A photo whose analysis throws (memory that ran out, a broken
      // assumption) costs only its own result, never the whole run's.
      try {
        auto analysed = image.analyze(photo, *cache);
        if (analysed)
          result.emplace(std::in_place_index<0>, std::move(analysed).value());
        else
          result.emplace(std::in_place_index<1>, analysed.failure().chain_text());
      } catch (const std::exception& e) {
        result.emplace(std::in_place_index<1>, std::string(kAnalysisFault) + ": " + e.what());
      } catch (...) {
        result.emplace(std::in_place_index<1>, kAnalysisFault);
      }
    }
    // The increment gives each worker its own count, but the events are sent afterwards, so a
    // listener may get 5 before 4.
    std::uint64_t now_done = ++done;
    if (result->index() == 0) {
      // The result is applied to a copy, as the snapshot is shared and constant. The event shows
      // the photo before the album is saved; a failed photo sends no such event and appears only
      // in the final album.
      Photo copy = photo;
      apply(copy, std::get<0>(*result));
      json::Object payload;
      payload["albumId"] = json::Value(id);
      payload["photo"] = copy.to_json_value();
      std::string text;
      text.reserve(128);
      json::write(json::Value(std::move(payload)), text);
      app.send("photo-analyzed", std::move(text));
    }
    app.send("analysis-progress", encode_progress(id, "images", now_done, total));
    results[k] = std::move(result);
  });

  std::unordered_map<std::string, One> by_id;
  by_id.reserve(results.size());
  for (std::size_t k = 0; k < results.size(); ++k)
    by_id.insert_or_assign(selection[k]->id, std::move(*results[k]));

  lock.lock();
  // Loaded again so that edits saved by other commands during the analysis are kept. Photos gone
  // since then are ignored, and ones added since have no result and stay untouched.
  auto second = state->store.load(id);
  if (!second) return second.take_failure();
  Album& album = *second;
  for (auto& photo : album.photos) {
    auto it = by_id.find(photo.id);
    if (it == by_id.end()) continue;
    if (it->second.index() == 1) {
      // Only the error text is set here; metrics and thumbnail from an earlier run remain.
      photo.error = std::move(std::get<1>(it->second));
    } else {
      apply(photo, std::move(std::get<0>(it->second)));
      // Reached only after a successful analysis, so a photo that failed in a forced run keeps its
      // faces.
      if (force) photo.faces.reset();
    }
    // The result has been moved from, so it is taken out; a second photo with the same id then
    // finds no entry instead of an emptied one.
    by_id.erase(it);
  }
  // A run that had nothing to do keeps the earlier date and time, unless the album was never
  // marked as analysed. The time is replaced, not added to, and includes any wait for the lock.
  if (total > 0 || !album.summary.analyzedAt) {
    album.summary.analyzedAt = store::now_millis();
    album.summary.analysisMs = static_cast<std::uint64_t>(elapsed_millis(start));
  }
  album.summary.cover.reset();
  std::string text;
  auto saved = state->store.save(album, text);
  if (!saved) return saved.take_failure();
  lock.unlock();
  return text;
}

// Only proposes edits: the album is read and never saved, so the caller has to send back the ones
// it wants kept.
Result<std::string> auto_edit_task(StateRef state, ImageEngine& image, std::string id,
                                   std::vector<std::string> photo_ids) {
  AlbumLock lock(state->lock);
  auto loaded = state->store.load(id);
  lock.unlock();
  if (!loaded) return loaded.take_failure();
  const Album& album = *loaded;
  // A set makes repeated ids in the request harmless and the lookup per photo short.
  std::set<std::string> wanted(photo_ids.begin(), photo_ids.end());

  std::vector<std::optional<Edit>> edits(album.photos.size());
  runtime::parallel_for_each_index(album.photos.size(), [&](std::size_t i) {
    const Photo& photo = album.photos[i];
    if (wanted.count(photo.id)) edits[i] = image.auto_edit(photo);
  });

  // One entry per photo id; a later photo with the same id replaces it.
  std::vector<std::pair<std::string, Edit>> answer;
  std::unordered_map<std::string, std::size_t> slot;
  for (std::size_t i = 0; i < album.photos.size(); ++i) {
    if (!edits[i]) continue;
    // The slot is the entry's index in the answer. With ids A, B, A the slots are A 0 and B 1, and
    // the third photo overwrites entry 0, so A keeps its first place.
    auto [it, fresh] = slot.try_emplace(album.photos[i].id, answer.size());
    if (fresh)
      answer.emplace_back(album.photos[i].id, std::move(*edits[i]));
    else
      answer[it->second].second = std::move(*edits[i]);
  }
  return encode_auto_edit_map(answer);
}

Result<std::string> export_album_task(const AppHandle& app, StateRef state, ImageEngine& image,
                                      std::string id, ExportOptions options) {
  AlbumLock lock(state->lock);
  auto loaded = state->store.load(id);
  lock.unlock();
  if (!loaded) return loaded.take_failure();
  // Works on the snapshot with the lock free, so changes saved after the load do not reach this
  // export.
  return encode_export_summary(image.export_photos(app, *loaded, options, id));
}

}  // namespace quorvel::commands
