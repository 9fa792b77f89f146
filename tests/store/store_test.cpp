/*
 * Runs the album and preset store against real folders and checks both what its calls return and
 * what is left on disk. The fixture opens one Store in a temporary folder; a second one opened on
 * the same folders reads the files with nothing kept in memory, which exposes a kept album that
 * differs from its file. Child processes act as other writers or die in the middle of a save. A
 * file size limit and a replaced flush make writes fail, after which the old content must still be
 * there and no temporary file may remain.
 */
#include "store/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "base/text_util.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::store {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store_(make()) {}

  // Opens the same two folders at every call, so a test can call it again for a second Store that
  // must read the files themselves. It throws because the ASSERT macros work only in functions
  // that return void.
  Store make() {
    auto s = Store::create(t_.path("data"), t_.path("cache"));
    if (!s.ok()) throw std::runtime_error(s.failure().chain_text());
    return std::move(s).value();
  }

  // The smallest album the tests save. updatedAt is left at its default of 0, so a test can tell
  // whether a save stamped it.
  static Album album(const std::string& id, std::int64_t created = 1) {
    Album a;
    a.summary.id = id;
    a.summary.name = "n";
    a.summary.path = "/p/" + id;
    a.summary.createdAt = created;
    return a;
  }

  // An album of `photos` photos "0.jpg", "1.jpg", ..., each with a face whose
  // descriptor is {d0, d1, its number}.
  static Album album_with_faces(const std::string& id, int photos, float d0, float d1) {
    Album a = album(id);
    for (int i = 0; i < photos; ++i) {
      Photo p;
      p.id = fnv1a64_hex(std::to_string(i));
      p.name = std::to_string(i) + ".jpg";
      p.faces = std::vector<Face>(1);
      (*p.faces)[0].descriptor = {d0, d1, static_cast<float>(i)};
      a.photos.push_back(p);
    }
    return a;
  }

  // Declared before store_, because members are initialised in this order and make() takes its
  // paths from t_. On destruction the order is reversed, so the store goes before its folders.
  TempDir t_;
  Store store_;
};

// Album ids are 16 lower-case hexadecimal digits; the refusal tests below show that upper-case
// digits and path parts are turned away.
constexpr const char* kId = "0123456789abcdef";
constexpr const char* kOther = "fedcba9876543210";

TEST_F(StoreTest, CreateMakesTheFoldersOrReportsTheOsError) {
  EXPECT_TRUE(std::filesystem::is_directory(t_.path("data/albums")));
  EXPECT_TRUE(std::filesystem::is_directory(t_.path("cache")));
  EXPECT_EQ(store_.album_file_path(kId), t_.path("data/albums/0123456789abcdef.json"));

  t_.file("plain", "x");
  // The file "plain" stands where a folder is needed: as a parent it gives error 20, as the cache
  // folder itself error 17. The third path needs its explicit length of 3, since a string built
  // from the bare literal would stop at the NUL.
  const struct {
    std::string data, cache, message;
  } cases[] = {
      {t_.path("plain/data"), t_.path("c2"), "Not a directory (os error 20)"},
      {t_.path("d2"), t_.path("plain"), "File exists (os error 17)"},
      {std::string("d\0x", 3), t_.path("c3"), text::kNulInPath},
  };
  for (const auto& c : cases) {
    auto s = Store::create(c.data, c.cache);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.failure().message, c.message);
  }
  // c2 belongs to the first case, whose data folder fails. The data folder is therefore made
  // first, and its failure ends the call.
  EXPECT_FALSE(std::filesystem::exists(t_.path("c2")))
      << "no cache folder after a failed data folder";
}

