// The album store: one JSON file per album in "albums" of the data folder,
// the preset file "presets.json", and one cache folder per album. Callers
// serialise read-modify-write sequences with the album lock. The store keeps
// one album in memory, the one it last read or wrote, for as long as its file
// is that very version (see load).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "records/records.hpp"
#include "store/ids.hpp"
#include "store/sort.hpp"
#include "store/walk.hpp"

namespace quorvel::platform {
class RegularFile;
}

namespace quorvel::store {

// The message of a load of a missing or unreadable album, and of any use of
// an id that lacks the album id form.
inline constexpr const char* kAlbumNotFound = "álbum não encontrado";
// The message of a folder scan whose path cannot be resolved or listed.
inline constexpr const char* kInvalidFolder = "pasta inválida";

// Milliseconds since the Unix epoch on the wall clock; 0 before the epoch.
std::int64_t now_millis();

class Store {
 public:
  // Creates "albums" in the data folder and the cache folder, each with its
  // missing parents (mode 0777 under the umask), and removes the temporary
  // files that saves cut short left there (never one still being written).
  static Result<Store> create(std::filesystem::path data_dir, std::filesystem::path cache_dir);

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& cache_dir() const { return cache_dir_; }
  // The folder of the album files.
  std::filesystem::path albums_dir() const { return data_dir_ / "albums"; }
  // "<stem>.json" in the albums folder.
  std::filesystem::path album_file_path(const std::string& stem) const;

  // Reads an album file. A missing or unreadable file (or an id that lacks
  // the album id form) fails with "álbum não encontrado" (cause: the OS
  // error); a text that is not an album fails with the JSON reader's error.
  // When the file is still the version this store last read or wrote (the
  // same file, device and inode, with the same size, modification and change
  // time; the store holds it open meanwhile, so its inode goes to no other
  // file), a copy of the album kept in memory is answered instead of parsing
  // the text again: it is what the text reads as. Any other writer's save is a rename
  // and changes the file, which is then read again.
  Result<Album> load(const std::string& id) const;
  // The album's text as Album::to_json_text writes the album that load
  // answers, with the same failures. The text is kept with the album in
  // memory (a save keeps the text it wrote), so while the file is that
  // version it is answered without writing the album again; the next save
  // copies from it the text of the photos that did not change.
  Result<std::string> load_text(const std::string& id) const;
  // Reads the album `id` ahead and keeps it with its text, as load_text does,
  // unless an album (any) is kept already; answers nothing, fails quietly.
  void read_ahead(const std::string& id) const;

  // Stamps updatedAt, photoCount and a missing cover into `album`, then
  // replaces its file atomically: a temporary file of its own
  // ("<id>.<unique>.tmp.json") written, flushed to disk and renamed over
  // "<id>.json". Then removes the album's temporary files that earlier saves
  // cut short left behind (never one still being written), and keeps the
  // album in memory for the next load, with the text written: the next save
  // copies from it the text of every photo that is the same to the bit as
  // the photo at its place in the album kept, and writes only the others.
  Status save(Album& album) const;
  // The same for a caller that has no further use for the album: the album
  // itself is kept in memory, not a copy of it.
  Status save(Album&& album) const;
  // save(album), and the text written in `written`: the album as
  // Album::to_json_text writes it after the stamps.
  Status save(Album& album, std::string& written) const;

  // The summaries of every album file, newest first. Leftover temporary files
  // of interrupted saves are not albums and are not listed.
  Result<std::vector<AlbumSummary>> list_album_summaries() const;
  Result<std::vector<AlbumSummary>> list() const { return list_album_summaries(); }

  // Deletes the album file, every leftover temporary file of its saves (but
  // one still being written) and the cache folder; never fails.
  void remove_album_files(const std::string& id) const;
  void remove(const std::string& id) const { remove_album_files(id); }

  // The album's cache folder, made when missing.
  Result<std::filesystem::path> cache_for(const std::string& id) const;

  // The stored presets; an unreadable or invalid file gives the empty list.
  std::vector<Preset> load_presets() const;
  // Replaces "presets.json" atomically (temporary file, flush, rename). A
  // file there that cannot be read as presets is first moved aside as
  // "presets.damaged-<UTC time>.json"; when that fails, nothing is written.
  Status store_presets(const std::vector<Preset>& presets) const;

  // Builds or refreshes the album of a folder (or of one image file): scan,
  // RAW and JPEG pairing, merge with the stored album, save. `open_dir`
  // replaces the call that opens folders for listing. When the album is
  // saved and `text` is given, the text written is put there (else it is
  // left empty).
  Result<Album> open_folder(const std::string& path) const {
    return open_folder(path, OpenDirFn{});
  }
  Result<Album> open_folder(const std::string& path, const OpenDirFn& open_dir,
                            std::string* text = nullptr) const;

 private:
  struct Kept;
  Store(std::filesystem::path data_dir, std::filesystem::path cache_dir);
  // save, keeping `album` itself when `give_up`, else a copy of it; the
  // text written goes to `written` when given.
  Status save_album(Album& album, bool give_up, std::string* written = nullptr) const;
  // load_text, answering a copy of the text kept when `answered`, else
  // nothing (the text is kept without a copy).
  Result<std::string> text_of(const std::string& id, bool answered) const;
  // load of the album `id` whose file is `file`, opened already.
  Result<Album> read_album(const std::string& id, platform::RegularFile file) const;

  std::filesystem::path data_dir_;
  std::filesystem::path cache_dir_;
  // The album last read or written, with its file; shared by the copies of
  // this store, which name the same folders.
  std::shared_ptr<Kept> kept_;
};

}  // namespace quorvel::store

namespace quorvel {
using store::Store;
}  // namespace quorvel
