// quorvel-dispatch as a process: a short scripted session over its lines.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "store/ids.hpp"
#include "support/files.hpp"
#include "support/json_args.hpp"

// Runs the dispatch program as a child process and checks what it writes to its pipes: one JSON
// call per line goes in, answers and event lines come out. The tests start their drivers on a
// temporary root that holds the photos as well as the data and cache folders. A driver that got
// its data folder runs until its input ends, so a test closes the input and then takes the exit
// status. Drivers on the same root compete for one data folder, which the last two tests rely on.
extern char** environ;

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// A running driver with pipes to its standard input and output; its
// standard error goes to `errors` when one is given.
class Driver {
 public:
  Driver(const fs::path& root, const std::vector<std::string>& extra_args,
         const fs::path& errors = {}) {
    const char* build = std::getenv("QUORVEL_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/quorvel-dispatch";
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other drivers started later. If one of them inherited
    // in[1], closing it here would not end the first driver's input. The copies that dup2 makes as
    // 0 and 1 do not carry the flag, so the child keeps those.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&fa, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      // The caller's own folders and start folder must not reach the driver; a test would
      // otherwise work on real user data. The two XDG variables it needs are added again below,
      // pointing under root.
      if (v.rfind("XDG_", 0) == 0 || v.rfind("QUORVEL_OPEN=", 0) == 0) continue;
      env_text.push_back(v);
    }
    env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env_text.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    std::vector<char*> env;
    // The pointers lead into the strings of env_text, so they are taken only once that list is
    // complete. Growing it afterwards could move the strings and leave the pointers dangling. The
    // arguments below follow the same order.
    for (auto& v : env_text) env.push_back(v.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text{program};
    arg_text.insert(arg_text.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), env.data()), 0)
        << program;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's own ends are left open at this point. A copy of out[1] kept here would
    // stop line() from ever seeing the end of output, even after the driver had exited.
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
  }
  ~Driver() {
    // Input is closed first, so a driver still reading sees the end and can finish; the wait at
    // the end would otherwise block for good. After exit_status() or a true ended(), pid_ is -1
    // and nothing is waited for twice.
    close_input();
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Adds the newline itself, so the caller passes one line without it. The pipe blocks, so a line
  // larger than its buffer waits here until the driver has read enough of it.
  void send(const std::string& line) {
    std::string l = line + "\n";
    EXPECT_EQ(::write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The next output line, or "" at the end.
  std::string line() {
    char* buf = nullptr;
    size_t cap = 0;
    // Blocks until a whole line or the end of output arrives. At the end getline gives -1, which
    // becomes the empty string that callers take as "no more output".
    ssize_t n = ::getline(&buf, &cap, from_);
    std::string s = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    std::free(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Output lines up to the answer of `id`; events and other answers are kept.
  std::string answer_of(const std::string& id_json, std::vector<std::string>* others = nullptr) {
    for (;;) {
      std::string l = line();
      if (l.empty()) return l;
      // The id is compared as JSON text, so a string id is passed with its quotes. The comma
      // closes the match: looking for 1 finds {"id":1, but not {"id":10, which starts the same
      // way.
      if (l.rfind("{\"id\":" + id_json + ",", 0) == 0) return l;
      if (others) others->push_back(l);
    }
  }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // Closes the input, waits for the end and remembers the status, so a second call gives the same
  // value without waiting. A driver killed by a signal gives -1, since it has no exit code.
  int exit_status() {
    close_input();
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  // Whether it has ended by itself (its input still open); its status is
  // then kept for exit_status().
  bool ended() {
    int status = 0;
    if (pid_ <= 0) return true;
    // With WNOHANG the call returns 0 at once while the child still runs, and its pid once it has
    // ended. That second result also reaps it, so the status has to be stored here or it would be
    // lost.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
};

class DriverSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The contents are single letters and no images, yet both files count as photos when the
    // folder is opened. The space in "day one" takes a path with a blank through the scan.
    tmp_.file("shoot/day one/a.jpg", "x");
    tmp_.file("shoot/b.jpg", "y");
  }
  TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  const fs::path& root_ = tmp_.path();
};

// One input line: a call of `cmd` with the arguments.
std::string call(Json id, const std::string& cmd, Json args) {
  // The id can be any JSON value; the tests send numbers, a string and an array, and expect each
  // back in the form it was sent.
  return Json::object({{"id", std::move(id)}, {"cmd", cmd}, {"args", std::move(args)}});
}

TEST_F(DriverSession, OpensListsRenamesMarksAndReadsACachedFile) {
  fs::path shoot = root_ / "shoot";
  // The flag and the folder that does not exist come first, so the answer to startup_folder shows
  // that both are passed over and the first existing folder is taken.
  Driver d(root_, {"-v", (root_ / "missing").string(), shoot.string()});

  d.send(call(1, "startup_folder", Json::object({})));
  EXPECT_EQ(d.line(), "{\"id\":1,\"ok\":" + Json(shoot.string()).text() + "}");

  d.send(call("open", "open_folder", Json::object({{"path", shoot.string()}})));
  std::string opened = d.answer_of("\"open\"");
  ASSERT_EQ(opened.rfind("{\"id\":\"open\",\"ok\":{", 0), 0u) << opened;
  auto parsed = json::parse(opened);
  ASSERT_TRUE(parsed.ok());
  const json::Value* album = parsed->find("ok");
  ASSERT_TRUE(album && album->find("id") && album->find("photos"));
  std::string id = album->find("id")->as_string();
  // An album's id is the hash of its canonical path. The test resolves links as well, because a
  // temporary folder reached through a link would otherwise hash differently.
  EXPECT_EQ(id, store::fnv1a64_hex(fs::canonical(shoot).string()));
  EXPECT_EQ(album->find("photos")->as_array().size(), 2u);

  // The blanks around the name are there to be trimmed: list_albums below shows it as "Casamento".
  d.send(call(Json::array({2}), "rename_album",
              Json::object({{"id", id}, {"name", "  Casamento  "}})));
  EXPECT_EQ(d.line(), "{\"id\":[2],\"ok\":null}");
  d.send(
      call(3, "set_cull", Json::object({{"id", id}, {"cull", Json::object({{"mode", "auto"}})}})));
  EXPECT_EQ(d.line(), "{\"id\":3,\"ok\":null}");
  d.send(call(4, "list_albums", Json::object({})));
  std::string listed = d.line();
  EXPECT_EQ(listed.rfind("{\"id\":4,\"ok\":[{\"id\":\"" + id + "\",\"name\":\"Casamento\",", 0), 0u)
      << listed;

  d.send(call(5, "get_album", Json::object({{"id", id}})));
  EXPECT_NE(d.line().find("\"cull\":{\"mode\":\"auto\"}"), std::string::npos);

  fs::path cached = root_ / "cache" / "app.quorvel.desktop" / id / "x_t.jpg";
  fs::create_directories(cached.parent_path());
  // The length is given because the text starts with a zero byte and would otherwise be taken as
  // empty. The bytes 00 ff 10 split into the six-bit values 0, 15, 60 and 16, which are A, P, 8
  // and Q in base64.
  write_text(cached, std::string("\x00\xff\x10", 3));
  d.send(call(6, "read_cached", Json::object({{"path", cached.string()}})));
  EXPECT_EQ(d.line(), "{\"id\":6,\"bytes\":\"AP8Q\"}");
  // This file exists and can be read, so the refusal comes from its place outside the cache folder
  // alone.
  d.send(call(7, "read_cached", Json::object({{"path", (root_ / "shoot" / "b.jpg").string()}})));
  EXPECT_EQ(d.line(), "{\"id\":7,\"err\":\"caminho fora do cache\"}");

  // Lines that are not calls, unknown commands and byte payloads.
  d.send("not json");
  EXPECT_EQ(d.line().rfind("{\"id\":null,\"err\":", 0), 0u);
  // Valid JSON, but without an id there is nothing to echo, so the answer carries null just as for
  // the broken line before.
  d.send(Json::object({{"cmd", "list_albums"}}));
  EXPECT_EQ(d.line().rfind("{\"id\":null,\"err\":", 0), 0u);
  d.send(call(8, "list_album", Json::object({})));
  EXPECT_EQ(d.line(), "{\"id\":8,\"err\":\"Command list_album not found\"}");
  // A call may carry "bytes" in place of "args". The payload decodes well here, but it has no
  // named values, so a command that needs the key id rejects it.
  d.send(Json::object({{"id", 9}, {"cmd", "get_album"}, {"bytes", "AQID"}}));
  EXPECT_EQ(
      d.line(),
      "{\"id\":9,\"err\":\"invalid args `id` for command `get_album`: command get_album expected a "
      "value for key id but the IPC call used a bytes payload\"}");

  // The base64 is broken but the line around it parses, so the error still comes back under id 11
  // and not under null.
  d.send(Json::object({{"id", 11}, {"cmd", "get_album"}, {"bytes", "A!=="}}));
  EXPECT_EQ(d.line(), "{\"id\":11,\"err\":\"linha inválida: \\\"bytes\\\" não é base64\"}");

  // An asynchronous call left running at the end of input is still answered.
  d.send(call(10, "update_photos", Json::object({{"id", id}, {"patches", Json::array({})}})));
  d.close_input();
  EXPECT_EQ(d.answer_of("10"), "{\"id\":10,\"ok\":{}}");
  EXPECT_EQ(d.line(), "");
  EXPECT_EQ(d.exit_status(), 0);
}

// An album saved by another program: the driver reads it again, so it
// neither answers nor overwrites the version it kept.
TEST_F(DriverSession, MarksSavedByAnotherProcessAreSeenAndKept) {
  fs::path shoot = root_ / "shoot";
  Driver first(root_, {});
  first.send(call(1, "open_folder", Json::object({{"path", shoot.string()}})));
  auto opened = json::parse(first.answer_of("1"));
  ASSERT_TRUE(opened.ok());
  const json::Value& photos = *opened->find("ok")->find("photos");
  const std::string id = opened->find("ok")->find("id")->as_string();
  const std::string a = photos.as_array()[0].find("id")->as_string();
  const std::string b = photos.as_array()[1].find("id")->as_string();
  // Sets the rating of one photo and waits for the answer, so the change has been taken in before
  // the next step of the test.
  auto mark = [&](Driver& d, int call_id, const std::string& photo, int rating) {
    d.send(call(call_id, "update_photos",
                Json::object({{"id", id},
                              {"patches", Json::array({Json::object(
                                              {{"id", photo},
                                               {"user", Json::object({{"rating", rating}})}})})}})));
    EXPECT_EQ(d.answer_of(std::to_string(call_id)),
              "{\"id\":" + std::to_string(call_id) + ",\"ok\":{}}");
  };
  // Gives the ratings in the album's photo order as JSON text, so an unset one appears as "null".
  // The photos a and b are the first and second entries.
  auto ratings = [&](Driver& d, int call_id) {
    d.send(call(call_id, "get_album", Json::object({{"id", id}})));
    auto album = json::parse(d.answer_of(std::to_string(call_id)));
    std::vector<std::string> out;
    for (const json::Value& p : album->find("ok")->find("photos")->as_array())
      out.push_back(json::to_text(*p.find("user")->find("rating")));
    return out;
  };
  const auto album_file = [&](const fs::path& root) {
    return root / "data" / "app.quorvel.desktop" / "albums" / (id + ".json");
  };
  mark(first, 2, a, 5);
  EXPECT_EQ(ratings(first, 3), (std::vector<std::string>{"5", "null"}));
  {
    // The other program: a driver on a copy of the data folder (this one
    // holds the folder), whose saved album then replaces ours by a rename.
    const TempDir other;
    fs::copy(root_ / "data", other / "data", fs::copy_options::recursive);
    Driver second(other.path(), {});
    // The copied folder already has the 5, which shows that the first driver's mark was on disk
    // when its answer came.
    EXPECT_EQ(ratings(second, 1), (std::vector<std::string>{"5", "null"}));
    mark(second, 2, b, 2);
    // Waiting for the exit here means the second driver is done writing before its album file is
    // copied.
    EXPECT_EQ(second.exit_status(), 0);
    // The copy is written beside the target, so the rename stays on one file system and swaps the
    // file in one step. The first driver can see the old album or the new one, but never half of
    // one.
    const fs::path next = album_file(root_).string() + ".next";
    fs::copy_file(album_file(other.path()), next);
    fs::rename(next, album_file(root_));
  }
  EXPECT_EQ(ratings(first, 4), (std::vector<std::string>{"5", "2"}));
  // This save has to start from the file as it is now. A driver working from its kept version
  // would write the rating of b back to null.
  mark(first, 5, a, 1);
  EXPECT_EQ(ratings(first, 6), (std::vector<std::string>{"1", "2"}));
  EXPECT_NE(read_text(album_file(root_)).find("\"rating\":2"), std::string::npos)
      << "the other's mark stays";
  EXPECT_EQ(first.exit_status(), 0);
}

TEST_F(DriverSession, AnalysisEventsComeAsEventLines) {
  Driver d(root_, {});
  fs::path shoot = root_ / "shoot";
  d.send(call(1, "open_folder", Json::object({{"path", shoot.string()}})));
  std::string opened = d.answer_of("1");
  auto parsed = json::parse(opened);
  ASSERT_TRUE(parsed.ok()) << opened;
  std::string id = parsed->find("ok")->find("id")->as_string();
  d.send(call(2, "analyze_album", Json::object({{"id", id}, {"force", false}})));
  std::vector<std::string> others;
  std::string answer = d.answer_of("2", &others);
  // Only the id is checked, so a result and an error both pass; the subject of this test is the
  // event that comes before.
  EXPECT_EQ(answer.rfind("{\"id\":2,", 0), 0u) << answer;
  ASSERT_FALSE(others.empty());
  EXPECT_EQ(others[0], "{\"event\":\"analysis-progress\",\"payload\":{\"albumId\":\"" + id +
                           "\",\"phase\":\"images\",\"done\":0,\"total\":2}}");
  EXPECT_EQ(d.exit_status(), 0);
}

// libpng calls this for each piece of output. The io pointer is the string given to
// png_set_write_fn, so the pieces join up there in order.
void append_png(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

// An RGB PNG of noise, stored without compression: about 3 bytes a pixel.
std::string noise_png(std::uint32_t side) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return "";
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_compression_level(png, 0);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t(side) * 3);
  std::uint32_t seed = 5;
  for (std::uint32_t y = 0; y < side; ++y) {
    // The seed is fixed, so every run gives the same picture. The product wraps at 32 bits and the
    // top byte is used, as the low bits of such a generator repeat quickly. From seed 5 the first
    // byte is 72.
    for (auto& b : row) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 20 MB mask comes as one line of twenty million numbers; it is checked as
// a PNG and stored byte for byte.
TEST_F(DriverSession, ALargeMaskIsStoredByteForByte) {
  // 2600 x 2600 pixels of 3 bytes make 20,280,000 bytes, just over the limit checked next. The
  // assertion also stops the test if no picture could be made.
  const std::string png = noise_png(2600);
  ASSERT_GT(png.size(), 20'000'000u);
  Driver d(root_, {});
  fs::path shoot = root_ / "shoot";
  d.send(call(1, "open_folder", Json::object({{"path", shoot.string()}})));
  auto parsed = json::parse(d.answer_of("1"));
  ASSERT_TRUE(parsed.ok());
  const json::Value& album = *parsed->find("ok");
  const std::string id = album.find("id")->as_string();
  const std::string photo = album.find("photos")->as_array()[0].find("id")->as_string();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()),
                                            png.size());
  d.send(call(2, "save_mask",
              Json::object({{"id", id}, {"photoId", photo}, {"png", Json::bytes(bytes)}})));
  const fs::path mask = root_ / "cache" / "app.quorvel.desktop" / id / (photo + "_m.png");
  EXPECT_EQ(d.answer_of("2"),
            "{\"id\":2,\"ok\":{\"editedThumb\":null,\"mask\":" + Json(mask.string()).text() + "}}");
  // Compared as a plain truth value, because EXPECT_EQ would print both 20 MB strings on a
  // mismatch.
  EXPECT_TRUE(read_text(mask) == png);
  EXPECT_EQ(d.exit_status(), 0);
}

// Photos swapped after the scan for a named pipe and a link to /dev/zero
// fail alone and at once; the analysis answers with the others' results.
TEST_F(DriverSession, PhotosSwappedForPipesOrDevicesFailAlone) {
  const std::string png = noise_png(64);
  // Has to be written before open_folder, as the album holds the photos found by that scan. It is
  // the one real image in the folder.
  write_text(root_ / "shoot" / "c.png", png);
  Driver d(root_, {});
  fs::path shoot = root_ / "shoot";
  d.send(call(1, "open_folder", Json::object({{"path", shoot.string()}})));
  auto opened = json::parse(d.answer_of("1"));
  ASSERT_TRUE(opened.ok());
  const std::string id = opened->find("ok")->find("id")->as_string();
  // mkfifo fails on a path that exists, so the old file goes first. Opening a pipe without a
  // writer for plain reading would block, and /dev/zero has no end, so either could hang an
  // analysis that did not check the file type.
  fs::remove(shoot / "b.jpg");
  ASSERT_EQ(::mkfifo((shoot / "b.jpg").c_str(), 0600), 0);
  fs::remove(shoot / "day one" / "a.jpg");
  fs::create_symlink("/dev/zero", shoot / "day one" / "a.jpg");
  d.send(call(2, "analyze_album", Json::object({{"id", id}, {"force", true}})));
  auto answer = json::parse(d.answer_of("2"));
  ASSERT_TRUE(answer.ok());
  const json::Value* album = answer->find("ok");
  ASSERT_TRUE(album);
  std::map<std::string, std::string> errors;
  std::map<std::string, std::uint64_t> widths;
  for (const json::Value& photo : album->find("photos")->as_array()) {
    const std::string name = photo.find("name")->as_string();
    const json::Value* error = photo.find("error");
    // A null error is stored as "", so an empty entry in the map means the photo went through.
    errors[name] = error->is_null() ? "" : error->as_string();
    widths[name] = photo.find("width")->as_number().u;
  }
  EXPECT_EQ(errors["a.jpg"], "abrindo " + (shoot / "day one" / "a.jpg").string() +
                                ": não é um arquivo comum");
  EXPECT_EQ(errors["b.jpg"], "abrindo " + (shoot / "b.jpg").string() + ": não é um arquivo comum");
  EXPECT_EQ(errors["c.png"], "");
  // The width equals the side given to noise_png, so the picture really was read and not merely
  // left without an error.
  EXPECT_EQ(widths["c.png"], 64u);
  EXPECT_EQ(d.exit_status(), 0);
}

// A data folder that cannot be made or locked: one line on standard error,
// nothing on standard output, status 101.
TEST_F(DriverSession, AFolderThatCannotBeLockedEndsTheDriverWithStatus101) {
  const fs::path data = root_ / "data" / "app.quorvel.desktop";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a file where the data folder goes",
       [&] { write_text(root_ / "data", "a file where the data folder goes"); },
       "Not a directory (os error 20)"},
      {"a folder where the lock file goes",
       [&] { fs::create_directories(data / "instance.lock"); }, "não é um arquivo comum"},
  };
  for (const auto& c : cases) {
    // Each case needs to start without a data folder. remove_all takes away a plain file as well
    // as a tree, so it clears what either case leaves.
    fs::remove_all(root_ / "data");
    c.make();
    const fs::path errors = root_ / "stderr.txt";
    // The constructor opens the error file with O_TRUNC, so the second case reads its own line
    // alone.
    Driver d(root_, {}, errors);
    EXPECT_EQ(d.line(), "") << c.what;
    EXPECT_EQ(d.exit_status(), 101) << c.what;
    EXPECT_EQ(read_text(errors), "Quorvel: a pasta de dados " + data.string() +
                                     " não pôde ser travada: " + c.reason + "\n")
        << c.what;
  }
}

// The full text a refused driver leaves on standard error, newline included, so a comparison also
// shows that nothing else was written.
std::string in_use_line(const fs::path& root) {
  return "Quorvel: a pasta de dados " + (root / "data" / "app.quorvel.desktop").string() +
         " já está em uso por outro processo do Quorvel\n";
}

// While a driver holds the data folder another one is refused before it
// takes any input; the holder goes on, and once it ends the folder is free.
TEST_F(DriverSession, ASecondDriverOnAHeldFolderIsRefused) {
  Driver first(root_, {});
  // Waiting for this answer makes sure that the first driver already holds the folder when the
  // second starts.
  first.send(call(1, "list_presets", Json::object({})));
  ASSERT_EQ(first.line(), "{\"id\":1,\"ok\":[]}");
  {
    const fs::path errors = root_ / "stderr.txt";
    Driver second(root_, {}, errors);
    EXPECT_EQ(second.line(), "");
    // Status 1 means the folder is held by another process; 101 in the test above means it could
    // not be locked at all.
    EXPECT_EQ(second.exit_status(), 1);
    EXPECT_EQ(read_text(errors), in_use_line(root_));
  }
  first.send(call(2, "list_presets", Json::object({})));
  EXPECT_EQ(first.line(), "{\"id\":2,\"ok\":[]}");
  EXPECT_EQ(first.exit_status(), 0);
  Driver third(root_, {});
  third.send(call(1, "list_presets", Json::object({})));
  EXPECT_EQ(third.line(), "{\"id\":1,\"ok\":[]}");
  EXPECT_EQ(third.exit_status(), 0);
}

// Two drivers started at once on a new data folder: one runs, the other is
// refused, so no save of one is lost under the other's.
TEST_F(DriverSession, OfTwoDriversStartedAtOnceOneIsRefused) {
  const fs::path errors[] = {root_ / "stderr-0.txt", root_ / "stderr-1.txt"};
  // Both elements are built in place, so no Driver is copied. A copy would share the pipe ends and
  // the process id, and its destructor would close and wait for them a second time.
  Driver drivers[] = {Driver(root_, {}, errors[0]), Driver(root_, {}, errors[1])};
  int refused = -1;
  // Asks for up to 2000 rounds of 10 ms, about 20 seconds. ended() leaves the inputs open;
  // exit_status() would close them and make the winner stop too, so the two could not be told
  // apart.
  for (int i = 0; i < 2000 && refused < 0; ++i) {
    for (int k = 0; k < 2 && refused < 0; ++k)
      if (drivers[k].ended()) refused = k;
    if (refused < 0) ::usleep(10'000);
  }
  ASSERT_GE(refused, 0) << "neither was refused";
  Driver& running = drivers[1 - refused];
  EXPECT_FALSE(running.ended()) << "both ended";
  EXPECT_EQ(drivers[refused].line(), "");
  // ended() has already reaped this process, so this is the status it stored.
  EXPECT_EQ(drivers[refused].exit_status(), 1);
  EXPECT_EQ(read_text(errors[refused]), in_use_line(root_));
  running.send(call(1, "open_folder", Json::object({{"path", (root_ / "shoot").string()}})));
  EXPECT_EQ(running.answer_of("1").rfind("{\"id\":1,\"ok\":{", 0), 0u);
  EXPECT_EQ(running.exit_status(), 0);
  EXPECT_EQ(read_text(errors[1 - refused]), "");
}

}  // namespace
}  // namespace quorvel::testing