TEST_F(StoreTest, SaveStampsCountTimeAndCoverThenLoadReadsItBack) {
  // An empty thumb counts as present: of {none, none, "", "t4"} the cover becomes "", not "t4". A
  // cover that is already set wins over "t1", and with no thumb at all the cover stays unset.
  const struct {
    const char* what;
    std::optional<std::string> cover;
    std::vector<std::optional<std::string>> thumbs;
    std::optional<std::string> expect;
  } cases[] = {
      {"first present thumb, empty included",
       std::nullopt,
       {std::nullopt, std::nullopt, "", "t4"},
       ""},
      {"a set cover is kept", "mine", {"t1"}, "mine"},
      {"no photos, no cover", std::nullopt, {}, std::nullopt},
      {"no thumbs, no cover", std::nullopt, {std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    Album a = album(kId);
    a.summary.cover = c.cover;
    for (const auto& th : c.thumbs) {
      Photo p;
      p.id = fnv1a64_hex(std::to_string(a.photos.size()));
      p.thumb = th;
      a.photos.push_back(p);
    }
    // Taken before the save, so the stamp can be equal to it or later but not earlier.
    const std::int64_t before = now_millis();
    // save takes the album by reference and writes the stamps into it, which is why the checks
    // below read them from a.
    ASSERT_TRUE(store_.save(a).ok()) << c.what;
    EXPECT_EQ(a.summary.cover, c.expect) << c.what;
    EXPECT_EQ(a.summary.photoCount, c.thumbs.size());
    EXPECT_GE(a.summary.updatedAt, before);
    auto loaded = store_.load(kId);
    ASSERT_TRUE(loaded.ok()) << loaded.failure().chain_text();
    EXPECT_EQ(*loaded, a) << c.what;
    EXPECT_EQ(test_support::names_in(store_.albums_dir()),
              std::vector<std::string>{std::string(kId) + ".json"})
        << "no temporary file is left";
  }
}

// JSON has no notation for NaN or infinity, so a save has to replace them. The values are spread
// over metrics, faces, edit and exif because each of these has floats of its own.
TEST_F(StoreTest, SavedAlbumReadsBackWhateverItsValuesHold) {
  // A non-finite float must not make the album unreadable after its save,
  // and the album kept in memory is what the text reads as.
  const float inf = std::numeric_limits<float>::infinity(),
              nan = std::numeric_limits<float>::quiet_NaN();
  Album a = album(kId);
  a.cull = json::Value();
  Photo p;
  p.id = fnv1a64_hex("a.jpg");
  p.name = "a\xff.jpg";  // not UTF-8
  p.metrics = Metrics{};
  p.metrics->sharpness = nan;
  p.metrics->brightness = 0.5f;
  p.faces = std::vector<Face>(1);
  (*p.faces)[0].score = -inf;
  (*p.faces)[0].descriptor = {1.0f, nan};
  p.edit = Edit{};
  p.edit->exposure = inf;
  p.edit->aspect = nan;
  p.edit->contrast = 0.25f;
  p.exif = ExifInfo{};
  p.exif->aperture = nan;
  p.exif->focal = inf;
  a.photos.push_back(p);
  ASSERT_TRUE(store_.save(a).ok());
  auto loaded = store_.load(kId);
  ASSERT_TRUE(loaded.ok()) << loaded.failure().chain_text();
  // A fresh store has to parse the file. A NaN left in the first store's kept album would fail
  // this comparison, since NaN is not equal to itself.
  EXPECT_EQ(*loaded, *make().load(kId)) << "as another store reads the text";
  const Photo& q = loaded->photos.at(0);
  EXPECT_TRUE(std::isfinite(q.metrics->sharpness));
  EXPECT_EQ(q.metrics->brightness, 0.5f);
  EXPECT_TRUE(std::isfinite((*q.faces)[0].score));
  // The bad entry of the descriptor is replaced, not dropped: two values go in and two come out,
  // so the others keep their positions.
  ASSERT_EQ((*q.faces)[0].descriptor.size(), 2u);
  EXPECT_EQ((*q.faces)[0].descriptor[0], 1.0f);
  EXPECT_TRUE(std::isfinite((*q.faces)[0].descriptor[1]));
  EXPECT_TRUE(std::isfinite(q.edit->exposure));
  EXPECT_EQ(q.edit->contrast, 0.25f);
  // aspect is optional, so it may come back unset or as a finite number; both are accepted.
  EXPECT_FALSE(q.edit->aspect && !std::isfinite(*q.edit->aspect));
}

// The id becomes part of a file path, so it is checked before anything else happens: the album
// gets no time stamp and the folder stays empty.
TEST_F(StoreTest, SaveRefusesIdsThatAreNoAlbumIds) {
  for (const char* id : {"../../escape.....", "ABCDEF0123456789", ""}) {
    Album a = album(id);
    auto s = store_.save(a);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.failure().message, kAlbumNotFound);
    EXPECT_EQ(a.summary.updatedAt, 0) << "nothing stamped";
  }
  EXPECT_TRUE(std::filesystem::is_empty(t_.path("data/albums")));
}

// An id of the wrong form fails with no cause, as no system call was involved. For a well-formed
// id the cause tells a missing file, a folder in its place and bad UTF-8 apart, while the message
// is the same for all three.
TEST_F(StoreTest, LoadFailures) {
  write_text(store_.album_file_path("aaaaaaaaaaaaaaaa"), "{}");
  write_text(store_.album_file_path("bbbbbbbbbbbbbbbb"), "{\"id\":\"\xff\"}");
  std::filesystem::create_directory(store_.album_file_path("cccccccccccccccc"));
  const struct {
    std::string id;
    std::string message;
    std::vector<std::string> causes;
  } cases[] = {
      {kId, kAlbumNotFound, {"No such file or directory (os error 2)"}},
      {"../albums/x", kAlbumNotFound, {}},
      {"0123456789ABCDEF", kAlbumNotFound, {}},
      {"bbbbbbbbbbbbbbbb", kAlbumNotFound, {"stream did not contain valid UTF-8"}},
      {"cccccccccccccccc", kAlbumNotFound, {"Is a directory (os error 21)"}},
  };
  for (const auto& c : cases) {
    auto r = store_.load(c.id);
    ASSERT_FALSE(r.ok()) << c.id;
    EXPECT_EQ(r.failure().message, c.message) << c.id;
    EXPECT_EQ(r.failure().causes, c.causes) << c.id;
  }
  // {} is good UTF-8 and good JSON but lacks the fields of an album. The message is then the
  // parser's own, so a damaged album is not reported as one that does not exist.
  auto json = store_.load("aaaaaaaaaaaaaaaa");
  ASSERT_FALSE(json.ok());
  EXPECT_NE(json.failure().message, kAlbumNotFound);
  EXPECT_NE(json.failure().message.find("missing field"), std::string::npos)
      << json.failure().message;
}

// load finds the file by the name asked for and does not compare it with the id inside, while save
// picks the file by summary.id. Here the file named kId holds kOther, so the save makes a second
// file and leaves the first alone.
TEST_F(StoreTest, AlbumLoadedUnderItsFileNameIsSavedUnderItsOwnId) {
  Album a = album(kOther);
  ASSERT_TRUE(store_.save(a).ok());
  std::filesystem::rename(store_.album_file_path(kOther), store_.album_file_path(kId));
  auto loaded = store_.load(kId);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->summary.id, kOther);
  ASSERT_TRUE(store_.save(*loaded).ok());
  EXPECT_TRUE(std::filesystem::exists(store_.album_file_path(kOther)));
  EXPECT_TRUE(std::filesystem::exists(store_.album_file_path(kId)));
}

