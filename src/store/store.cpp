#include "store/store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "base/text_util.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/piece_read.hpp"
#include "runtime/parallel.hpp"
#include "runtime/serial_queue.hpp"
#include "store/scan.hpp"

namespace quorvel::store {

namespace {

using platform::os_failure;

// Text after the last "." of a file name ("" when none but a leading one).
std::string_view name_extension(std::string_view name) {
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string last_component_text(const std::string& canonical) {
  std::string_view p = canonical;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (last.empty()) return text::utf8_lossy(canonical);
  return text::utf8_lossy(last);
}

// Album files are read and written whole by every editing command; the text
// buffers keep their capacity per thread, so a large album does not pay for
// fresh memory on every call. A buffer grown past kKeptCapacity is released.
constexpr std::size_t kKeptCapacity = std::size_t{256} << 20;

struct TextBuffer {
  std::string& text;
  explicit TextBuffer(std::string& t) : text(t) { text.clear(); }
  ~TextBuffer() {
    if (text.capacity() > kKeptCapacity) std::string().swap(text);
  }
};

// An album file is read into memory that nothing has touched yet when the
// buffer grows (see platform/piece_read.hpp), not into a text that zeroes
// it first.
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
};

// The thread's buffer grown to hold `size` bytes for one read; let go of
// after a read past kKeptCapacity.
struct HeldReadBuffer {
  ReadBuffer& buffer;
  explicit HeldReadBuffer(ReadBuffer& b, std::size_t size) : buffer(b) {
    if (buffer.capacity >= size) return;
    buffer.data.reset();
    buffer.capacity = 0;
    buffer.data.reset(new char[size]);
    buffer.capacity = size;
  }
  ~HeldReadBuffer() {
    if (buffer.capacity <= kKeptCapacity) return;
    buffer.data.reset();
    buffer.capacity = 0;
  }
};

ReadBuffer& load_buffer() {
  thread_local ReadBuffer buffer;
  return buffer;
}

std::string& save_buffer() {
  thread_local std::string buffer;
  return buffer;
}

// Reads a whole file as UTF-8 text.
Status read_text(const std::filesystem::path& path, std::string& out) {
  if (Status s = platform::read_file(path, out); !s) return s;
  if (!text::is_valid_utf8(out)) return Failure("stream did not contain valid UTF-8");
  return ok_status();
}

constexpr platform::WriteOptions kUserFile{platform::Durability::flushed};

// "<album id>.<unique part>.tmp.json" (or the older "<album id>.tmp.json"):
// a temporary file of a save of that album, never a file of the user's.
bool is_album_temporary(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string stem(name.substr(0, dot));
  return is_album_id(stem) && platform::is_temporary_of(name, stem + ".json");
}

// The pieces of a large album's text are read and written on the worker pool.
void on_the_pool(std::size_t n, const std::function<void(std::size_t)>& job) {
  runtime::parallel_for_each_index(n, job);
}

// Whether `text` is UTF-8; a long text is checked in pieces on the pool,
// each begun right after an ASCII byte, where no character is cut.
bool is_utf8(std::string_view text) {
  constexpr std::size_t kPiecesFrom = std::size_t{4} << 20;
  constexpr std::size_t kPieces = 8;
  if (text.size() < kPiecesFrom) return text::is_valid_utf8(text);
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < kPieces; ++k) {
    std::size_t at = std::max(cuts.back(), k * (text.size() / kPieces));
    while (at < text.size() && static_cast<unsigned char>(text[at - 1]) >= 0x80) ++at;
    cuts.push_back(at);
  }
  cuts.push_back(text.size());
  std::vector<char> valid(kPieces, 0);
  on_the_pool(kPieces, [&](std::size_t k) {
    valid[k] = text::is_valid_utf8(text.substr(cuts[k], cuts[k + 1] - cuts[k]));
  });
  return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

// The album in `file`, read and checked.
Result<Album> parse_album(const platform::RegularFile& file) {
  const auto size = static_cast<std::size_t>(file.size());
  HeldReadBuffer held(load_buffer(), size);
  const platform::PieceRead read =
      platform::read_in_pieces(file.fd(), held.buffer.data.get(), size, on_the_pool);
  if (read.error) return platform::os_failure(read.error).wrapped(kAlbumNotFound);
  const std::string_view text(held.buffer.data.get(), read.count);
  if (!is_utf8(text)) return Failure("stream did not contain valid UTF-8").wrapped(kAlbumNotFound);
  // A large album's photos are read in pieces on the worker pool.
  return Album::from_json_text(text, on_the_pool);
}

}  // namespace

// The album that this store last read or wrote, with its file held open: the
// file's inode cannot pass to another file while it is held, so the same
// device and inode with the same size and times are the very version read
// or written. After a write, also the text written, with where each photo's
// text lies in it: the next save writes again only the photos that changed.
struct Store::Kept {
  std::mutex m;
  std::string id;
  std::optional<platform::RegularFile> file;
  Album album;
  // The text that `album`'s photos were written in; empty (and no spans)
  // when the album was read.
  std::string text;
  std::vector<TextSpan> spans;
  // What a new album kept let go of.
  struct Retired {
    std::optional<platform::RegularFile> file;
    Album album;
  };
  std::unique_ptr<runtime::SerialQueue> disposer;

