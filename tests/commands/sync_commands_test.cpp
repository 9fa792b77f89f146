// The synchronous commands and the album list: answers byte for byte,
// rejections, and what they leave on disk.
#include "commands/support.hpp"

#include "base/request_cap.hpp"

#include <chrono>
#include <thread>

namespace quorvel::testing {
namespace {

using Kind = commands::Reply::Kind;

// Adds nothing to DispatcherTest; the name just groups these tests. A test that sends commands
// calls start() first, because ok(), err() and call() need the dispatcher that it sets up. ok()
// and err() give the answer's text, while call() gives the whole Reply.
class SyncCommands : public DispatcherTest {};

Json id_arg(const std::string& id) {
  return Json::object({{"id", id}});
}

TEST_F(SyncCommands, GetAlbumAnswersTheStoredAlbumAndRejectsUnknownIds) {
  start();
  std::string id = make_album("wedding", {"a.jpg", "b.jpg"});
  EXPECT_EQ(ok("get_album", id_arg(id)), album_text(id));
  // An unknown id, a path that climbs out of the folder, an id in upper case and an empty one get
  // the same answer, so a caller cannot tell a malformed id from an absent album.
  for (const char* bad : {"0000000000000000", "../../etc/passwd", "0123456789ABCDEF", ""})
    EXPECT_EQ(err("get_album", id_arg(bad)), "álbum não encontrado") << bad;
  // A file that is not an album: the reader's message, not "not found".
  std::string broken = "00000000000000aa";
  write_text(app_.data_dir / "albums" / (broken + ".json"), "{\"id\":");
  // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
  // the column number open.
  EXPECT_EQ(
      err("get_album", id_arg(broken)).rfind("EOF while parsing a value at line 1 column ", 0), 0u);
}

// How many of this process's open files are `path`.
int times_open(const fs::path& path) {
  int n = 0;
  // Each entry here is a link from a descriptor to its open file, so a file opened twice counts
  // twice. The links hold resolved absolute paths: `path` must be in that form too, or nothing
  // matches.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor may be closed by another thread between the listing and this read. The error
    // code form then gives an empty path, which does not match, where the other form would throw.
    if (fs::read_symlink(e.path(), ec) == path) ++n;
  }
  return n;
}

// `times_open(path)` once it is `n`, within two seconds (a file the store let
// go of is closed on a thread of its own).
int times_open_settled(const fs::path& path, int n) {
  // At most 200 rounds of 10 ms. The count is taken afresh after the loop, so on a timeout the
  // caller's check fails with the real number.
  for (int k = 0; k < 200 && times_open(path) != n; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return times_open(path);
}

TEST_F(SyncCommands, TheFirstAlbumListReadsItsNewestAlbumAhead) {
  // The newest album of the run's first list is read ahead (its file then
  // held open, as the album read is kept); get_album still answers the file
  // as it is when asked, and neither a later list nor a first one while an
  // album is kept reads ahead, so the album opened stays the one kept.
  start();
  const std::string older = make_album("older", {"a.jpg"});
  const std::string newest = make_album("newest", {"b.jpg", "c.jpg"});
  const fs::path older_file = store_->album_file_path(older);
  const fs::path newest_file = store_->album_file_path(newest);
  // Both albums are taken into memory before the store is let go, because stamp() rewrites their
  // files without it.
  Album older_album = album(older);
  Album newest_album = album(newest);
  store_.reset();  // holds no file open from here on
  // Written by another writer.
  const auto stamp = [&](Album& a, const fs::path& file, std::int64_t updated,
                         const std::string& name) {
    a.summary.updatedAt = updated;
    a.summary.name = name;
    // The exact text written is handed back, so that get_album can be compared with it byte for
    // byte.
    std::string text = a.to_json_text();
    write_text(file, text);
    return text;
  };
  // The stamps 1000 and 2000 decide which album is newest, whatever times the albums got when they
  // were made.
  const std::string older_text = stamp(older_album, older_file, 1000, "older");
  stamp(newest_album, newest_file, 2000, "newest");
  // The counts below mean something only from a start of zero: a descriptor left open by the
  // set-up would pass for one held by the dispatcher.
  ASSERT_EQ(times_open(older_file) + times_open(newest_file), 0);

  ok("list_albums");
  // The list may answer before the read-ahead has finished, so the descriptors are counted after
  // the pending work is drained.
  dispatcher_->drain();
  EXPECT_EQ(times_open(newest_file), 1) << "read ahead";
  EXPECT_EQ(times_open(older_file), 0);

  // The new text carries the same updatedAt of 2000, so a kept copy cannot be judged current by
  // that stamp alone; the new name has to show up in the answer.
  const std::string changed = stamp(newest_album, newest_file, 2000, "changed after the list");
  EXPECT_EQ(ok("get_album", id_arg(newest)), changed);

  // Opening the older album makes it the one kept in place of the newest. The second list must
  // leave that as it is.
  EXPECT_EQ(ok("get_album", id_arg(older)), older_text);
  ok("list_albums");
  dispatcher_->drain();
  // The wait is for the newest file, which is closed on another thread. The older one should
  // simply have stayed open, so it is counted at once.
  EXPECT_EQ(times_open_settled(newest_file, 0), 0);
  EXPECT_EQ(times_open(older_file), 1) << "the album opened is still kept";

  // A run that opened an album before its first list keeps that album.
  dispatcher_.reset();
  start();
  store_.reset();
  // Waits until the previous dispatcher's hold on the older file is gone; otherwise the final
  // count of 1 could be a leftover from that run.
  ASSERT_EQ(times_open_settled(older_file, 0), 0);
  EXPECT_EQ(ok("get_album", id_arg(older)), older_text);
  ok("list_albums");
  dispatcher_->drain();
  // This would be 1 if the first list read ahead although an album was already kept.
  EXPECT_EQ(times_open(newest_file), 0);
  EXPECT_EQ(times_open(older_file), 1);
}

TEST_F(SyncCommands, AlbumChangesOnAMissingAlbumCreateNoFile) {
  start();
  const std::string none = "00000000000000ff";
  EXPECT_EQ(err("rename_album", Json::object({{"id", none}, {"name", "x"}})),
            "álbum não encontrado");
  EXPECT_EQ(err("set_cull", Json::object({{"id", none}, {"cull", 1}})), "álbum não encontrado");
  EXPECT_EQ(err("add_analysis_time", Json::object({{"id", none}, {"ms", 1}})),
            "álbum não encontrado");
  // is_empty throws if the folder does not exist, so this also needs start() to have made it. A
  // leftover temporary file would fail the check as well as an album.
  EXPECT_TRUE(fs::is_empty(app_.data_dir / "albums"));
}

TEST_F(SyncCommands, RenameTrimsUnicodeWhiteSpaceAtBothEnds) {
  start();
  std::string id = make_album("a", {});
  // The names are UTF-8 bytes, so the trimming has to work on whole characters: the no-break space
  // is the pair C2 A0. A name made up of white space alone is stored as empty, not refused.
  struct {
    const char* sent;
    const char* stored;
  } cases[] = {
      {"  word  ", "word"},
      {"two words", "two words"},
      {" \t\xC2\xA0 ", ""},                           // space, tab, no-break space
      {"\xE3\x80\x80n\xC3\xA3o\xE2\x80\xA8", "não"},  // U+3000 ... U+2028
      {"", ""},
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // U+200B is not white space
  };
  // The cases rename one album in turn, so an ignored rename shows up as the name from the case
  // before: the empty name, for instance, has to replace "não".
  for (const auto& c : cases) {
    EXPECT_EQ(ok("rename_album", Json::object({{"id", id}, {"name", c.sent}})), "null");
    EXPECT_EQ(album(id).summary.name, c.stored) << c.sent;
  }
}

TEST_F(SyncCommands, RenamingMovesTheAlbumToTheFrontOfTheList) {
  start();
  std::string first = make_album("first", {});
  std::string second = make_album("second", {});
  // Both saved within the same millisecond or not: rename stamps a later time.
  Album a = album(first);
  // Zero makes the first album the oldest, so that its place at the front afterwards has to come
  // from the rename and not from the order of creation.
  a.summary.updatedAt = 0;
  ASSERT_TRUE(store_->save(a).ok());
  auto list = store_->list_album_summaries();
  ASSERT_TRUE(list.ok());
  ok("rename_album", Json::object({{"id", first}, {"name", "renamed"}}));
  auto now = store_->list_album_summaries();
  ASSERT_TRUE(now.ok());
  std::string expected;
  // The expected text is built from the store's own list, which ties the command to the store's
  // order and format. The checks on entry 0 then pin the order itself.
  AlbumSummary::list_to_json_text(*now, expected);
  EXPECT_EQ(ok("list_albums"), expected);
  ASSERT_EQ(now->size(), 2u);
  EXPECT_EQ((*now)[0].id, first);
  EXPECT_EQ((*now)[0].name, "renamed");
  (void)second;
}

TEST_F(SyncCommands, SetCullStoresAnyValueAndNullReadsBackAsNull) {
  start();
  std::string id = make_album("a", {});
  ok("set_cull",
     Json::object(
         {{"id", id}, {"cull", Json::object({{"mode", "auto"}, {"b", Json::array({1, 2.5})}})}}));
  // The keys come back with b before mode although they were given the other way round, so the
  // stored text does not depend on the sender's order.
  EXPECT_EQ(json::to_text(*album(id).cull), "{\"b\":[1,2.5],\"mode\":\"auto\"}");
  ok("set_cull", Json::object({{"id", id}, {"cull", nullptr}}));
  // A null cull is an empty optional in memory, yet the album's text still spells out the key with
  // null instead of leaving it out.
  EXPECT_FALSE(album(id).cull.has_value());
  std::string answer = ok("get_album", id_arg(id));
  EXPECT_NE(answer.find("\"cull\":null"), std::string::npos);
}

TEST_F(SyncCommands, AnalysisTimeAddsUpAndSaturatesInsteadOfWrapping) {
  start();
  std::string id = make_album("a", {});
  // Adds the time through the command, then returns the total as read back from the stored album,
  // so each check below builds on the sums before it.
  auto add = [&](std::uint64_t ms) {
    EXPECT_EQ(ok("add_analysis_time", Json::object({{"id", id}, {"ms", ms}})), "null");
    return album(id).summary.analysisMs;
  };
  // Adding 0 still records a total: the optional holds 0 and is not empty.
  EXPECT_EQ(add(0), std::optional<std::uint64_t>(0));
  EXPECT_EQ(add(1500), std::optional<std::uint64_t>(1500));
  EXPECT_EQ(add(500), std::optional<std::uint64_t>(2000));
  // 2000 plus UINT64_MAX would wrap around to 1999, and one more on top of the maximum would wrap
  // to 0; the total stays at the maximum in both cases.
  EXPECT_EQ(add(UINT64_MAX), std::optional<std::uint64_t>(UINT64_MAX));
  EXPECT_EQ(add(1), std::optional<std::uint64_t>(UINT64_MAX));
  // Adding time does not mark the album as analysed.
  EXPECT_FALSE(album(id).summary.analyzedAt.has_value());
}

TEST_F(SyncCommands, RemoveAlbumAnswersNullAndTouchesNothingForOddIds) {
  start();
  std::string id = make_album("a", {"p.jpg"});
  fs::path cache = app_.cache_dir / id;
  ASSERT_TRUE(fs::exists(cache));
  fs::path outside = root_ / "keep.json";
  write_text(outside, "x");
  // Removing an album that is not there counts as done and answers null, unlike get_album and
  // rename_album, which reject an unknown id. The real album must outlive these calls.
  for (const char* odd : {"../keep", "ffffffffffffffff", "a/b"})
    EXPECT_EQ(ok("remove_album", id_arg(odd)), "null");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(app_.data_dir / "albums" / (id + ".json")));
  EXPECT_EQ(ok("remove_album", id_arg(id)), "null");
  EXPECT_FALSE(fs::exists(app_.data_dir / "albums" / (id + ".json")));
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SyncCommands, ReadCachedServesOnlyFilesInsideTheCache) {
  start();
  fs::path folder = app_.cache_dir / "0123456789abcdef";
  fs::create_directories(folder);
  // The length of 7 is given because the data holds a zero byte, at which a plain literal would
  // end: FF, D8, 00 and the four letters.
  write_text(folder / "a_t.jpg", std::string("\xff\xd8\x00jpeg", 7));
  write_text(folder / "empty", "");
  fs::path outside = root_ / "secret.txt";
  write_text(outside, "secret");
  // The link itself lies in the cache but its target does not, so the path has to be judged by
  // where it leads.
  fs::create_symlink(outside, folder / "link");
  // A folder beside the cache, not in it. Its path can begin with the same text as the cache's, so
  // comparing strings by prefix is not enough; whole path components have to match.
  fs::path sibling = root_ / "cache" / "app.quorvel.desktop-x";
  fs::create_directories(sibling);
  write_text(sibling / "f", "x");
  std::string album_file = make_album("a", {});
  fs::path album_path = app_.data_dir / "albums" / (album_file + ".json");

  // `bytes` is an optional because an empty file is a proper answer of zero bytes, which an empty
  // string could not tell apart from a rejection.
  struct {
    std::string path;
    std::optional<std::string> bytes;  // else the rejection
    std::string rejection;
  } cases[] = {
      {(folder / "a_t.jpg").string(), std::string("\xff\xd8\x00jpeg", 7), ""},
      {(folder / ".." / "0123456789abcdef" / "." / "a_t.jpg").string(),
       std::string("\xff\xd8\x00jpeg", 7), ""},
      {(folder / "empty").string(), std::string(), ""},
      {(folder / "link").string(), std::nullopt, "caminho fora do cache"},
      {album_path.string(), std::nullopt, "caminho fora do cache"},
      {(sibling / "f").string(), std::nullopt, "caminho fora do cache"},
      {(folder / "missing.jpg").string(), std::nullopt, "No such file or directory (os error 2)"},
      {folder.string(), std::nullopt, "Is a directory (os error 21)"},
      {app_.cache_dir.string(), std::nullopt, "Is a directory (os error 21)"},
      {(folder / "a_t.jpg").string() + std::string("\0x", 2), std::nullopt,
       "file name contained an unexpected NUL byte"},
  };
  // Inside the cache the system's own message comes through, as for a missing file or a folder,
  // and the cache folder itself counts as inside. A path that leads outside gets the cache message
  // though its file exists.
  for (const auto& c : cases) {
    auto r = call("read_cached", Json::object({{"path", c.path}}));
    if (c.bytes) {
      ASSERT_EQ(r.kind, Kind::Bytes) << c.path << ": " << r.text;
      EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), *c.bytes) << c.path;
    } else {
      EXPECT_EQ(r.kind, Kind::Rejection) << c.path;
      EXPECT_EQ(r.text, c.rejection) << c.path;
    }
  }
}