TEST_F(StoreTest, ListNewestFirstOnlyAlbumFiles) {
  Album a = album(kId), b = album(kOther);
  ASSERT_TRUE(store_.save(a).ok());
  // Stamps are in milliseconds, so two saves within the same one would tie and the strict
  // comparison at the end of the listing checks would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a later updatedAt
  ASSERT_TRUE(store_.save(b).ok());
  const auto dir = t_.path("data/albums/");
  std::string text = read_text(store_.album_file_path(kId));
  // Not albums: upper-case extension, ".json" alone, a further extension,
  // a folder, a broken file, and the leftover of an interrupted save.
  write_text(dir + "x.JSON", text);
  write_text(dir + ".json", text);
  write_text(dir + "x.json.bak", text);
  // One unreadable album is left out of the list and does not make the whole listing fail.
  write_text(dir + "broken.json", "{");
  std::filesystem::create_directory(dir + "folder.json");
  write_text(dir + std::string(kId) + ".tmp.json", text);
  auto list = store_.list();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u) << "a leftover temporary file is not a second album";
  EXPECT_EQ((*list)[0].id, kOther);
  EXPECT_EQ((*list)[1].id, kId);
  EXPECT_GT((*list)[0].updatedAt, (*list)[1].updatedAt);

  // A missing albums folder is an error for list, not an empty list, and save does not make the
  // folder again.
  std::filesystem::remove_all(t_.path("data/albums"));
  auto gone = store_.list();
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.failure().message, "No such file or directory (os error 2)");
  Album c = album(kId);
  EXPECT_EQ(store_.save(c).failure().message, "No such file or directory (os error 2)");
}

TEST_F(StoreTest, RemoveDeletesAlbumLeftoverAndCache) {
  Album a = album(kId);
  ASSERT_TRUE(store_.save(a).ok());
  // Leftovers of saves cut short, in the older fixed name and in the
  // names of their own.
  const std::string tmp = store_.album_file_path(std::string(kId) + ".tmp");
  write_text(tmp, "partial");
  write_text(store_.album_file_path(std::string(kId) + ".123-4.tmp"), "partial");
  auto cache = store_.cache_for(kId);
  ASSERT_TRUE(cache.ok());
  write_text(*cache / "x_t.jpg", "jpg");
  Album other = album(kOther);
  ASSERT_TRUE(store_.save(other).ok());

  store_.remove(kId);
  // The prefix of the removed id decides which files go; the album saved under kOther must still
  // be there.
  EXPECT_EQ(test_support::names_in(store_.albums_dir()),
            std::vector<std::string>{std::string(kOther) + ".json"});
  EXPECT_FALSE(std::filesystem::exists(*cache));
  store_.remove(kId);                  // nothing left: still fine
  store_.remove("../../data/albums");  // not an id: nothing happens
  EXPECT_TRUE(std::filesystem::exists(t_.path("data/albums")));
}

TEST_F(StoreTest, CacheForMakesTheFolderOnceAndKeepsItsFiles) {
  auto first = store_.cache_for(kId);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, t_.path("cache/0123456789abcdef"));
  write_text(*first / "keep", "1");
  auto second = store_.cache_for(kId);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_text(*first / "keep"), "1");
  // A bad id is refused as in load. A plain file in the folder's place is reported as an error, so
  // a caller never gets a path it cannot put files into.
  EXPECT_EQ(store_.cache_for("../x").failure().message, kAlbumNotFound);
  write_text(t_.path("cache/fedcba9876543210"), "a file");
  EXPECT_EQ(store_.cache_for(kOther).failure().message, "File exists (os error 17)");
}

