/*
 * Checks the parts of a rescan one by one: reading a name's extension, turning listed files into
 * photos with their pairs and file status, and merging those with the stored photos. The build
 * tests hand over the file list themselves, which fixes the walk order that the pairing depends
 * on. The merge tests set a fully analysed stored photo against a bare one of the same relative
 * path, so each difference in size, time or pair can be tested alone. Cached files are created on
 * disk, since the merge looks for them.
 */
#include "store/scan.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "store/ids.hpp"
#include "support/files.hpp"

namespace quorvel::store {
namespace {

using test_support::TempDir;

TEST(Extensions, LowerCasedTextAfterTheLastDot) {
  // The dot of ".jpg" starts a hidden name and gives no extension, while "..jpg" has a character
  // before its last dot and gives "jpg". An extension that is not valid UTF-8 reads as empty.
  const struct {
    const char* name;
    const char* ext;
    bool accepted;
    bool raw;
  } cases[] = {
      {"X.JPG", "jpg", true, false},    {"a.b.TIFF", "tiff", true, false},
      {"IMG.Cr3", "cr3", true, true},   {"a.3FR", "3fr", true, true},
      {".jpg", "", false, false},       {"noext", "", false, false},
      {"..jpg", "jpg", true, false},    {"a.", "", false, false},
      {"a.heic", "heic", false, false}, {"a.jpg.txt", "txt", false, false},
      {"a.j\xffg", "", false, false},
  };
  for (const auto& c : cases) {
    const std::string ext = extension_of(c.name);
    EXPECT_EQ(ext, c.ext) << c.name;
    EXPECT_EQ(is_accepted_extension(ext), c.accepted) << c.name;
    EXPECT_EQ(is_raw_extension(ext), c.raw) << c.name;
  }
  EXPECT_FALSE(is_raw_extension("CR2")) << "callers pass the lower-cased form";
}

// Builds the photos of files given in walk order and answers
// "relPath[->pair relPath]" per photo, in photo order.
std::vector<std::string> photos_of(const TempDir& t, const std::vector<std::string>& rels) {
  std::vector<std::string> files;
  // The files are created and listed in the order given, so the order in a test's table is the
  // walk order that build_photos sees.
  for (const auto& r : rels) files.push_back(t.file(r));
  auto photos = build_photos(t.root(), files);
  EXPECT_TRUE(photos.ok());
  std::vector<std::string> out;
  if (!photos.ok()) return out;
  for (const Photo& p : *photos) {
    std::string s = p.relPath;
    // Cuts off the root and the slash after it, hence the + 1, as the temporary folder's name
    // differs from run to run.
    if (p.pairPath) s += "->" + p.pairPath->substr(t.root().size() + 1);
    out.push_back(s);
  }
  return out;
}

TEST(BuildPhotos, RawAndJpegPairing) {
  // A JPEG pairs with a RAW in the same folder whose stem is equal when case is ignored. For
  // a.nef, a.jpg, a.jpeg the last JPEG becomes the pair and a.jpg is not listed at all. With two
  // RAWs the last one gets the JPEG and the other stays a photo without a pair.
  const struct {
    const char* what;
    std::vector<std::string> files;  // walk order
    std::vector<std::string> photos;
  } cases[] = {
      {"case of the stem is ignored", {"IMG_1.CR2", "img_1.jpg"}, {"IMG_1.CR2->img_1.jpg"}},
      {"the later JPEG wins", {"a.nef", "a.jpg", "a.jpeg"}, {"a.nef->a.jpeg"}},
      {"the later JPEG wins, other order", {"a.jpeg", "a.nef", "a.jpg"}, {"a.nef->a.jpg"}},
      {"the later RAW takes the pair", {"a.cr2", "a.dng", "a.jpg"}, {"a.cr2", "a.dng->a.jpg"}},
      {"only JPEGs pair", {"a.png", "a.cr2"}, {"a.cr2", "a.png"}},
      {"a JPEG without RAW is a photo", {"b.jpg", "a.cr2"}, {"a.cr2", "b.jpg"}},
      {"no pairing across folders", {"a.cr2", "sub/a.jpg"}, {"a.cr2", "sub/a.jpg"}},
      {"folders differing in case are different folders",
       {"Sub/a.cr2", "sub/a.jpg"},
       {"Sub/a.cr2", "sub/a.jpg"}},
      {"same folder pairs below the root", {"Sub/A.ARW", "Sub/a.JPG"}, {"Sub/A.ARW->Sub/a.JPG"}},
      {"unaccepted files are no photos", {"notes.txt", "a.heic", "b.webp"}, {"b.webp"}},
  };
  for (const auto& c : cases) {
    TempDir t;
    EXPECT_EQ(photos_of(t, c.files), c.photos) << c.what;
  }
}

TEST(BuildPhotos, IdentityFieldsFromTheFileStatus) {
  TempDir t;
  t.file("Ação/É.JPG", "12345");
  // The time is kept in whole milliseconds, cut and not rounded: 1700000000 s and 987654321 ns
  // give 1700000000987, where rounding would end in 988.
  t.set_mtime("Ação/É.JPG", 1700000000, 987654321);
  t.file("old.png", "1");
  t.set_mtime("old.png", -5);
  auto photos = build_photos(t.root(), {t.path("Ação/É.JPG"), t.path("old.png")});
  ASSERT_TRUE(photos.ok());
  ASSERT_EQ(photos->size(), 2u);
  const Photo& p = (*photos)[0];
  EXPECT_EQ(p.relPath, "Ação/É.JPG");
  EXPECT_EQ(p.id, fnv1a64_hex("Ação/É.JPG"));
  EXPECT_EQ(p.name, "É.JPG");
  EXPECT_EQ(p.path, t.path("Ação/É.JPG"));
  EXPECT_EQ(p.ext, "jpg");
  EXPECT_FALSE(p.isRaw);
  EXPECT_FALSE(p.pairPath);
  EXPECT_EQ(p.size, 5u);
  EXPECT_EQ(p.mtime, 1700000000987);
  EXPECT_EQ(p.width, 0u);
  EXPECT_EQ(p.user, UserMark{});
  EXPECT_FALSE(p.thumb || p.metrics || p.edit || p.exif || p.capturedAt || p.error);
  EXPECT_EQ((*photos)[1].mtime, 0) << "a time before the epoch";
}

TEST(BuildPhotos, RootFileHasEmptyRelPath) {
  TempDir t;
  const std::string f = t.file("one.jpg");
  // The root and the only file are the same path, as when a single photo is opened.
  auto photos = build_photos(f, {f});
  ASSERT_TRUE(photos.ok());
  ASSERT_EQ(photos->size(), 1u);
  EXPECT_EQ((*photos)[0].relPath, "");
  EXPECT_EQ((*photos)[0].id, "cbf29ce484222325");
  EXPECT_EQ((*photos)[0].name, "one.jpg");
}

TEST(BuildPhotos, NamesThatReadAsOneTextGiveOnePhoto) {
  // Both names become "a\uFFFD.jpg" as text, so both would get one photo id.
  TempDir t;
  const std::string first = t.file("a\xff.jpg", "first");
  const std::string second = t.file("a\xfe.jpg", "second!");
  auto photos = build_photos(t.root(), {first, second});
  ASSERT_TRUE(photos.ok());
  ASSERT_EQ(photos->size(), 1u);
  EXPECT_EQ((*photos)[0].relPath, "a\uFFFD.jpg");
  EXPECT_EQ((*photos)[0].name, "a\uFFFD.jpg");
  // The two contents differ in length, 5 and 7 bytes, so the size tells which file was kept.
  EXPECT_EQ((*photos)[0].size, 5u) << "the first one is kept";
}

TEST(BuildPhotos, VanishedFilesArePassedOverOtherStatusFailuresStopTheScan) {
  // Files removed between the listing and their status call: no photo, and
  // the rest of the scan goes on.
  TempDir t;
  t.file("kept.jpg");
  // The two missing paths fail in different ways: gone.jpg does not exist, while inside.jpg lies
  // below a plain file, which gives "Not a directory". Both count as vanished.
  auto photos = build_photos(
      t.root(), {t.path("gone.jpg"), t.path("kept.jpg"), t.path("kept.jpg/inside.jpg")});
  ASSERT_TRUE(photos.ok()) << photos.failure().chain_text();
  ASSERT_EQ(photos->size(), 1u);
  EXPECT_EQ((*photos)[0].relPath, "kept.jpg");

  // A name of 304 bytes is over the Linux limit of 255, so the status call fails for a reason
  // other than a missing file. Such a failure ends the build instead of silently losing a photo.
  auto failed = build_photos(t.root(), {t.path(std::string(300, 'a') + ".jpg")});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().message, "File name too long (os error 36)");
}

// A stored photo as an analysis left it.
Photo analysed(const TempDir& t, const std::string& rel, std::uint64_t size, std::int64_t mtime) {
  // Fills identity, analysis, error, cached paths and user data, so that a whole-photo comparison
  // shows what a merge wrongly kept or dropped.
  Photo p;
  p.id = fnv1a64_hex(rel);
  p.relPath = rel;
  p.name = rel;
  p.path = t.path(rel);
  p.ext = "jpg";
  p.size = size;
  p.mtime = mtime;
  p.width = 640;
  p.height = 480;
  p.capturedAt = 42;
  p.exif = ExifInfo{};
  p.exif->camera = "Cam";
  p.metrics = Metrics{};
  p.metrics->sharpness = 3;
  p.faces = std::vector<Face>(1);
  p.error = "old error";
  p.thumb = t.file("cache/" + rel + "_t.jpg");
  p.preview = t.file("cache/" + rel + "_p.jpg");
  p.editedThumb = t.file("cache/" + rel + "_e.jpg");
  p.mask = t.file("cache/" + rel + "_m.png");
  p.user.rating = 4;
  p.edit = Edit{};
  p.edit->exposure = 0.5f;
  return p;
}

// Sets only the identity fields, the same way as analysed() does. Equal arguments therefore give a
// photo that the merge takes as unchanged.
Photo scanned(const TempDir& t, const std::string& rel, std::uint64_t size, std::int64_t mtime) {
  Photo p;
  p.id = fnv1a64_hex(rel);
  p.relPath = rel;
  p.name = rel;
  p.path = t.path(rel);
  p.ext = "jpg";
  p.size = size;
  p.mtime = mtime;
  return p;
}

TEST(MergePhotos, WhatSurvivesARescan) {
  TempDir t;
  const Photo stored = analysed(t, "a.jpg", 10, 1000);
  const struct {
    const char* what;
    std::uint64_t size;
    std::int64_t mtime;
    std::optional<std::string> pair;
    bool same;
  } cases[] = {
      {"unchanged", 10, 1000, std::nullopt, true},
      {"other size", 11, 1000, std::nullopt, false},
      {"other time", 10, 1001, std::nullopt, false},
      {"gained a pair", 10, 1000, std::string("x.jpg"), false},
  };
  for (const auto& c : cases) {
    Photo fresh = scanned(t, "a.jpg", c.size, c.mtime);
    fresh.pairPath = c.pair;
    // The last argument lists the folders that could not be read; it is empty here, so every
    // folder counts as seen.
    auto merged = merge_photos({fresh}, {stored}, {});
    ASSERT_EQ(merged.size(), 1u);
    const Photo& m = merged[0];
    EXPECT_EQ(m.user, stored.user) << c.what;
    EXPECT_EQ(m.edit, stored.edit) << c.what;
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.pairPath, c.pair);
    if (c.same) {
      Photo expect = stored;
      EXPECT_EQ(m, expect) << c.what;
    } else {
      // Starting from the fresh photo and adding only mark and edit makes the comparison strict:
      // any analysis field carried over would fail it.
      Photo expect = fresh;
      expect.user = stored.user;
      expect.edit = stored.edit;
      EXPECT_EQ(m, expect) << c.what << ": analysis, faces, error and cached files are dropped";
    }
  }
  // A stored pair that is gone also counts as a change.
  Photo paired = stored;
  paired.pairPath = "a.jpeg";
  auto merged = merge_photos({scanned(t, "a.jpg", 10, 1000)}, {paired}, {});
  EXPECT_FALSE(merged[0].metrics);
}