TEST_F(SyncCommands, ReadCachedResolvesARelativePathFromTheCurrentFolder) {
  start();
  fs::path folder = app_.cache_dir / "0123456789abcdef";
  fs::create_directories(folder);
  write_text(folder / "t.jpg", "abc");
  fs::path before = fs::current_path();
  fs::current_path(app_.cache_dir);
  auto r = call("read_cached", Json::object({{"path", "0123456789abcdef/t.jpg"}}));
  // The current folder belongs to the whole process. It is put back before the first check, since
  // a failing ASSERT leaves the test at once and later tests would run in the wrong folder.
  fs::current_path(before);
  ASSERT_EQ(r.kind, Kind::Bytes) << r.text;
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "abc");
}

// The page takes a file answer whole: a file above the request cap is
// refused from its size, before any of it is read (the files are sparse).
TEST_F(SyncCommands, ReadCachedRefusesAFileAboveTheRequestCap) {
  start();
  fs::path folder = app_.cache_dir / "0123456789abcdef";
  fs::create_directories(folder);
  // The cap itself is still answered and one byte more is not. 3 GiB is 3221225472, more than a
  // signed 32-bit size can hold, so it also shows that the size is kept in a wider type; the shift
  // needs the 64-bit operand for the same reason.
  const struct {
    std::uint64_t size;
    bool answered;
  } cases[] = {
      {kMaxRequestBody, true}, {kMaxRequestBody + 1, false}, {std::uint64_t{3} << 30, false}};
  for (const auto& c : cases) {
    const fs::path file = folder / ("big" + std::to_string(c.size));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the file this way writes no data, and the gap reads back as zeros.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
    ::close(fd);
    auto r = call("read_cached", Json::object({{"path", file.string()}}));
    if (c.answered) {
      ASSERT_EQ(r.kind, Kind::Bytes) << c.size << ": " << r.text;
      EXPECT_EQ(r.bytes.size(), c.size);
    } else {
      EXPECT_EQ(r.kind, Kind::Rejection) << c.size;
      EXPECT_EQ(r.text, "o arquivo passa do limite de 256 MiB") << c.size;
      EXPECT_TRUE(r.bytes.empty()) << c.size;
    }
    fs::remove(file);
  }
}