TEST_F(StoreTest, SaveFlushesTheAlbumFileAndAFailedFlushKeepsTheStoredAlbum) {
  // Without the flush a power loss after the rename could leave an empty
  // album file: a save whose flush fails must not replace the album.
  Album a = album(kId);
  ASSERT_TRUE(store_.save(a).ok());
  const std::string before = read_text(store_.album_file_path(kId));
  int flushes = 0;
  // Stands in for the system's flush: it counts the calls and fails with errno set to EIO, from
  // which the message checked below is built.
  platform::replace_sync_for_tests([&](int) {
    ++flushes;
    errno = EIO;
    return -1;
  });
  a.summary.name = "changed";
  auto s = store_.save(a);
  // The real flush is put back before the first ASSERT. A failed ASSERT leaves the test at once,
  // and later tests would then run with a flush that fails and a reference to a counter that is
  // gone.
  platform::replace_sync_for_tests({});
  ASSERT_FALSE(s.ok());
  // One call means that the save gives up at the first failed flush and does not try again.
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(s.failure().message, "Input/output error (os error 5)");
  EXPECT_EQ(read_text(store_.album_file_path(kId)), before);
  EXPECT_EQ(test_support::names_in(store_.albums_dir()),
            std::vector<std::string>{std::string(kId) + ".json"});
}

TEST_F(StoreTest, FailedWritesKeepTheStoredAlbumAndPresets) {
  Album a = album(kId);
  ASSERT_TRUE(store_.save(a).ok());
  std::vector<Preset> presets(1);
  presets[0].id = "p1";
  presets[0].name = "Mine";
  ASSERT_TRUE(store_.store_presets(presets).ok());
  const std::string album_before = read_text(store_.album_file_path(kId));
  std::vector<Preset> more = presets;
  more.push_back(presets[0]);
  more[1].id = "p2";
  a.summary.name = "changed";
  {
    // As on a full disk: no file can grow past 16 bytes.
    test_support::FileSizeLimit limit(16);
    EXPECT_EQ(store_.save(a).failure().message, "File too large (os error 27)");
    EXPECT_EQ(store_.store_presets(more).failure().message, "File too large (os error 27)");
  }
  EXPECT_EQ(read_text(store_.album_file_path(kId)), album_before);
  EXPECT_EQ(store_.load_presets(), presets);
  // names_in is compared with an exact list, so a temporary file left beside the presets would
  // show here, as one beside the albums would below.
  EXPECT_EQ(test_support::names_in(t_.path("data")),
            (std::vector<std::string>{"albums", "presets.json"}));
  EXPECT_EQ(test_support::names_in(store_.albums_dir()),
            std::vector<std::string>{std::string(kId) + ".json"});
}

TEST_F(StoreTest, PresetsRoundTripAndInvalidFilesReadEmpty) {
  EXPECT_TRUE(store_.load_presets().empty()) << "no file";
  std::vector<Preset> presets(2);
  presets[0].id = "p1";
  presets[0].name = "Quente";
  presets[0].edit.temp = 0.25f;
  presets[1].id = "p2";
  presets[1].name = "P&B";
  presets[1].edit.grayscale = true;
  ASSERT_TRUE(store_.store_presets(presets).ok());
  EXPECT_EQ(store_.load_presets(), presets);
  const std::string text = read_text(t_.path("data/presets.json"));
  EXPECT_NE(text.find("\n  {"), std::string::npos) << "indented by two spaces:\n" << text;
  EXPECT_EQ(test_support::names_in(t_.path("data")),
            (std::vector<std::string>{"albums", "presets.json"}));

  // An empty file, cut JSON, an array whose element is not a preset, and a byte that is not UTF-8.
  // None of them is an error for the caller; the list is simply empty.
  for (const char* bad : {"", "{", "[1]", "\xff"}) {
    write_text(t_.path("data/presets.json"), bad);
    EXPECT_TRUE(store_.load_presets().empty()) << bad;
  }
  ASSERT_TRUE(store_.store_presets(presets).ok()) << "a bad file is replaced";
  EXPECT_EQ(store_.load_presets(), presets);
}

