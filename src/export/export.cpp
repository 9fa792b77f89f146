/*
 * Exports chosen photos of an album, either rendered to JPEG or TIFF or as copies of their source
 * files, with XMP metadata where asked. export_photos prepares the destination, resolves the ids
 * and hands each photo found to render_one or copy_one. Both put files in the destination through
 * write_export_file, which fills a hidden temporary file and renames it once complete. Their
 * tallies are merged into one summary under a mutex, and a photo that fails adds an error line
 * while the others go on. Rendering runs in parallel; copying stays on the calling thread.
 */
#include "export/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/text_util.hpp"
#include "develop/render.hpp"
#include "export/xmp.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "records/payloads.hpp"
#include "store/sort.hpp"

namespace quorvel::exporting {

namespace fs = std::filesystem;

namespace {

void emit_export_progress(const AppHandle& app, const std::string& album_id, std::uint64_t done,
                          std::uint64_t total) {
  app.send("export-progress", encode_progress(album_id, "export", done, total));
}

// One path component: separators and NUL become "_".
std::string one_component(std::string s) {
  for (char& c : s)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return s;
}

// Judged by the name alone, not the contents. The extension comes with its dot, so fewer than two
// characters means there is none worth comparing: "IMG_1.JPG" gives ".JPG", then "jpg".
bool is_jpeg_source(const fs::path& source) {
  std::string name = source.filename().native();
  const auto [stem, ext] = platform::split_file_name(name);
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return false;
  const std::string lower = text::ascii_lower(std::string_view(ext).substr(1));
  return lower == "jpg" || lower == "jpeg";
}

// Copies at most `size` bytes from `in` to `out`: the size the source had
// when it was opened, so a file that grows meanwhile never fills the disk.
Status copy_bytes(int in, int out, std::uint64_t size) {
  std::uint64_t left = size;
  while (left > 0) {
    // Null offsets make the call use and advance both descriptors' own positions. Together with
    // `left`, that lets the loop below carry on exactly where this one stopped. One call asks for
    // at most 1 GiB and may copy less, so the count returned is what gets subtracted.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                        std::min<std::uint64_t>(left, 1u << 30), 0);
    if (n == 0) return ok_status();  // it shrank
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // These errors mean that this way of copying is not available here, so the plain loop takes
    // over; other errors end the copy.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return platform::os_failure(errno);
  }
  // A plain read and write loop where the file systems cannot copy.
  std::uint8_t buf[1 << 16];
  while (left > 0) {
    const ssize_t r = ::read(in, buf, std::min<std::uint64_t>(sizeof buf, left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return platform::os_failure(errno);
    if (r == 0) break;
    if (Status w = platform::write_all(out, std::span(buf, static_cast<std::size_t>(r))); !w.ok())
      return w;
    left -= static_cast<std::uint64_t>(r);
  }
  return ok_status();
}

// Copies the source's contents and permission bits (never setuid, setgid or
// sticky) into `out`. Only a regular file is copied: a named pipe or a
// device (a link swapped to /dev/zero) is refused at once instead of
// blocking or filling the disk.
Status copy_into(const fs::path& source, int out) {
  auto in = platform::open_regular_file(source);
  if (!in) return in.take_failure();
  if (Status copied = copy_bytes(in->fd(), out, in->size()); !copied.ok()) return copied;
  // fchmod sets the bits exactly, whatever the umask, and the mask drops the special ones: a
  // source with mode 04755 gives 0755.
  if (::fchmod(out, in->mode() & 0777) != 0) return platform::os_failure(errno);
  return ok_status();
}

// The temporary name of a file being exported: hidden, and not taken for a
// photo by the programs that watch the folder.
constexpr std::string_view kTemporaryStart = ".quorvel-";
constexpr std::string_view kTemporaryEnd = ".tmp";

// A new temporary file of the export in `folder`, removed with the object.
Result<platform::TemporaryFile> create_export_temporary(const fs::path& folder) {
  return platform::TemporaryFile::create(folder, [](std::string_view unique) {
    std::string temporary(kTemporaryStart);
    temporary += unique;
    temporary += kTemporaryEnd;
    return temporary;
  });
}

// Gives nothing when develop settings are not wanted or the edit changes nothing; the packet is
// then built from the mark alone. `raw` describes the file that will carry the settings, so a RAW
// photo and its paired JPEG need a call each.
std::optional<std::string> develop_form(const Photo& photo, const Edit& edit,
                                        const ExportOptions& options, bool raw) {
  if (!options.includeDevelop || develop::edit_is_neutral(edit)) return std::nullopt;
  return xmp::xmp_develop_attributes(edit, raw, options.includeCrop, photo.width, photo.height);
}

}  // namespace

// The default is chosen after trimming, so a prefix of blanks also becomes "foto". Separators are
// replaced last: " a/b " gives "a_b".
std::string sequence_prefix(const std::string& prefix) {
  std::string p(text::trim_white_space(prefix));
  if (p.empty()) p = "foto";
  return one_component(std::move(p));
}

// Shortens the stem so that stem and tail together fit the limit in bytes; the tail itself is
// never cut. The result is a view into `stem` and must not outlive it.
std::string_view fitting_stem(std::string_view stem, std::string_view tail) {
  if (stem.size() + tail.size() <= kLongestFileName) return stem;
  std::size_t keep = tail.size() >= kLongestFileName ? 0 : kLongestFileName - tail.size();
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep);
}

ExportName ExportName::of_file(std::string_view file_name) {
  const auto [stem, ext] = platform::split_file_name(file_name);
  return {std::string(stem), {}, std::string(ext)};
}

// The number and extension are put together first and only the stem gives way, so a long name
// can't lose its number and clash again. For "IMG.jpg", 1 gives the plain name and 2 gives "IMG
// (2).jpg"; a sequence name becomes "foto_001 (2).jpg".
std::string ExportName::with_number(std::uint64_t n) const {
  std::string tail = kept;
  if (n != 1) tail += " (" + std::to_string(n) + ")";
  tail += extension;
  return std::string(fitting_stem(stem, tail)) + tail;
}

// `index` counts from zero and is padded to at least three digits: 6 gives "_007", 1233 gives
// "_1234". The number goes in the kept part, so shortening cuts the prefix instead. `extension`
// comes without its dot.
ExportName sequence_name(const std::string& prefix, std::size_t index,
                         const std::string& extension) {
  std::string number = std::to_string(index + 1);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return {sequence_prefix(prefix), "_" + number, "." + extension};
}

bool is_export_temporary(std::string_view name) {
  if (!name.starts_with(kTemporaryStart) || !name.ends_with(kTemporaryEnd)) return false;
  // The subtraction cannot wrap: the start and end texts cannot overlap in a name that has both,
  // so it is at least as long as the two together. Checking the middle part as well keeps a user's
  // file that merely has the same start and end from being removed.
  const std::string_view unique =
      name.substr(kTemporaryStart.size(),
                  name.size() - kTemporaryStart.size() - kTemporaryEnd.size());
  return platform::is_unique_part(unique);
}

// `fill` writes to the temporary file, so the final name never shows a half-written export. If
// `fill` fails, the temporary file goes away with `file`. The temporary file lies in the target
// folder itself, which keeps the rename within one directory.
Result<fs::path> write_export_file(const fs::path& folder, const ExportName& name,
                                   const std::function<Status(int fd)>& fill) {
  const std::string file_name = name.with_number(1);
  // A "/" would lead out of the folder, and a name that starts with one would replace the folder
  // altogether when the paths are joined.
  if (file_name.empty() || file_name == "." || file_name == ".." || text::has_nul(file_name) ||
      file_name.find('/') != std::string::npos)
    return Failure("nome de arquivo inválido");
  auto file = create_export_temporary(folder);
  if (!file) return file.take_failure();
  if (Status s = fill(file->fd()); !s.ok()) return s.take_failure();
  return file->rename_to_free_name(
      [&](std::uint64_t n) { return folder / name.with_number(n); });
}

// Rendering finishes in memory before any file is created, so a failed render leaves nothing in
// the destination. The extension also picks the format: "tif" means TIFF, anything else JPEG.
Result<ExportTally> render_one(const Photo& photo, const Edit& edit,
                               const std::optional<ExportMark>& mark, const ExportOptions& options,
                               const fs::path& dest, std::size_t index,
                               const std::string& extension, const RenderFile& render) {
  const bool tiff = extension == "tif";
  // Values outside the range are pulled to its ends: 20 becomes 40.
  const int quality = std::clamp<int>(options.quality, 40, 100);
  auto bytes = render(photo, edit, options.longEdge, tiff, quality);
  if (!bytes) return bytes.failure();

  ExportName name;
  if (options.naming == "sequence") {
    name = sequence_name(options.prefix, index, extension);
  } else {
    // The photo's name may hold a path, so only its last component counts: "a/b.CR2" gives the
    // stem "b" and the file "b.jpg".
    std::string stem(platform::split_file_name(fs::path(photo.name).filename().native()).first);
    if (stem.empty() || stem == "." || stem == "..") stem = "foto";
    name = {one_component(stem), {}, "." + extension};
  }

  std::vector<std::uint8_t> out = std::move(*bytes);
  // The edit already went into the render, so the packet carries no develop settings; a program
  // that reads them would apply the edit a second time.
  if (!tiff && options.writeXmp && mark)
    out = xmp::embed_xmp_in_jpeg(out, xmp::build_xmp_packet(*mark, std::nullopt));

  auto target = write_export_file(dest, name, [&](int fd) { return platform::write_all(fd, out); });
  if (!target) return target.take_failure();

  ExportTally t;
  t.files.push_back(text::utf8_lossy(target->native()));
  t.rendered = 1;
  return t;
}

// Handles the photo's file and, if asked, its paired file. A copy that fails ends the photo with a
// failure, whereas XMP that cannot be written only adds an error line, since the copy itself is
// good to keep.
Result<ExportTally> copy_one(const Photo& photo, const Edit& edit,
                             const std::optional<ExportMark>& mark, const ExportOptions& options,
                             const fs::path& dest, xmp::WrittenSidecars& sidecars) {
  const std::optional<std::string> main_form = develop_form(photo, edit, options, photo.isRaw);
  const std::optional<std::string> jpeg_form =
      main_form ? develop_form(photo, edit, options, false) : std::nullopt;

  std::vector<fs::path> sources = {fs::path(photo.path)};
  if (options.includePairs && photo.pairPath) sources.emplace_back(*photo.pairPath);

  ExportTally t;
  for (const fs::path& source : sources) {
    const bool jpeg = is_jpeg_source(source);
    const std::optional<std::string>& form = jpeg ? jpeg_form : main_form;
    if (options.copyFiles) {
      const ExportName name = ExportName::of_file(source.filename().native());
      fs::path target;
      if (jpeg && options.writeXmp && mark) {
        auto bytes = platform::read_file(source);
        if (!bytes) return bytes.failure();
        std::string packet = xmp::build_xmp_packet(*mark, form);
        // The copy is written whatever the answer; it only decides whether the file counts as
        // having XMP or gets an error line.
        const bool embeds = xmp::can_embed_xmp(*bytes, packet);
        const std::vector<std::uint8_t> out = xmp::embed_xmp_in_jpeg(*bytes, packet);
        auto written =
            write_export_file(dest, name, [&](int fd) { return platform::write_all(fd, out); });
        if (!written) return written.take_failure();
        target = std::move(written).value();
        if (embeds)
          t.xmpWritten += 1;
        else
          t.errors.push_back("XMP " + text::utf8_lossy(target.native()) +
                             ": não foi possível incluir o XMP no JPEG");
      } else {
        auto written =
            write_export_file(dest, name, [&](int fd) { return copy_into(source, fd); });
        if (!written) return written.take_failure();
        target = std::move(written).value();
        // The sidecar has to wait for the copy: the target may have received a number to avoid a
        // clash, and the sidecar is written for that final path.
        if (options.writeXmp && mark) {
          Status s =
              xmp::write_xmp_sidecar(target, xmp::build_xmp_packet(*mark, form), &sidecars);
          if (!s.ok())
            t.errors.push_back("XMP " + text::utf8_lossy(target.native()) + ": " +
                               s.failure().message);
          else
            t.xmpWritten += 1;
        }
      }
      t.copied += 1;
      t.files.push_back(text::utf8_lossy(target.native()));
    }
    // This does not depend on copyFiles: with copying off, sidecars beside the originals can be
    // the sole output. JPEG sources are left out, so the original JPEG files get no sidecar here.
    if (!jpeg && options.writeXmp && options.xmpBesideOriginals && mark) {
      Status s = xmp::write_xmp_sidecar(source, xmp::build_xmp_packet(*mark, form), &sidecars);
      if (!s.ok())
        t.errors.push_back("XMP " + text::utf8_lossy(source.native()) + ": " + s.failure().message);
      else
        t.xmpWritten += 1;
    }
  }
  return t;
}

ExportSummary export_photos(const AppHandle& app, const Album& album, const ExportOptions& options,
                            const std::string& album_id, const RenderFile& render) {
  ExportSummary summary;
  summary.dest = options.dest;
  // Any other target, and "photoshop" with "raw", copies the sources instead. The destination is
  // checked only when files will go there, so an export that writes just sidecars beside the
  // originals needs none.
  const bool rendering =
      options.target == "jpeg" || (options.target == "photoshop" && options.renderFormat != "raw");
  const fs::path dest(options.dest);
  if (rendering || options.copyFiles) {
    std::error_code ec;
    bool bad = text::has_nul(options.dest) || options.dest.empty();
    if (!bad) {
      fs::create_directories(dest, ec);
      bad = ec || !fs::is_directory(dest, ec);
    }
    if (bad) {
      summary.errors.push_back("Não foi possível criar " + options.dest);
      return summary;
    }
    // Whether the folder takes a file at all, before any photo is rendered:
    // one temporary file, removed at once.
    if (auto probe = create_export_temporary(dest); !probe) {
      summary.errors.push_back("Não foi possível gravar em " + options.dest + ": " +
                               probe.failure().message);
      return summary;
    }
    // What an export that was cut short left half-written.
    platform::remove_abandoned_temporaries(dest, is_export_temporary);
  }

  // The keys are views into the album and the options, which must stay unchanged during the
  // export. With duplicate ids, emplace keeps the first photo, while the assignment below keeps
  // the last mark.
  std::map<std::string_view, const Photo*> photos;
  for (const Photo& p : album.photos) photos.emplace(p.id, &p);
  std::map<std::string_view, const ExportMark*> marks;
  for (const ExportMark& m : options.marks) marks[m.id] = &m;

  const std::uint64_t total = options.photoIds.size();
  emit_export_progress(app, album_id, 0, total);
  const std::string extension = options.renderFormat == "tiff" ? "tif" : "jpg";

  // The index is the position in the requested ids, not among the photos found. If the second of
  // three ids is unknown, a sequence gets 001 and 003, and the numbers don't depend on which
  // thread finishes first.
  struct Item {
    std::size_t index;
    const Photo* photo;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < options.photoIds.size(); ++i) {
    auto it = photos.find(options.photoIds[i]);
    if (it != photos.end()) items.push_back({i, it->second});
  }

  std::mutex merge;
  xmp::WrittenSidecars sidecars;
  std::atomic<std::uint64_t> done{0};
  // Runs on several threads at once when rendering. The two maps are only read by then, and the
  // summary is touched under the lock, which is taken after the slow work so that photos don't
  // wait for one another.
  auto export_one_photo = [&](const Item& item) {
    const Photo& photo = *item.photo;
    std::optional<ExportMark> mark;
    if (auto m = marks.find(photo.id); m != marks.end()) mark = *m->second;
    const Edit edit = photo.edit.value_or(Edit{});
    Result<ExportTally> r =
        rendering ? render_one(photo, edit, mark, options, dest, item.index, extension, render)
                  : copy_one(photo, edit, mark, options, dest, sidecars);
    {
      std::lock_guard<std::mutex> hold(merge);
      if (r.ok()) {
        summary.copied += r->copied;
        summary.rendered += r->rendered;
        summary.xmpWritten += r->xmpWritten;
        summary.files.insert(summary.files.end(), r->files.begin(), r->files.end());
        summary.errors.insert(summary.errors.end(), r->errors.begin(), r->errors.end());
      } else {
        summary.errors.push_back(photo.name + ": " + r.failure().message);
      }
    }
    // fetch_add returns the count before the addition, hence the + 1. Sending happens outside the
    // lock, so parallel photos may report their counts out of order.
    const std::uint64_t now = done.fetch_add(1) + 1;
    emit_export_progress(app, album_id, now, total);
  };

  if (rendering) {
    // The export's own pool of three threads; the row-parallel work of each
    // render stays inside it.
    tbb::task_arena arena(3);
    // A grain of 1 with the simple partitioner splits the range down to single photos, so a slow
    // one doesn't hold back others in its chunk. execute returns after the loop has ended, so the
    // captured references stay valid and the summary is complete below.
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, items.size(), 1),
          [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) export_one_photo(items[i]);
          },
          tbb::simple_partitioner());
    });
  } else {
    // One at a time: the copies share `sidecars`, which has no lock here.
    for (const Item& item : items) export_one_photo(item);
  }

  // Ids that matched no photo; items never outnumber the ids, so this cannot wrap. Parallel
  // renders add their files in finishing order, and the sort makes the list independent of it.
  // Errors keep the order in which they arose.
  summary.skipped = total - items.size();
  store::sort_strings(summary.files);
  return summary;
}

}  // namespace quorvel::exporting