  // Whether `wanted`'s file is still the version kept (with `m` held).
  bool holds(const std::string& wanted, const platform::FileIdentity& now) const {
    return file && id == wanted && file->identity() == now;
  }
  // A copy of the kept album, when `id`'s file is still the version kept.
  std::optional<Album> find(const std::string& wanted, const platform::FileIdentity& now) {
    std::lock_guard<std::mutex> held(m);
    if (!holds(wanted, now)) return std::nullopt;
    return album;
  }
  // A copy of the text kept, when `id`'s file is still the version kept
  // and its album's text is known.
  std::optional<std::string> find_text(const std::string& wanted,
                                       const platform::FileIdentity& now) {
    std::lock_guard<std::mutex> held(m);
    if (!holds(wanted, now) || text.empty()) return std::nullopt;
    return text;
  }
  // Keeps `written`, the kept album's text with where each photo's text
  // lies in it, when `id`'s file is still the version kept without a text.
  void keep_text(const std::string& wanted, const platform::FileIdentity& now,
                 const std::string& written, std::vector<TextSpan>& written_spans) {
    std::lock_guard<std::mutex> held(m);
    if (!holds(wanted, now) || !text.empty()) return;
    text = written;
    spans.swap(written_spans);
  }
  // Writes `a` into `out` as Album::to_json_text does, taking the texts of
  // the photos that did not change from the text kept.
  void write(const Album& a, std::string& out, std::vector<TextSpan>& out_spans,
             std::vector<std::size_t>& written) {
    std::lock_guard<std::mutex> held(m);
    a.to_json_text(out, out_spans, written, WrittenAlbum{text, &album.photos, &spans},
                   on_the_pool);
  }
  // Keeps the album read from `kept_file`.
  void keep(const std::string& kept_id, platform::RegularFile kept_file, Album kept_album) {
    std::vector<TextSpan> no_spans;
    std::string no_text;
    keep(kept_id, std::move(kept_file), std::move(kept_album), no_text, no_spans);
  }
  // Keeps the album written as `written` (swapped with the text kept before)
  // into `kept_file`.
  void keep(const std::string& kept_id, platform::RegularFile kept_file, Album kept_album,
            std::string& written, std::vector<TextSpan>& written_spans) {
    auto old = std::make_shared<Retired>();
    {
      std::lock_guard<std::mutex> held(m);
      id = kept_id;
      std::swap(old->file, file);
      file = std::move(kept_file);
      std::swap(old->album, album);
      album = std::move(kept_album);
      text.swap(written);
      spans.swap(written_spans);
      if (!disposer) disposer = std::make_unique<runtime::SerialQueue>();
    }
    // Closing the file let go after a save replaced it is what frees its
    // blocks, which takes the file system a while for a large album: that,
    // and freeing the album let go, is left to a thread of its own.
    disposer->post([old = std::move(old)]() mutable { old.reset(); });
  }
  void forget(const std::string& forgotten) {
    Album dropped;
    std::string dropped_text;
    {
      std::lock_guard<std::mutex> held(m);
      if (id != forgotten) return;
      id.clear();
      file.reset();
      std::swap(dropped, album);
      text.swap(dropped_text);
      spans.clear();
    }
  }
};

Store::Store(std::filesystem::path data_dir, std::filesystem::path cache_dir)
    : data_dir_(std::move(data_dir)),
      cache_dir_(std::move(cache_dir)),
      kept_(std::make_shared<Kept>()) {}

std::int64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

Result<Store> Store::create(std::filesystem::path data_dir, std::filesystem::path cache_dir) {
  if (Status s = platform::make_folders(data_dir / "albums"); !s) return s.take_failure();
  if (Status s = platform::make_folders(cache_dir); !s) return s.take_failure();
  platform::remove_abandoned_temporaries(data_dir / "albums", is_album_temporary);
  return Store(std::move(data_dir), std::move(cache_dir));
}

std::filesystem::path Store::album_file_path(const std::string& stem) const {
  return data_dir_ / "albums" / (stem + ".json");
}

Result<Album> Store::load(const std::string& id) const {
  if (!is_album_id(id)) return Failure(kAlbumNotFound);
  auto file = platform::open_regular_file(album_file_path(id));
  if (!file) return file.failure().wrapped(kAlbumNotFound);
  return read_album(id, std::move(file).value());
}

Result<std::string> Store::load_text(const std::string& id) const {
  return text_of(id, true);
}

void Store::read_ahead(const std::string& id) const {
  {
    std::lock_guard<std::mutex> held(kept_->m);
    if (kept_->file) return;
  }
  (void)text_of(id, false);
}

Result<std::string> Store::text_of(const std::string& id, bool answered) const {
  if (!is_album_id(id)) return Failure(kAlbumNotFound);
  auto file = platform::open_regular_file(album_file_path(id));
  if (!file) return file.failure().wrapped(kAlbumNotFound);
  const platform::FileIdentity identity = file->identity();
  if (std::optional<std::string> kept = kept_->find_text(id, identity)) return std::move(*kept);
  std::string text;
  std::vector<TextSpan> spans;
  std::vector<std::size_t> written;
  // A save copies the text of an unchanged photo, and keeps the photo as
  // what that text reads back as: true of an album read from a text only
  // when it holds no value the text cannot (a float out of range, say).
  if (std::optional<Album> kept = kept_->find(id, identity)) {
    kept->to_json_text(text, spans, written, WrittenAlbum{}, on_the_pool);
    if (kept->is_storable()) kept_->keep_text(id, identity, text, spans);
    return text;
  }
  // Read here, the album is kept as it is, with its text, without a copy.
  Result<Album> album = parse_album(*file);
  if (!album) return album.take_failure();
  album->to_json_text(text, spans, written, WrittenAlbum{}, on_the_pool);
  if (!album->is_storable()) {
    kept_->keep(id, std::move(file).value(), std::move(album).value());
    return text;
  }
  // The text is kept, and a copy of it answered when someone asked.
  std::string kept_text;
  if (answered)
    kept_text = text;
  else
    kept_text.swap(text);
  kept_->keep(id, std::move(file).value(), std::move(album).value(), kept_text, spans);
  return text;
}

Result<Album> Store::read_album(const std::string& id, platform::RegularFile file) const {
  if (std::optional<Album> kept = kept_->find(id, file.identity())) return std::move(*kept);
  Result<Album> album = parse_album(file);
  if (album) kept_->keep(id, std::move(file), *album);
  return album;
}

Status Store::save(Album& album) const { return save_album(album, false); }

Status Store::save(Album&& album) const { return save_album(album, true); }

Status Store::save(Album& album, std::string& written) const {
  written.clear();
  return save_album(album, false, &written);
}

Status Store::save_album(Album& album, bool give_up, std::string* written_text) const {
  AlbumSummary& s = album.summary;
  if (!is_album_id(s.id)) return Failure(kAlbumNotFound);
  s.updatedAt = now_millis();
  s.photoCount = album.photos.size();
  if (!s.cover) {
    for (const Photo& p : album.photos) {
      if (p.thumb) {
        s.cover = *p.thumb;
        break;
      }
    }
  }
  const std::filesystem::path path = album_file_path(s.id);
  platform::FileIdentity written;
  TextBuffer held(save_buffer());
  std::vector<TextSpan> spans;
  std::vector<std::size_t> written_photos;
  kept_->write(album, held.text, spans, written_photos);
  platform::WriteOptions options = kUserFile;
  options.written = &written;
  if (Status w = platform::write_file_atomic(path, held.text, options); !w) return w;
  if (written_text) *written_text = held.text;
  platform::remove_temporaries(path);
  // Kept only when the file is still the one just written: another writer
  // may have replaced it already.
  auto file = platform::open_regular_file(path);
  if (file && file->identity() == written) {
    const std::string id = s.id;
    Album kept = give_up ? Album(std::move(album)) : Album(album);
    // The photos whose text was copied are the same as those kept, which
    // are what their text reads as.
    kept.make_storable(written_photos);
    kept_->keep(id, std::move(file).value(), std::move(kept), held.text, spans);
  } else {
    kept_->forget(s.id);
  }
  return ok_status();
}

Result<std::vector<AlbumSummary>> Store::list_album_summaries() const {
  const std::filesystem::path dir = albums_dir();
  if (text::has_nul(dir.native())) return Failure(text::kNulInPath);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return os_failure(errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return os_failure(errno);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name_extension(name) != "json") continue;
    // "<id>.tmp.json" is the temporary file of a save that was interrupted
    // before its rename: the album it holds is not (yet) the album.
    if (name.ends_with(".tmp.json")) continue;
    names.emplace_back(name);
  }
  d.reset();
  std::vector<AlbumSummary> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    std::string text;
    if (!read_text(dir / name, text)) continue;
    auto summary = AlbumSummary::from_json_text(text);
    if (summary) out.push_back(std::move(summary).value());
  }
  sort_albums_newest_first(out);
  return out;
}