TEST_F(StoreTest, TwoProcessesSavingOneAlbumNeverLoseASaveOrShowAHalfFile) {
  // Two copies of the app save the same album; with one shared temporary
  // name one would truncate the other's file and a reader would meet an
  // empty or cut album, or a save would fail after the other's rename.
  auto saver = [this](const std::string& name) {
    return [this, name]() -> std::string {
      auto store = Store::create(t_.path("data"), t_.path("cache"));
      if (!store) return store.failure().chain_text();
      Album a = album(kId);
      a.summary.name = name;
      for (int i = 0; i < 400; ++i) {
        Photo p;
        // The ids are made from the saver's name as well as the number, so the two processes write
        // different photos under the same album id.
        p.id = fnv1a64_hex(name + std::to_string(i));
        p.relPath = name + std::to_string(i) + ".jpg";
        a.photos.push_back(p);
      }
      for (int round = 0; round < 100; ++round) {
        if (Status s = store->save(a); !s) return name + ": " + s.failure().chain_text();
      }
      return "";
    };
  };
  test_support::Child first(saver("first"));
  test_support::Child second(saver("second"));
  int loads = 0;
  std::string bad;
  // Stops after 300 loads or at the first bad one. A load that finds no file yet is counted too,
  // so the loop ends even if neither child ever saves.
  for (; loads < 300 && bad.empty(); ++loads) {
    auto loaded = store_.load(kId);
    if (!loaded && loaded.failure().os_error == ENOENT) continue;  // before the first save
    if (!loaded) bad = loaded.failure().chain_text();
  }
  // Both children are waited for before any ASSERT can leave the test, so that neither is still
  // writing when the folder is checked.
  EXPECT_EQ(first.wait(), "");
  EXPECT_EQ(second.wait(), "");
  EXPECT_EQ(bad, "") << "after " << loads << " loads";
  auto last = store_.load(kId);
  ASSERT_TRUE(last.ok());
  // Which saver comes last is not fixed, but the album must be wholly one or the other, with its
  // 400 photos.
  EXPECT_TRUE(last->summary.name == "first" || last->summary.name == "second");
  EXPECT_EQ(last->photos.size(), 400u);
  EXPECT_EQ(test_support::names_in(store_.albums_dir()),
            std::vector<std::string>{std::string(kId) + ".json"});
}

TEST_F(StoreTest, AnAlbumChangedOnDiskIsReadAgain) {
  // The album read or written last is answered from memory only while its
  // file is that very version; every other writer's save is a rename.
  Album a = album(kId);
  a.summary.name = "mine";
  ASSERT_TRUE(store_.save(a).ok());
  ASSERT_EQ(store_.load(kId)->summary.name, "mine");
  const std::string file = store_.album_file_path(kId);
  const struct {
    const char* what;
    std::function<std::string()> change;  // the name the album then has
  } cases[] = {
      {"another process saves it",
       [&] {
         // The change happens in another process, so the album kept by store_ here gets no notice
         // of it. Comparing with the file is the one way left to see that it is out of date.
         test_support::Child other([&]() -> std::string {
           Store theirs = make();
           auto loaded = theirs.load(kId);
           if (!loaded) return loaded.failure().chain_text();
           loaded->summary.name = "theirs";
           Status saved = theirs.save(*loaded);
           return saved ? "" : saved.failure().chain_text();
         });
         EXPECT_EQ(other.wait(), "");
         return "theirs";
       }},
      {"a file written beside it and renamed over it",
       [&] {
         Album b = album(kId);
         b.summary.name = "renamed";
         write_text(file + ".new", b.to_json_text());
         std::filesystem::rename(file + ".new", file);
         return "renamed";
       }},
      {"a write into the file itself",
       [&] {
         // No rename takes place here, so the file has to be recognised as changed in some other
         // way. The new name is nine characters longer than "renamed", so the size changes too.
         Album b = album(kId);
         b.summary.name = "written in place";
         write_text(file, b.to_json_text());
         return "written in place";
       }},
  };
  for (const auto& c : cases) {
    // Puts the current version in memory first. Without this load the next one might read the file
    // anyway and the case would prove nothing.
    ASSERT_TRUE(store_.load(kId).ok()) << c.what;  // kept
    const std::string name = c.change();
    auto loaded = store_.load(kId);
    ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.failure().chain_text();
    EXPECT_EQ(loaded->summary.name, name) << c.what;
  }

  // A version that cannot be parsed must give its error and not the album kept from before. The
  // same goes for a removed album, which must not be answered from memory.
  write_text(file, "{}");
  auto bad = store_.load(kId);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.failure().message.find("missing field"), std::string::npos);
  ASSERT_TRUE(store_.save(a).ok());
  store_.remove(kId);
  EXPECT_EQ(store_.load(kId).failure().causes,
            std::vector<std::string>{"No such file or directory (os error 2)"});
}