TEST(MergePhotos, CachedPathsWhoseFilesAreGoneAreDropped) {
  TempDir t;
  Photo stored = analysed(t, "a.jpg", 10, 1000);
  std::filesystem::remove(*stored.thumb);
  std::filesystem::remove(*stored.mask);
  // The length of 7 counts the NUL in the middle, which a plain literal would end at.
  stored.preview = std::string("/nul\0/x", 7);  // never reaches a file call
  auto merged = merge_photos({scanned(t, "a.jpg", 10, 1000)}, {stored}, {});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_FALSE(merged[0].thumb);
  EXPECT_FALSE(merged[0].mask);
  EXPECT_FALSE(merged[0].preview);
  // Each cached path is judged by itself, so the one whose file still exists stays.
  EXPECT_EQ(merged[0].editedThumb, stored.editedThumb);
  EXPECT_EQ(merged[0].metrics, stored.metrics) << "the analysis stays";
}

TEST(MergePhotos, ManyCachedFilesInOneFolder) {
  // Enough photos that the cache folder is listed rather than asked file by
  // file: the answers must be the same.
  TempDir t;
  std::vector<Photo> stored, fresh;
  for (int i = 0; i < 40; ++i) {
    const std::string rel = "p" + std::to_string(i) + ".jpg";
    stored.push_back(analysed(t, rel, 1, 1));
    fresh.push_back(scanned(t, rel, 1, 1));
  }
  std::filesystem::remove(*stored[30].thumb);
  std::filesystem::remove(*stored[35].preview);
  std::filesystem::remove(*stored[36].preview);
  // Links are followed: this one leads to an existing file, so photo 36 keeps its preview, while
  // the broken link below costs photo 37 its mask.
  t.link("cache/p36.jpg_p.jpg", *stored[0].thumb);  // a link to a file that exists
  std::filesystem::remove(*stored[37].mask);
  t.link("cache/p37.jpg_m.png", t.path("nowhere"));  // a broken link
  std::filesystem::remove(*stored[38].thumb);
  std::filesystem::create_directory(*stored[38].thumb);  // a folder: its status reads
  auto merged = merge_photos(fresh, stored, {});
  ASSERT_EQ(merged.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    // The photos come back in the order of the fresh list, with p2.jpg before p10.jpg, so one
    // index stands for the same photo in both vectors.
    const Photo& m = merged[static_cast<std::size_t>(i)];
    ASSERT_EQ(m.relPath, stored[static_cast<std::size_t>(i)].relPath);
    EXPECT_EQ(m.thumb.has_value(), i != 30) << i;
    EXPECT_EQ(m.preview.has_value(), i != 35) << i;
    EXPECT_EQ(m.mask.has_value(), i != 37) << i;
    EXPECT_TRUE(m.editedThumb.has_value()) << i;
  }
}