void Store::remove_album_files(const std::string& id) const {
  if (!is_album_id(id)) return;
  kept_->forget(id);
  ::unlink(album_file_path(id).c_str());
  platform::remove_temporaries(album_file_path(id));
  std::error_code ec;
  std::filesystem::remove_all(cache_dir_ / id, ec);
}

Result<std::filesystem::path> Store::cache_for(const std::string& id) const {
  if (!is_album_id(id)) return Failure(kAlbumNotFound);
  std::filesystem::path dir = cache_dir_ / id;
  if (Status s = platform::make_folders(dir); !s) return s.take_failure();
  return dir;
}

namespace {

// The stored presets, or the failure to read them (missing file included).
Result<std::vector<Preset>> read_presets(const std::filesystem::path& file) {
  std::string text;
  if (Status s = read_text(file, text); !s) return s.take_failure();
  return Preset::list_from_json_text(text);
}

// "presets.damaged-<UTC time>[-<n>].json" beside the preset file.
std::filesystem::path damaged_name(const std::filesystem::path& file, int attempt) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = std::string("presets.damaged-") + stamp;
  if (attempt > 0) name += "-" + std::to_string(attempt + 1);
  return file.parent_path() / (name + ".json");
}

// Moves a preset file that exists but cannot be read as presets out of the
// way under a name with the time, so that the next write does not destroy
// what the user may still recover from it.
Status set_aside_if_damaged(const std::filesystem::path& file) {
  auto presets = read_presets(file);
  if (presets || presets.failure().os_error == ENOENT) return ok_status();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path aside = damaged_name(file, attempt);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return ok_status();
    if (errno == ENOENT) return ok_status();  // gone meanwhile
    if (errno != EEXIST) return os_failure(errno);
  }
  return os_failure(EEXIST);
}

}  // namespace