TEST_F(StoreTest, AnAlbumsTextIsWhatWritingTheAlbumLoadedGives) {
  // The text is kept with the album while the file is that version, and the
  // next save copies the text of the unchanged photos from it: whatever
  // wrote the file last, the text must be the loaded album written, and a
  // save after it must write the album whole and keep what the file reads as.
  Album a = album_with_faces(kId, 3, 0.25f, -0.0f);
  const std::string file = store_.album_file_path(kId);
  // Gives the text of a as it stands at the call, stamps included, with the first occurrence of
  // from replaced. from must occur: otherwise find gives npos and replace throws.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = a.to_json_text();
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The cases run in order on one file. "kept from before" relies on the save that ends the round
  // before it, and the two failing cases come last because they skip that save. 1e39 is above the
  // largest float, about 3.4e38, so the text loaded cannot simply be the file's.
  const struct {
    const char* what;
    std::function<void()> before;
    const char* fails = nullptr;  // the failure's message
  } cases[] = {
      {"saved here", [&] { ASSERT_TRUE(store_.save(a).ok()); }},
      {"kept from before", [] {}},
      {"written by another writer", [&] { write_text(file, with("\"0.jpg\"", "\"zero.jpg\"")); }},
      {"written with spaces",
       [&] { write_text(file, with("\"photos\":[{", "\"photos\" : [ {\n")); }},
      {"a float beyond a float's range", [&] { write_text(file, with("0.25,", "1e39,")); }},
      {"not an album", [&] { write_text(file, "{}"); }, "missing field `photos` at line 1 column 2"},
      {"gone", [&] { std::filesystem::remove(file); }, kAlbumNotFound},
  };
  for (const auto& c : cases) {
    c.before();
    // The text is asked for before the album, so load_text has to notice a changed file by itself
    // and not through the load that follows.
    auto text = store_.load_text(kId);
    auto loaded = store_.load(kId);
    if (c.fails) {
      ASSERT_FALSE(text.ok()) << c.what;
      EXPECT_EQ(text.failure().message, c.fails) << c.what;
      EXPECT_EQ(text.failure().chain_text(), loaded.failure().chain_text()) << c.what;
      continue;
    }
    ASSERT_TRUE(text.ok()) << c.what << ": " << text.failure().chain_text();
    ASSERT_TRUE(loaded.ok()) << c.what;
    // Compared with the loaded album written again, not with the file: the cases with added spaces
    // and with 1e39 differ from their files on purpose.
    EXPECT_EQ(*text, loaded->to_json_text()) << c.what;
    EXPECT_EQ(store_.load_text(kId).value(), *text) << c.what << ": again";

    Album b = std::move(loaded).value();
    // One photo of three changes, so the save can reuse the text of the other two. That text must
    // not be copied from a file another writer spaced differently.
    b.photos[1].user.rating = 3;
    std::string written;
    ASSERT_TRUE(store_.save(b, written).ok()) << c.what;
    // The overload with a second argument hands back the text it wrote, which must match the file
    // byte for byte.
    EXPECT_EQ(written, read_text(file)) << c.what;
    EXPECT_EQ(read_text(file), b.to_json_text()) << c.what;
    EXPECT_EQ(*store_.load(kId), *make().load(kId)) << c.what << ": kept as the file reads";
    EXPECT_EQ(store_.load_text(kId).value(), written) << c.what;
    // Restores the plain album, so the next case starts from a file this store wrote itself.
    ASSERT_TRUE(store_.save(a).ok());
  }
}

TEST_F(StoreTest, ALongAlbumFileIsCheckedForUtf8Whole) {
  // A long file is checked in pieces: a bad byte anywhere, at a piece's
  // edge or in a long run of characters of two bytes, fails the load; the
  // characters never do.
  Album a = album(kId);
  a.photos.resize(2);
  a.photos[0].id = fnv1a64_hex("0");
  a.photos[1].id = fnv1a64_hex("1");
  std::string accents;
  // Each é takes two bytes, so this name alone is 3,000,000 bytes; with the 2,000,000 of the
  // second name the file is a little over 5,000,000.
  for (int i = 0; i < 1500000; ++i) accents += "\xc3\xa9";
  a.photos[0].name = accents;
  a.photos[1].name = std::string(2000000, 'a');
  const std::string text = a.to_json_text();
  const std::string file = store_.album_file_path(kId);
  write_text(file, text);
  auto loaded = store_.load(kId);
  ASSERT_TRUE(loaded.ok()) << loaded.failure().chain_text();
  EXPECT_EQ(loaded->photos[0].name, accents);
  // The places are one near the start, the second byte of an é in mid-run (an odd offset from the
  // first é), two neighbours at seven eighths of the length, and the very last byte.
  for (const std::size_t at : {std::size_t{10}, text.find("\xc3\xa9") + 1000001,
                               text.size() / 8 * 7, text.size() / 8 * 7 - 1, text.size() - 1}) {
    std::string bad = text;
    bad[at] = '\xff';
    write_text(file, bad);
    auto refused = store_.load(kId);
    ASSERT_FALSE(refused.ok()) << at;
    EXPECT_EQ(refused.failure().chain_text(),
              std::string(kAlbumNotFound) + ": stream did not contain valid UTF-8")
        << at;
  }
}