// The host hands its command line to the dispatcher: the first argument
// that is not an option and names a folder is the start-up folder.
TEST_F(SyncCommands, StartupFolderComesFromTheHostsCommandLine) {
  ::unsetenv("QUORVEL_OPEN");
  fs::create_directories(root_ / "shoot");
  write_text(root_ / "file.jpg", "x");
  // Taken in order: -v is an option, the next path does not exist, file.jpg is not a folder, and
  // \xff names nothing that exists. So shoot is chosen, and root_ comes too late although it is a
  // folder.
  start({}, {"quorvel", "-v", (root_ / "missing").string(), (root_ / "file.jpg").string(), "\xff",
             (root_ / "shoot").string(), root_.string()});
  EXPECT_EQ(ok("startup_folder"), "\"" + (root_ / "shoot").string() + "\"");
  dispatcher_.reset();
  // Only the program's own name: the variable decides.
  start({}, {(root_ / "shoot").string()});
  // The program's name is itself a folder here, which shows that the search begins after it.
  EXPECT_EQ(ok("startup_folder"), "null");
  ::setenv("QUORVEL_OPEN", "/elsewhere", 1);
  // The variable was set after start(), so it is read when the command runs and not at set-up.
  EXPECT_EQ(ok("startup_folder"), "\"/elsewhere\"");
  ::unsetenv("QUORVEL_OPEN");
}