std::vector<Preset> Store::load_presets() const {
  auto presets = read_presets(data_dir_ / "presets.json");
  if (!presets) return {};
  return std::move(presets).value();
}

Status Store::store_presets(const std::vector<Preset>& presets) const {
  const std::filesystem::path file = data_dir_ / "presets.json";
  if (Status s = set_aside_if_damaged(file); !s) return s;
  std::string text;
  Preset::list_to_json_text_pretty(presets, text);
  return platform::write_file_atomic(file, text, kUserFile);
}

Result<Album> Store::open_folder(const std::string& path, const OpenDirFn& open_dir,
                                 std::string* text) const {
  // C calls would read the path only up to the NUL.
  if (text::has_nul(path)) return Failure(kInvalidFolder, {text::kNulInPath});
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return os_failure(errno).wrapped(kInvalidFolder);
  const std::string canonical(resolved);
  ::free(resolved);

  const std::string root_text = text::utf8_lossy(canonical);
  const std::string id = fnv1a64_hex(root_text);

  Result<Album> loaded = load(id);
  Album album;
  if (loaded) {
    album = std::move(loaded).value();
  } else if (loaded.failure().os_error == ENOENT) {
    album.summary.id = id;
    album.summary.name = last_component_text(canonical);
    album.summary.path = root_text;
    album.summary.createdAt = now_millis();
  } else {
    return loaded.take_failure();
  }

  // A root that cannot be listed would give an album without photos, and
  // the save would drop every stored mark and edit: refuse it instead.
  Result<WalkOutcome> walked = walk_tree(canonical, open_dir);
  if (!walked) return walked.failure().wrapped(kInvalidFolder);

  Result<std::vector<Photo>> fresh = build_photos(canonical, walked->files);
  if (!fresh) return fresh.take_failure();

  std::vector<std::string> kept_folders;
  kept_folders.reserve(walked->unlisted.size());
  for (const std::string& folder : walked->unlisted)
    kept_folders.push_back(relative_text(canonical, folder));

  // A scan that finds no photo at all (an empty mount point of a card, a
  // share that is not mounted) would save the album without its photos and
  // lose every mark, edit and analysis: it is answered as stored. Photos
  // found, even none of them stored, are the folder's photos now.
  if (fresh->empty() && !album.photos.empty()) return album;

  album.photos = merge_photos(std::move(fresh).value(), std::move(album.photos), kept_folders);
  if (Status s = save_album(album, false, text); !s) return s.take_failure();
  return album;
}

}  // namespace quorvel::store