TEST(MergePhotos, StoredPhotosNotFoundAgainAreDroppedUnlessTheirFolderWasUnlisted) {
  TempDir t;
  // Of the photos not scanned again, only locked/b.jpg may stay. The folder "locked-x" merely
  // begins like the unlisted "locked", so its photo is dropped just as gone.jpg is.
  std::vector<Photo> stored = {analysed(t, "gone.jpg", 1, 1), analysed(t, "locked/b.jpg", 1, 1),
                               analysed(t, "locked-x/c.jpg", 1, 1), analysed(t, "a.jpg", 1, 1)};
  // Two stored photos with one id: the later one wins.
  Photo dup = stored[3];
  dup.user.rating = 1;
  stored.push_back(dup);
  auto merged =
      merge_photos({scanned(t, "a.jpg", 1, 1), scanned(t, "new.jpg", 1, 1)}, stored, {"locked"});
  std::vector<std::string> rels;
  for (const auto& p : merged) rels.push_back(p.relPath);
  // The kept photo takes its place in the order between the two scanned ones and is not appended
  // at the end.
  EXPECT_EQ(rels, (std::vector<std::string>{"a.jpg", "locked/b.jpg", "new.jpg"}));
  EXPECT_EQ(merged[0].user.rating, 1);
  EXPECT_EQ(merged[1], stored[1]) << "kept exactly as stored";
}

}  // namespace
}  // namespace quorvel::store