TEST_F(SyncCommands, StartupViewAndFolderComeFromTheEnvironment) {
  start();
  ::unsetenv("QUORVEL_VIEW");
  ::unsetenv("QUORVEL_OPEN");
  EXPECT_EQ(ok("startup_view"), "null");
  // The command line holds only the program's name, so only the variable counts.
  EXPECT_EQ(ok("startup_folder"), "null");
  ::setenv("QUORVEL_VIEW", "grid \"x\"", 1);
  ::setenv("QUORVEL_OPEN", "", 1);
  // The value is answered as JSON text, so its quotes are escaped. A variable that is set but
  // empty gives an empty string, which differs from null.
  EXPECT_EQ(ok("startup_view"), "\"grid \\\"x\\\"\"");
  EXPECT_EQ(ok("startup_folder"), "\"\"");
  ::setenv("QUORVEL_VIEW", "\xff", 1);
  // A lone FF byte is not valid UTF-8 and cannot go into a JSON string, so the variable counts as
  // not set.
  EXPECT_EQ(ok("startup_view"), "null");
  ::unsetenv("QUORVEL_VIEW");
  ::unsetenv("QUORVEL_OPEN");
}

TEST_F(SyncCommands, PresetsRoundTripInOrder) {
  start();
  EXPECT_EQ(ok("list_presets"), "[]");
  // p2 stands before p1, so a list sorted by id would fail the checks below.
  const Json two = Json::array({
      Json::object({{"id", "p2"}, {"name", "Quente"}, {"edit", Json::object({{"temp", 0.25}})}}),
      Json::object({{"id", "p1"},
                    {"name", "Frio"},
                    {"edit", Json::object({{"temp", -0.5}, {"auto", true}})}}),
  });
  EXPECT_EQ(ok("save_presets", Json::object({{"presets", two}})), "null");
  auto stored = store_->load_presets();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id, "p2");
  EXPECT_EQ(stored[1].id, "p1");
  std::string expected;
  Preset::list_to_json_text(stored, expected);
  EXPECT_EQ(ok("list_presets"), expected);
  // `edit` is missing too; the message names the first missing field.
  EXPECT_EQ(
      err("save_presets", Json::object({{"presets", Json::array({Json::object({{"id", "x"}})})}})),
      "invalid args `presets` for command `save_presets`: missing field `name`");
}