// Each step loads what the step before it left, so their order matters: the indexes used in a
// change refer to the album as it stands by then.
TEST_F(StoreTest, EverySaveWritesWhatAWholeWritingOfTheAlbumGives) {
  // A save writes again only the photos that changed since the text kept;
  // the file must hold exactly the album's whole text all the same, after
  // failed saves, other writers and changes of a photo's length alike.
  Album a = album_with_faces(kId, 5, 0.0f, 0.5f);
  ASSERT_TRUE(store_.save(a).ok());
  const std::string file = store_.album_file_path(kId);
  // -0.0 == 0.0 holds although the two are written differently, so a search for changed photos by
  // plain equality would miss that step. NaN is the opposite case, unequal even when nothing
  // changed.
  const struct {
    const char* what;
    std::function<void(Album&)> change;
    bool fails = false;
    std::function<void()> elsewhere = {};  // before the load
  } steps[] = {
      {"a mark", [](Album& b) { b.photos[1].user.rating = 4; }},
      {"a longer name", [](Album& b) { b.photos[1].name = "a much longer name.jpg"; }},
      {"a save that fails", [](Album& b) { b.photos[2].user.pick = 1; }, true},
      {"-0.0 for 0.0", [](Album& b) { (*b.photos[3].faces)[0].descriptor[0] = -0.0f; }},
      {"a name that is not UTF-8 and a NaN",
       [](Album& b) {
         b.photos[4].name = "x\xff.jpg";
         (*b.photos[4].faces)[0].score = std::numeric_limits<float>::quiet_NaN();
       }},
      {"a mark after another process changed a photo",
       [](Album& b) {
         // The colour was set by the other process, so it shows that the load took the new file.
         // The mark is then saved on top of it, and both must be in the text.
         EXPECT_EQ(b.photos[0].user.color, "red") << "read again";
         b.photos[1].user.rating = 1;
       },
       false,
       [&] {
         test_support::Child other([&]() -> std::string {
           Store theirs = make();
           auto loaded = theirs.load(kId);
           if (!loaded) return loaded.failure().chain_text();
           loaded->photos[0].user.color = "red";
           Status saved = theirs.save(*loaded);
           return saved ? "" : saved.failure().chain_text();
         });
         EXPECT_EQ(other.wait(), "");
       }},
      {"a photo taken away and one added",
       [](Album& b) {
         // Every photo after the second moves down one place and a copy of the first is added
         // under a new id. The count stays at five, so text reused by position alone would belong
         // to the wrong photos.
         b.photos.erase(b.photos.begin() + 1);
         b.photos.push_back(b.photos[0]);
         b.photos.back().id = fnv1a64_hex("new");
       }},
      {"a face taken away", [](Album& b) { b.photos[2].faces->clear(); }},
  };
  for (const auto& step : steps) {
    if (step.elsewhere) step.elsewhere();
    auto loaded = store_.load(kId);
    ASSERT_TRUE(loaded.ok()) << step.what;
    Album b = std::move(loaded).value();
    step.change(b);
    const std::string before = read_text(file);
    if (step.fails) {
      test_support::FileSizeLimit limit(16);
      // Set after the load and the first reading of the file. The moved album is not used again;
      // the next step loads from disk and so does not see this step's pick.
      ASSERT_FALSE(store_.save(std::move(b)).ok()) << step.what;
      EXPECT_EQ(read_text(file), before) << step.what;
      continue;
    }
    // The save stamps this copy, so its text below has the same updatedAt as the file.
    Album saved = b;
    ASSERT_TRUE(store_.save(saved).ok()) << step.what;
    EXPECT_EQ(read_text(file), saved.to_json_text()) << step.what;
    // Three views must agree: the file with the album just saved, the file with what a fresh store
    // reads from it, and this store's kept album with both.
    EXPECT_EQ(read_text(file), make().load(kId)->to_json_text()) << step.what;
    EXPECT_EQ(store_.load(kId)->to_json_text(), saved.to_json_text()) << step.what;
  }
}

TEST_F(StoreTest, AChangeThatWasNotSavedIsNotSeenByTheNextLoad) {
  // A load hands out a copy of the album kept in memory: the next load
  // answers the file's album.
  Album a = album(kId);
  a.photos.resize(1);
  a.photos[0].id = fnv1a64_hex("a.jpg");
  ASSERT_TRUE(store_.save(a).ok());
  auto changed = store_.load(kId);
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(*changed, a);
  // Changes the top level and a photo inside, so a copy that still shared its photos with the kept
  // album would be caught as well.
  changed->summary.name = "not saved";
  changed->photos[0].user.rating = 5;
  EXPECT_EQ(*store_.load(kId), a);
  {
    test_support::FileSizeLimit limit(16);
    ASSERT_FALSE(store_.save(*changed).ok());
  }
  EXPECT_EQ(*store_.load(kId), a) << "a failed save changes nothing";
  // Moves the album into the save, after which changed is not read again. What the store keeps
  // from it must still equal what the file gives.
  ASSERT_TRUE(store_.save(std::move(*changed)).ok());
  auto saved = store_.load(kId);
  EXPECT_EQ(saved->photos[0].user.rating, 5);
  EXPECT_EQ(*saved, *make().load(kId));
}

