/*
 * Drives the store's folder opening against real temporary trees and checks both the album it
 * returns and the album file it leaves on disk. The usual path is to build a tree, open it, give
 * photos an analysis and marks, save, change the tree and open it again, then compare what was
 * kept. The album file is located through the hash of the folder's path, so tests can read or
 * overwrite it without the store. Some tests pass their own folder-opening function, to make a
 * listing fail or to change the tree in the middle of a scan.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "base/text_util.hpp"
#include "store/store.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::store {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// GoogleTest builds a new fixture object for each test, so no album stored by one test is seen by
// the next.
class OpenFolderTest : public ::testing::Test {
 protected:
  OpenFolderTest() : store_(std::move(Store::create(t_.path("data"), t_.path("cache"))).value()) {}

  // Pass the canonical path of the folder: the id is a hash of the path's text, so another
  // spelling of the same folder would lead to another file.
  std::string album_file(const std::string& folder) const {
    return store_.album_file_path(fnv1a64_hex(folder)).string();
  }
  static std::vector<std::string> rels(const Album& a) {
    std::vector<std::string> out;
    for (const auto& p : a.photos) out.push_back(p.relPath);
    return out;
  }
  // Answers null when no photo has this relative path. The pointer points into the album's own
  // vector, so it holds only while that album lives and its photo list is not changed.
  static const Photo* find(const Album& a, const std::string& rel) {
    for (const auto& p : a.photos) {
      if (p.relPath == rel) return &p;
    }
    return nullptr;
  }
  // Opens the folder, analyses the photos at `analysed` and saves the album.
  Album open_and_analyse(const std::string& root, const std::vector<std::string>& analysed) {
    auto first = store_.open_folder(root);
    // The ASSERT macros return without a value, which does not compile in a function that returns
    // an Album. Hence the EXPECT followed by a return of an empty album.
    EXPECT_TRUE(first.ok());
    if (!first.ok()) return {};
    Album a = *first;
    for (const auto& rel : analysed) analyse(a, rel);
    // Without this save the analysis would exist only in the local copy, and a later scan would
    // find nothing to carry over.
    EXPECT_TRUE(store_.save(a).ok());
    return a;
  }
  // Gives the photo an analysis with cached files, a mark and an edit.
  void analyse(Album& a, const std::string& rel) {
    // Changes only the album in memory, so the caller has to save it. A path that matches no photo
    // changes nothing and reports nothing.
    for (auto& p : a.photos) {
      if (p.relPath != rel) continue;
      p.width = 100;
      p.height = 50;
      p.metrics = Metrics{};
      p.metrics->hash = "00ff00ff00ff00ff";
      p.faces = std::vector<Face>{};
      // The cached files are really created, because a rescan drops a cached path whose file is
      // gone.
      p.thumb = t_.file("cache/" + p.id + "_t.jpg");
      p.preview = t_.file("cache/" + p.id + "_p.jpg");
      p.user.pick = 1;
      p.edit = Edit{};
      p.edit->contrast = 0.5f;
    }
  }

  // Must stay declared before store_: members are initialised in order of declaration, and the
  // store is created from paths of this folder.
  TempDir t_;
  Store store_;
};

TEST_F(OpenFolderTest, NewAlbumOfAFolderTree) {
  const std::string root = t_.dir("Ensaio Ç");
  t_.file("Ensaio Ç/B.jpg");
  t_.file("Ensaio Ç/a.jpg");
  t_.file("Ensaio Ç/a-b.jpg");
  t_.file("Ensaio Ç/a/b.jpg");
  t_.file("Ensaio Ç/IMG_1.CR2");
  t_.file("Ensaio Ç/img_1.jpg");
  t_.file("Ensaio Ç/.hidden/x.jpg");
  t_.file("Ensaio Ç/notes.txt");
  // This link points back at the album folder itself, so following it would walk the same tree
  // again and again. No photo below "a/up" is expected.
  t_.link("Ensaio Ç/a/up", "..");
  // Opened through a relative and repeated-separator path: the album is the
  // canonical folder's.
  const std::string messy = t_.root() + "//Ensaio Ç/./a/..";
  auto r = store_.open_folder(messy);
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  const Album& a = *r;
  EXPECT_EQ(a.summary.id, fnv1a64_hex(root));
  EXPECT_EQ(a.summary.name, "Ensaio Ç");
  EXPECT_EQ(a.summary.path, root);
  EXPECT_GT(a.summary.createdAt, 0);
  EXPECT_GE(a.summary.updatedAt, a.summary.createdAt);
  // Six image files lie outside the hidden folder, but img_1.jpg is the pair of IMG_1.CR2 and not
  // a photo of its own, which leaves five.
  EXPECT_EQ(a.summary.photoCount, 5u);
  EXPECT_FALSE(a.summary.cover);
  // Case is ignored, which puts "B.jpg" after the names with "a". Among those the next character
  // decides: '-' (0x2D) comes before '.' (0x2E), and that before '/' (0x2F).
  EXPECT_EQ(rels(a),
            (std::vector<std::string>{"a-b.jpg", "a.jpg", "a/b.jpg", "B.jpg", "IMG_1.CR2"}));
  const Photo* raw = find(a, "IMG_1.CR2");
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(raw->isRaw);
  EXPECT_EQ(raw->ext, "cr2");
  EXPECT_EQ(raw->pairPath, root + "/img_1.jpg");
  // Opening also saves: the album read back from the store equals the returned one field for
  // field.
  auto stored = store_.load(a.summary.id);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, a);
}

TEST_F(OpenFolderTest, ReopenKeepsWhatStillHoldsAndDropsWhatChanged) {
  const std::string root = t_.dir("shoot");
  for (const char* f :
       {"same.jpg", "grown.jpg", "touched.jpg", "thumbless.jpg", "gone.jpg", "r.nef"}) {
    t_.file(std::string("shoot/") + f, "1234");
  }
  auto first = store_.open_folder(root);
  ASSERT_TRUE(first.ok());
  Album a = *first;
  for (const char* f :
       {"same.jpg", "grown.jpg", "touched.jpg", "thumbless.jpg", "gone.jpg", "r.nef"})
    analyse(a, f);
  a.cull = json::Value(json::Object{{"mode", json::Value("auto")}});
  ASSERT_TRUE(store_.save(a).ok());
  const auto created = a.summary.createdAt;

  // Each change touches one reason to distrust the stored analysis. Here the size goes from 4 to 6
  // bytes.
  t_.file("shoot/grown.jpg", "123456");
  // Size and content stay as they were, so only the time can give this change away. A time far in
  // the past avoids depending on how finely the file system records the present.
  t_.set_mtime("shoot/touched.jpg", 1000);
  // The photo itself is unchanged here; only one of its cached files disappears.
  std::filesystem::remove(*find(a, "thumbless.jpg")->thumb);
  std::filesystem::remove(t_.path("shoot/gone.jpg"));
  t_.file("shoot/r.jpg");  // the RAW gains a pair
  t_.file("shoot/new.png");

  auto second = store_.open_folder(root);
  ASSERT_TRUE(second.ok()) << second.failure().chain_text();
  const Album& b = *second;
  EXPECT_EQ(b.summary.createdAt, created);
  EXPECT_EQ(b.cull, a.cull);
  EXPECT_EQ(rels(b), (std::vector<std::string>{"grown.jpg", "new.png", "r.nef", "same.jpg",
                                               "thumbless.jpg", "touched.jpg"}));
  EXPECT_EQ(*find(b, "same.jpg"), *find(a, "same.jpg"));
  // Marks and edits are the user's work and survive a changed file. What was computed from the old
  // content is dropped, including the width. The file r.nef was not touched at all: gaining a pair
  // is enough.
  for (const char* changed : {"grown.jpg", "touched.jpg", "r.nef"}) {
    const Photo& p = *find(b, changed);
    EXPECT_EQ(p.user, find(a, changed)->user) << changed;
    EXPECT_EQ(p.edit, find(a, changed)->edit) << changed;
    EXPECT_FALSE(p.metrics || p.faces || p.thumb || p.preview) << changed;
    EXPECT_EQ(p.width, 0u) << changed;
  }
  // Losing the thumbnail costs only that path; the preview and the metrics still describe the same
  // photo.
  const Photo& thumbless = *find(b, "thumbless.jpg");
  EXPECT_FALSE(thumbless.thumb);
  EXPECT_TRUE(thumbless.preview && thumbless.metrics);
  EXPECT_EQ(b.summary.cover, a.summary.cover) << "a stored cover is kept";
  EXPECT_EQ(find(b, "new.png")->user, UserMark{});
}

TEST_F(OpenFolderTest, FolderNameThatIsNotUtf8) {
  const std::string root = t_.dir("shoot\xff");
  t_.file("shoot\xff/a\xfe.jpg");
  auto r = store_.open_folder(root);
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  // A byte that is not valid UTF-8 becomes U+FFFD in every text of the album. The id is the hash
  // of this replaced text and not of the raw bytes, so whoever looks the album up by its shown
  // path must hash that same text.
  const std::string text = t_.root() + "/shoot\uFFFD";
  EXPECT_EQ(r->summary.path, text);
  EXPECT_EQ(r->summary.id, fnv1a64_hex(text));
  EXPECT_EQ(r->summary.name, "shoot\uFFFD");
  ASSERT_EQ(r->photos.size(), 1u);
  EXPECT_EQ(r->photos[0].path, text + "/a\uFFFD.jpg");
  EXPECT_EQ(r->photos[0].relPath, "a\uFFFD.jpg");
  EXPECT_TRUE(store_.load(r->summary.id).ok());
}

TEST_F(OpenFolderTest, PathsThatCannotBeResolved) {
  t_.file("file.jpg");
  const struct {
    std::string path;
    std::vector<std::string> causes;
  } cases[] = {
      {t_.path("missing"), {"No such file or directory (os error 2)"}},
      {t_.path("file.jpg/sub"), {"Not a directory (os error 20)"}},
      {t_.path("file.jpg") + std::string("\0/etc", 5), {text::kNulInPath}},
  };
  for (const auto& c : cases) {
    auto r = store_.open_folder(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().message, kInvalidFolder);
    EXPECT_EQ(r.failure().causes, c.causes);
  }
  // A path that fails to resolve leaves no album file behind. The call throws if the folder is
  // missing, so it must exist by now.
  EXPECT_TRUE(std::filesystem::is_empty(t_.path("data/albums")));
}

TEST_F(OpenFolderTest, SingleFileAndEmptyFolder) {
  const std::string file = t_.file("one/pic.JPG");
  auto r = store_.open_folder(file);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->summary.name, "pic.JPG");
  ASSERT_EQ(r->photos.size(), 1u);
  // The opened path is the file itself, so no part of the path is left below the root.
  EXPECT_EQ(r->photos[0].relPath, "");
  EXPECT_EQ(r->photos[0].id, "cbf29ce484222325");
  EXPECT_EQ(r->photos[0].ext, "jpg");

  auto empty = store_.open_folder(t_.dir("empty"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->summary.photoCount, 0u);
  EXPECT_FALSE(empty->summary.cover);
}

TEST_F(OpenFolderTest, UnreadableAlbumFileStopsTheScanAndStays) {
  const std::string root = t_.dir("f");
  t_.file("f/a.jpg");
  const std::string file = album_file(root);
  // Valid JSON, but the id is a number and not a text. Had the failure to read it been taken for
  // "no album yet", the scan would have replaced the file, and with it any marks it held.
  write_text(file, "{\"id\":1}");
  auto r = store_.open_folder(root);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.failure().message, kAlbumNotFound);
  EXPECT_EQ(read_text(file), "{\"id\":1}");
  store_.remove(fnv1a64_hex(root));
  EXPECT_TRUE(store_.open_folder(root).ok()) << "after removal it opens as a new album";
}

// Opens folders normally but refuses to list those whose name is `denied`.
OpenDirFn refusing(std::string denied) {
  // The name is captured by value, since the returned function outlives the argument.
  return [denied](const char* path) {
    const std::string p = path;
    // The leading slash makes the whole last name count: "day2" refuses ".../day2" but neither
    // ".../day2-x" nor ".../myday2".
    const std::string tail = "/" + denied;
    if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) {
      // Mimics a failing open(): the result is -1 and the reason is left in errno. EACCES is 13 on
      // Linux, the number in the expected cause text.
      errno = EACCES;
      return -1;
    }
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
}

TEST_F(OpenFolderTest, UnlistableRootFailsAndKeepsTheStoredAlbum) {
  const std::string root = t_.dir("shoot");
  t_.file("shoot/a.jpg");
  open_and_analyse(root, {"a.jpg"});
  // The whole text is kept, so any rewrite that changes the file shows, not just a lost photo.
  const std::string before = read_text(album_file(root));

  auto r = store_.open_folder(root, refusing("shoot"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message, kInvalidFolder);
  EXPECT_EQ(r.failure().causes, std::vector<std::string>{"Permission denied (os error 13)"});
  EXPECT_EQ(read_text(album_file(root)), before) << "the marks and edits are still stored";

  // The same failure on a folder with no stored album must not leave an empty album behind.
  auto fresh = store_.open_folder(t_.dir("never"), refusing("never"));
  ASSERT_FALSE(fresh.ok());
  EXPECT_FALSE(std::filesystem::exists(album_file(t_.path("never"))));
}

TEST_F(OpenFolderTest, UnlistableSubFolderKeepsItsStoredPhotos) {
  const std::string root = t_.dir("shoot");
  t_.file("shoot/a.jpg");
  t_.file("shoot/day2/b.jpg");
  t_.file("shoot/day2-x/c.jpg");
  const Album a = open_and_analyse(root, {"day2/b.jpg", "day2-x/c.jpg"});
  // The folder "day2-x" is still listed, so its missing photo is really gone. It shares its first
  // letters with the refused "day2", so the match of unlisted folders has to end at a slash.
  std::filesystem::remove(t_.path("shoot/day2-x/c.jpg"));

  auto r = store_.open_folder(root, refusing("day2"));
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  EXPECT_EQ(rels(*r), (std::vector<std::string>{"a.jpg", "day2/b.jpg"}));
  // The photo was not seen by this scan, yet it comes back with its analysis, marks and cached
  // paths as stored.
  EXPECT_EQ(*find(*r, "day2/b.jpg"), *find(a, "day2/b.jpg"));
}

TEST_F(OpenFolderTest, LinksIntoTheTreeAndOutOfIt) {
  const std::string root = t_.dir("album");
  t_.file("album/a.jpg");
  t_.file("outside/o.jpg");
  t_.file("above.jpg");
  t_.link("album/ext", t_.path("outside"));
  t_.link("album/parent", "..");
  t_.link("album/slash", "/");
  t_.link("album/dead.jpg", t_.path("nothing.jpg"));
  auto r = store_.open_folder(root);
  ASSERT_TRUE(r.ok());
  // The link to a separate folder is followed. The links to the parent and to "/" lead to folders
  // that contain the album; they are not entered, so above.jpg is absent. The broken link gives no
  // photo although its name ends in ".jpg".
  EXPECT_EQ(rels(*r), (std::vector<std::string>{"a.jpg", "ext/o.jpg"}));
  EXPECT_EQ(find(*r, "ext/o.jpg")->path, root + "/ext/o.jpg") << "the link's path, not its target";
}

TEST_F(OpenFolderTest, AScanThatFindsNoPhotoKeepsTheAlbumAsStored) {
  // The stand-in of a card or share that is not mounted: the mount point is
  // there, empty, or holding nothing that is a photo.
  const std::string root = t_.dir("card");
  t_.file("card/DCIM/a.jpg");
  t_.file("card/DCIM/b.jpg");
  const Album a = open_and_analyse(root, {"DCIM/a.jpg"});
  const std::string before = read_text(album_file(root));

  // The root stays and can still be listed, so this is not the failure case of a folder that
  // cannot be read.
  std::filesystem::remove_all(t_.path("card/DCIM"));
  for (const char* step : {"empty", "no photo among the files"}) {
    auto empty = store_.open_folder(root);
    ASSERT_TRUE(empty.ok()) << step << ": " << empty.failure().chain_text();
    EXPECT_EQ(*empty, a) << step << ": answered as stored";
    EXPECT_EQ(read_text(album_file(root)), before) << step << ": and not saved";
    // Written at the end of the round: the first round scans an empty folder, the second one a
    // folder with only a text file.
    t_.file("card/notes.txt");
  }

  // A new album of an empty folder is still made and saved.
  auto fresh = store_.open_folder(t_.dir("blank"));
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(fresh->photos.empty());
  EXPECT_TRUE(std::filesystem::exists(album_file(t_.path("blank"))));
}

TEST_F(OpenFolderTest, PhotosFoundOfWhichNoneIsStoredAreTheAlbumsPhotosNow) {
  // Every file replaced by others or renamed, or the one JPEG become the
  // pair of a new RAW: the scan's photos are shown and saved, as any rescan.
  const struct {
    const char* name;
    // `photos` holds the relative paths expected after the rescan, while `remove` and `add` change
    // the two JPEGs each case starts with.
    std::vector<std::string> remove, add, photos;
  } cases[] = {
      {"renamed", {"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}, {"c.jpg", "d.jpg"}},
      {"another card", {"a.jpg", "b.jpg"}, {"DCIM/x.jpg"}, {"DCIM/x.jpg"}},
      {"paired with a new RAW", {"b.jpg"}, {"a.cr2"}, {"a.cr2"}},
  };
  for (const auto& c : cases) {
    const std::string root = t_.dir(std::string("shoot ") + c.name);
    t_.file(std::string("shoot ") + c.name + "/a.jpg");
    t_.file(std::string("shoot ") + c.name + "/b.jpg");
    const Album a = open_and_analyse(root, {"a.jpg", "b.jpg"});
    for (const auto& f : c.remove) std::filesystem::remove(root + "/" + f);
    for (const auto& f : c.add) t_.file(std::string("shoot ") + c.name + "/" + f);

    auto again = store_.open_folder(root);
    ASSERT_TRUE(again.ok()) << c.name << ": " << again.failure().chain_text();
    EXPECT_EQ(rels(*again), c.photos) << c.name;
    EXPECT_EQ(again->summary.createdAt, a.summary.createdAt) << c.name;
    EXPECT_EQ(again->summary.photoCount, c.photos.size()) << c.name;
    // The analysis belongs to the relative path. Even a.cr2, whose pair is the analysed a.jpg,
    // starts without metrics.
    for (const auto& p : again->photos) EXPECT_FALSE(p.metrics) << c.name << ": " << p.relPath;
    auto stored = Album::from_json_text(read_text(album_file(root)));
    ASSERT_TRUE(stored.ok()) << c.name;
    EXPECT_EQ(rels(*stored), c.photos) << c.name << ": saved";
  }
  // The folder of the last case is still there, as all cases share one fixture. The pair is
  // recorded with its full path, unlike relPath.
  const Album raw = *store_.open_folder(t_.path("shoot paired with a new RAW"));
  EXPECT_EQ(raw.photos.at(0).pairPath, t_.path("shoot paired with a new RAW/a.jpg"));
}

TEST_F(OpenFolderTest, AFileThatVanishesAfterTheListingIsPassedOver) {
  const std::string root = t_.dir("shoot");
  t_.file("shoot/a.jpg");
  t_.file("shoot/sub/b.jpg");
  // The root is listed first; by the time its sub-folder is opened, a.jpg
  // is gone.
  const OpenDirFn removing = [this](const char* path) {
    // Opening the sub-folder serves as the signal that the root's names have already been read.
    // The scan then holds the name of a file that no longer exists, and must go on without it.
    if (std::string_view(path).ends_with("/sub")) std::filesystem::remove(t_.path("shoot/a.jpg"));
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  auto r = store_.open_folder(root, removing);
  ASSERT_TRUE(r.ok()) << r.failure().chain_text();
  EXPECT_EQ(rels(*r), std::vector<std::string>{"sub/b.jpg"});
}

TEST_F(OpenFolderTest, AFolderThatCanBeReadButNotSearchedKeepsItsStoredPhotos) {
  // Root passes every permission check: the scan runs as an ordinary user.
  auto problems = test_support::run_unprivileged([]() -> std::string {
    // The folder and the store are made in here, not taken from the fixture, so that they belong
    // to the user the scan runs as. Problems are handed back as text, and an empty text means
    // success.
    test_support::TempDir t;
    auto store = Store::create(t / "data", t / "cache");
    if (!store) return "store: " + store.failure().chain_text();
    const std::string root = t.dir("shoot");
    t.file("shoot/a.jpg");
    t.file("shoot/day2/b.jpg");
    t.file("shoot/day2/deeper/c.jpg");
    auto first = store->open_folder(root);
    if (!first) return "first scan: " + first.failure().chain_text();
    Album a = *first;
    for (Photo& p : a.photos) p.user.rating = 4;
    if (!store->save(a)) return "save failed";
    ::chmod(t.path("shoot/day2").c_str(), 0644);  // listable, not searchable
    // With read but no search permission the names in day2 can be listed, but asking for the
    // status of anything below it fails. The listing alone therefore does not show that the folder
    // is out of reach.
    auto again = store->open_folder(root);
    ::chmod(t.path("shoot/day2").c_str(), 0755);
    // The mode is restored before the result is looked at, so an early return still leaves a tree
    // that can be removed.
    if (!again) return "rescan: " + again.failure().chain_text();
    std::string out;
    // All three photos must remain, including the one in "deeper", a folder below the one that
    // cannot be searched.
    if (again->photos.size() != 3) out += "photos: " + std::to_string(again->photos.size()) + "; ";
    for (const Photo& p : again->photos) {
      if (p.user.rating != 4) out += p.relPath + " lost its mark; ";
    }
    return out;
  });
  // An empty optional means the function could not be run as another user, which says nothing
  // about the scan.
  if (!problems) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel::store