Json open_args(const std::string& app, const std::vector<std::string>& paths) {
  return Json::object({{"appPath", app}, {"paths", Json::array_of(paths)}});
}

TEST_F(SyncCommands, OpenInAppStartsOnlyAnEditorThatIsFoundNow) {
  start();
  EXPECT_EQ(ok("find_apps"), "[]");
  // A program that exists on disk is still refused, because the engine's list of found editors is
  // empty at this point.
  EXPECT_EQ(err("open_in_app", open_args("/usr/bin/sh", {"-c"})), "programa não encontrado");
  EXPECT_TRUE(engine_->opened.empty());
  // The list changes after start() and counts from the next call on, so the editors are looked up
  // each time and not remembered.
  engine_->apps = {{"bridge", "Bridge", "/apps/Bridge.app"}};
  EXPECT_EQ(ok("find_apps"),
            "[{\"key\":\"bridge\",\"name\":\"Bridge\",\"path\":\"/apps/Bridge.app\"}]");
  EXPECT_EQ(ok("open_in_app", open_args("/apps/Bridge.app", {})), "null");
  EXPECT_EQ(ok("open_in_app", open_args("/apps/Bridge.app", {"/a b", "/$(x)"})), "null");
  ASSERT_EQ(engine_->opened.size(), 2u);
  EXPECT_TRUE(engine_->opened[0].second.empty());
  // The paths arrive as separate, unchanged strings: the blank does not split one and $(x) is not
  // expanded, as a shell would do.
  EXPECT_EQ(engine_->opened[1].second, (std::vector<std::string>{"/a b", "/$(x)"}));
  // Only absolute paths: "-x" would reach the editor as an option.
  for (const char* path : {"-x", "a.jpg", ""}) {
    // A good path comes first each time, so one bad path rejects the whole call before anything is
    // started; the count of opened calls stays at 2.
    EXPECT_EQ(err("open_in_app", open_args("/apps/Bridge.app", {"/ok.jpg", path})),
              "caminho não absoluto: " + std::string(path));
  }
  EXPECT_EQ(engine_->opened.size(), 2u);
  engine_->open_failure = Failure("Permission denied (os error 13)");
  EXPECT_EQ(err("open_in_app", open_args("/apps/Bridge.app", {})),
            "Permission denied (os error 13)");
}