TEST_F(StoreTest, LeftoversOfSavesCutShortAreRemovedUnlessTheirWriterIsAtWork) {
  const std::filesystem::path albums = store_.albums_dir();
  const auto leftover_of = [&](const std::string& id) {
    // A save killed half-way: its temporary file stays, no longer locked.
    test_support::Child killed([&]() -> std::string {
      auto file = platform::TemporaryFile::create(albums, [&](std::string_view unique) {
        return platform::temporary_name(id + ".json", unique);
      });
      if (!file) return file.failure().message;
      if (!platform::write_all(file->fd(), std::vector<std::uint8_t>(1000, '{'))) return "write";
      ::raise(SIGKILL);
      return "not killed";
    });
    EXPECT_EQ(killed.wait(), "the child ended by signal 9");
  };
  leftover_of(kId);
  leftover_of(kOther);
  write_text(store_.album_file_path(std::string(kId) + ".tmp"), "older fixed name");
  // The user's own file, named only like a leftover.
  const std::string users = std::string(kId) + ".my-notes.tmp.json";
  write_text(albums / users, "notes");
  // Held open by this process until the test ends. It is named for the same album as the first
  // leftover, so the name alone cannot tell the two apart.
  auto live = platform::TemporaryFile::create(albums, [&](std::string_view unique) {
    return platform::temporary_name(std::string(kId) + ".json", unique);
  });
  ASSERT_TRUE(live.ok());
  const std::string live_name = live->path().filename().native();
  // Two leftovers of killed saves, the one with the fixed name, the user's notes and the live
  // file.
  ASSERT_EQ(test_support::names_in(albums).size(), 5u);

  // The album's next save removes its own leftovers, never a live one nor
  // the user's file.
  Album a = album(kId);
  ASSERT_TRUE(store_.save(a).ok());
  std::vector<std::string> names = test_support::names_in(albums);
  // The save adds the album and removes two files: the killed save's leftover for kId and the
  // fixed name. The leftover of kOther stays, as that album was not saved.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(kId) + ".json"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), live_name), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), users), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) {
                            return platform::is_temporary_of(n, std::string(kOther) + ".json");
                          }),
            1);

  // A start removes every album's, again never a live one nor the user's.
  make();
  std::vector<std::string> kept = {std::string(kId) + ".json", live_name, users};
  // Where live_name falls among the others depends on its unique part, so the expected names are
  // sorted to match the listing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(test_support::names_in(albums), kept);
}

TEST_F(StoreTest, ADamagedPresetFileIsSetAsideBeforeTheNewOneIsWritten) {
  std::vector<Preset> presets(1);
  presets[0].id = "p1";
  presets[0].name = "Quente";
  const auto file = t_.path("data/presets.json");
  auto set_aside = [&] {
    std::vector<std::string> out;
    for (const std::string& name : test_support::names_in(t_.path("data"))) {
      if (name.starts_with("presets.damaged-")) out.push_back(name);
    }
    return out;
  };
  // Missing or readable: nothing is set aside.
  ASSERT_TRUE(store_.store_presets(presets).ok());
  ASSERT_TRUE(store_.store_presets(presets).ok());
  EXPECT_TRUE(set_aside().empty());

  // Damaged twice within the same second: two names, both kept.
  for (const char* damaged : {"[{\"id\":\"p0\",\"name\":\"Minha", "\xff"}) {
    write_text(file, damaged);
    // Loading leaves the damaged file where it is; it is the next store_presets that moves it
    // aside before writing.
    EXPECT_TRUE(store_.load_presets().empty()) << "a damaged file still reads as no presets";
    ASSERT_TRUE(store_.store_presets(presets).ok());
    EXPECT_EQ(store_.load_presets(), presets);
  }
  const auto aside = set_aside();
  ASSERT_EQ(aside.size(), 2u);
  std::vector<std::string> kept;
  for (const auto& name : aside) {
    EXPECT_TRUE(name.ends_with(".json")) << name;
    // The plain name has 37 characters. A second one within the same second gets a dash and one
    // more character after the Z, which makes 39. Both are accepted, as the clock may move on
    // between the two rounds.
    EXPECT_EQ(name.size(), std::string("presets.damaged-20261216T130147Z.json").size() +
                               (name.find("Z-") != std::string::npos ? 2 : 0))
        << name;
    kept.push_back(read_text(t_.path("data/" + name)));
  }
  // Sorted by content, since a name with the extra part lists before the plain one: - (0x2D) is
  // below . (0x2E).
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"[{\"id\":\"p0\",\"name\":\"Minha", "\xff"}));
}

}  // namespace
}  // namespace quorvel::store