TEST_F(SyncCommands, SessionCommandsPassTheAccountTextsThrough) {
  start();
  account_->next = std::string("{\"provider\":\"olvo\",\"profile\":{},\"savedAt\":5}");
  EXPECT_EQ(ok("session_load"), "{\"provider\":\"olvo\",\"profile\":{},\"savedAt\":5}");
  // Only the message reaches the caller, not the further detail "deeper". The prepared answer
  // serves both calls that follow.
  account_->next = Failure("cofre do sistema: locked", {"deeper"});
  EXPECT_EQ(err("session_clear"), "cofre do sistema: locked");
  EXPECT_EQ(
      err("session_save",
          Json::object({{"provider", "x"}, {"accessToken", "t"}, {"profile", Json::object({})}})),
      "cofre do sistema: locked");
  // One load, one clear and one save: the rejected calls reached the account as well.
  EXPECT_EQ(account_->seen.size(), 3u);
}

TEST_F(SyncCommands, AThrowingCommandIsRejectedAndLaterCallsGoOn) {
  start();
  engine_->throw_in_find_apps = true;
  // The exception's text is put in quotes, and the quotes within it are escaped. The same
  // dispatcher then has to answer the next call.
  EXPECT_EQ(err("find_apps"), "command find_apps failed with message \"no \\\"disk\\\"\"");
  engine_->throw_in_find_apps = false;
  EXPECT_EQ(ok("find_apps"), "[]");
}

TEST_F(SyncCommands, SetupFailsWhenAFileStandsWhereTheAlbumsFolderGoes) {
  fs::create_directories(app_.data_dir);
  write_text(app_.data_dir / "albums", "not a folder");
  Services s;
  s.image = engine_;
  s.account = account_;
  // create() is called directly, without start(), so that the failure itself can be examined.
  auto d = commands::Dispatcher::create(app_, s, {"quorvel"});
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.failure().message, "File exists (os error 17)");
  // The albums folder comes before the cache folder in the set-up, so a failure there leaves no
  // cache folder behind.
  EXPECT_FALSE(fs::exists(app_.cache_dir));
}

}  // namespace
}  // namespace quorvel::testing
