// A dispatcher on temporary folders with stand-ins for the image engine and
// the account access, and helpers to call it and to build albums.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/dispatcher_impl.hpp"
#include "json/writer.hpp"
#include "store/ids.hpp"
#include "store/store.hpp"
#include "support/files.hpp"
#include "support/json_args.hpp"

namespace quorvel::testing {

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// A one-shot signal: open() lets every waiter through.
class Cue {
 public:
  void open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    // The flag stays set, so a wait() that comes after this returns at once.
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> g(m_);
    // The condition covers an open() that came first as well as a wake-up without cause.
    cv_.wait(g, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// An image engine whose answers the test sets, and which can hold a call
// until the test opens a cue.
class StandInEngine : public ImageEngine {
 public:
  // Taken by the overrides that read the failures, proposals and apps or write the opened list. A
  // test that touches those while calls are running needs it too. The two hooks are called without
  // it, so one held photo does not block the others.
  std::mutex m;
  // analyze: photo id -> failure text (else success with these files).
  std::map<std::string, std::string> analyze_failures;
  std::function<void(const Photo&)> before_analyze;  // e.g. waits on a cue
  std::function<void(const Photo&)> before_edited_thumb;
  std::atomic<int> edited_thumb_calls{0};
  std::map<std::string, Edit> auto_edits;  // photo id -> proposal
  std::vector<EditorApp> apps;
  std::vector<std::pair<std::string, std::vector<std::string>>> opened;
  // When set, open_with_app gives this back, but the call is still entered in opened.
  std::optional<Failure> open_failure;
  ExportSummary summary;
  std::atomic<int> exports{0};

  Result<PhotoAnalysis> analyze(const Photo& photo, const fs::path& cache_dir) override {
    if (before_analyze) before_analyze(photo);
    {
      std::lock_guard<std::mutex> g(m);
      auto it = analyze_failures.find(photo.id);
      if (it != analyze_failures.end()) return Failure(it->second, {"cause one", "cause two"});
    }
    PhotoAnalysis a;
    a.thumb = (cache_dir / (photo.id + "_t.jpg")).string();
    // The preview is only named; the thumbnail is the one file written.
    a.preview = (cache_dir / (photo.id + "_p.jpg")).string();
    write_text(a.thumb, "thumb");
    a.metrics.sharpness = 0.5f;
    a.metrics.hash = "00ff00ff00ff00ff";
    a.width = 64;
    a.height = 48;
    a.capturedAt = 1000;
    return a;
  }
  // The name of the edited thumbnail for an exposure: "<id>_e<8 digits>.jpg",
  // the digits ten times the exposure (0.5 gives "00000005").
  static std::string edited_name(const std::string& id, int tenths) {
    std::string digits = std::to_string(tenths);
    // Pads to eight characters, so tenths may have no more than that. A minus sign counts as one:
    // -5 gives "000000-5".
    return id + "_e" + std::string(8 - digits.size(), '0') + digits + ".jpg";
  }
  // Writes edited_name for the photo's exposure.
  std::optional<std::string> edited_thumb(const Photo& photo, const fs::path& cache_dir) override {
    // Counted before the hook runs, so a test can see that a call has arrived while the hook still
    // holds it. Calls that end without a file count as well.
    ++edited_thumb_calls;
    if (before_edited_thumb) before_edited_thumb(photo);
    if (!photo.edit || !photo.thumb) return std::nullopt;
    if (photo.edit->exposure == 0) return std::nullopt;  // neutral enough for the tests
    // The cast cuts off towards zero: an exposure of 0.25 becomes 2.5 and then 2, the same name as
    // for 0.2.
    std::string name = edited_name(photo.id, static_cast<int>(photo.edit->exposure * 10));
    fs::path p = cache_dir / name;
    write_text(p, "edited");
    return p.string();
  }
  std::optional<Edit> auto_edit(const Photo& photo) override {
    std::lock_guard<std::mutex> g(m);
    auto it = auto_edits.find(photo.id);
    if (it == auto_edits.end()) return std::nullopt;
    return it->second;
  }
  Status check_png(std::span<const std::uint8_t> bytes) override {
    static const std::uint8_t sig[] = {0x89, 'P', 'N', 'G'};
    // The size is tested first, so input shorter than four bytes is refused without being read
    // past its end. Nothing after those four bytes is looked at.
    if (bytes.size() >= 4 && std::equal(sig, sig + 4, bytes.begin())) return ok_status();
    return Failure("imagem PNG inválida", {"assinatura ausente"});
  }
  ExportSummary export_photos(const AppHandle& app, const Album&, const ExportOptions& options,
                              const std::string& album_id) override {
    ++exports;
    // The event goes out before the summary is returned, so a test finds it by the time the export
    // is answered.
    app.send("export-progress", Json::object({{"albumId", album_id}}));
    ExportSummary s = summary;
    s.dest = options.dest;
    return s;
  }
  std::atomic<bool> throw_in_find_apps{false};
  std::vector<EditorApp> find_editor_apps() override {
    // Thrown before the lock is taken. The quotes in the text have to be escaped wherever it ends
    // up inside JSON.
    if (throw_in_find_apps) throw std::runtime_error("no \"disk\"");
    std::lock_guard<std::mutex> g(m);
    return apps;
  }
  Status open_with_app(const std::string& app_path,
                       const std::vector<std::string>& paths) override {
    std::lock_guard<std::mutex> g(m);
    opened.emplace_back(app_path, paths);
    if (open_failure) return *open_failure;
    return ok_status();
  }
};

// Enters each call in seen as one line of text and answers with next, so a test sets next first
// and reads the order of calls from seen afterwards.
class StandInAccount : public AccountAccess {
 public:
  std::mutex m;
  std::vector<std::string> seen;
  Result<std::string> next = std::string("null");

  Result<std::string> session_save(const AppHandle&, const std::string& provider,
                                   const std::string& access_token,
                                   const std::optional<std::string>& refresh_token,
                                   const json::Value& profile) override {
    std::lock_guard<std::mutex> g(m);
    seen.push_back("save " + provider + " " + access_token + " " +
                   refresh_token.value_or("<none>") + " " + (profile.is_null() ? "null" : "value"));
    return next;
  }
  Result<std::string> session_load(const AppHandle&) override {
    std::lock_guard<std::mutex> g(m);
    seen.push_back("load");
    return next;
  }
  Result<std::string> session_clear(const AppHandle&) override {
    std::lock_guard<std::mutex> g(m);
    seen.push_back("clear");
    return next;
  }
  void auth_api(const AppHandle&, ApiCall call,
                std::function<void(Result<std::string>)> done) override {
    // The answer is copied on the calling thread. The detached thread then holds only its own copy
    // and the callback, and touches nothing of this object, which may be gone before it runs.
    Result<std::string> r = next;
    {
      std::lock_guard<std::mutex> g(m);
      seen.push_back("api " + call.provider + " " + call.method + " " + call.path +
                     (call.auth ? " auth" : ""));
    }
    // Answer from a thread of its own, as the network thread does.
    std::thread([done = std::move(done), r = std::move(r)]() mutable {
      done(std::move(r));
    }).detach();
  }
};

struct Event {
  std::string name;
  std::string payload;
};

// A test calls start() itself, after any setting up that the dispatcher must find. Until then
// dispatcher_ and store_ are empty, so the calls and the album helpers cannot be used.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.data_dir = root_ / "data" / "app.quorvel.desktop";
    app_.cache_dir = root_ / "cache" / "app.quorvel.desktop";
    app_.emit = [this](std::string_view name, std::string payload) {
      // Events may arrive from worker threads while the test reads the list, hence the lock here
      // and in events().
      std::lock_guard<std::mutex> g(events_mutex_);
      events_.push_back({std::string(name), std::move(payload)});
    };
  }

  // The emit callback uses events_ and its mutex, which are declared after dispatcher_ and so
  // would be destroyed before it. Ending the dispatcher here keeps them alive while it may still
  // send.
  void TearDown() override { dispatcher_.reset(); }

  void start(commands::DispatcherOptions options = {},
             std::vector<std::string> command_line = {"quorvel"}) {
    Services s;
    s.image = engine_;
    s.account = account_;
    auto d = commands::create_dispatcher(app_, s, std::move(command_line), std::move(options));
    // A failed ASSERT leaves start() only; the test body goes on unless it checks for the failure.
    ASSERT_TRUE(d.ok()) << d.failure().chain_text();
    dispatcher_ = std::move(d).value();
    // The test's own store on the same folders, so albums can be made and read without going
    // through a command.
    auto st = Store::create(app_.data_dir, app_.cache_dir);
    ASSERT_TRUE(st.ok());
    store_.emplace(std::move(st).value());
  }

  std::future<commands::Reply> send(std::string name, std::string args = "{}") {
    commands::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    return send_call(std::move(c));
  }
  std::future<commands::Reply> send_call(commands::Call c) {
    // The callback shares the promise, since the answer may come long after this method has
    // returned. It must come once: a second set_value would throw.
    auto p = std::make_shared<std::promise<commands::Reply>>();
    auto f = p->get_future();
    dispatcher_->invoke(std::move(c), [p](commands::Reply r) { p->set_value(std::move(r)); });
    return f;
  }
  commands::Reply call(std::string name, std::string args = "{}") {
    // Blocks until the answer is there, so a call that a cue holds back has to go through send(),
    // or the test could never open the cue.
    return send(std::move(name), std::move(args)).get();
  }
  // The answer text of a call that must succeed with JSON.
  std::string ok(std::string name, std::string args = "{}") {
    // The arguments are passed as copies because the failure message still needs them. A wrong
    // kind is reported without stopping the test, and the text is returned anyway.
    auto r = call(name, args);
    EXPECT_EQ(r.kind, commands::Reply::Kind::Json) << name << " " << args << ": " << r.text;
    return r.text;
  }
  std::string err(std::string name, std::string args = "{}") {
    auto r = call(name, args);
    EXPECT_EQ(r.kind, commands::Reply::Kind::Rejection) << name << " " << args << ": " << r.text;
    return r.text;
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> g(events_mutex_);
    // Returns a copy, which the test can go through while further events arrive.
    return events_;
  }

  // A photo of the 16-hex id form with a thumbnail in the album's cache.
  Photo photo(const std::string& name, const std::string& album_id, bool analysed = true) {
    Photo p;
    p.name = name;
    p.relPath = name;
    // The id comes from the name alone, so the same name has the same id in two albums; the cache
    // folder named by the album id keeps their files apart.
    p.id = store::fnv1a64_hex(name);
    p.path = (root_ / "photos" / name).string();
    p.ext = "jpg";
    // A photo that is not analysed has neither thumbnail nor metrics, and no file is made for it.
    // Even an analysed one has no original on disk, only a path.
    if (analysed) {
      fs::path cache = app_.cache_dir / album_id;
      fs::create_directories(cache);
      p.thumb = (cache / (p.id + "_t.jpg")).string();
      write_text(*p.thumb, "thumb");
      p.metrics = Metrics{};
    }
    return p;
  }

  // Saves an album of the given photos and gives back its id.
  std::string make_album(const std::string& name, std::vector<std::string> photo_names,
                         bool analysed = true) {
    Album a;
    // Hashed from the same text as the path, so the id depends on the name alone. Making an album
    // with a name used before saves under the same id.
    a.summary.id = store::fnv1a64_hex("/albums/" + name);
    a.summary.name = name;
    a.summary.path = "/albums/" + name;
    a.summary.createdAt = 1;
    for (const auto& n : photo_names) a.photos.push_back(photo(n, a.summary.id, analysed));
    EXPECT_TRUE(store_->save(a).ok());
    return a.summary.id;
  }

  // The album's file exactly as the store reads and writes it.
  std::string album_text(const std::string& id) {
    auto a = store_->load(id);
    EXPECT_TRUE(a.ok()) << a.failure().chain_text();
    return a ? a->to_json_text() : std::string();
  }
  Album album(const std::string& id) {
    auto a = store_->load(id);
    EXPECT_TRUE(a.ok()) << a.failure().chain_text();
    // Read through the store at each call, so an album fetched before a command does not show that
    // command's changes. A failed load fails the test and gives an empty album.
    return a ? *a : Album{};
  }

  // First, so that the folder outlives everything that works in it.
  TempDir tmp_;
  const fs::path& root_ = tmp_.path();
  AppHandle app_;
  std::shared_ptr<StandInEngine> engine_ = std::make_shared<StandInEngine>();
  std::shared_ptr<StandInAccount> account_ = std::make_shared<StandInAccount>();
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::optional<Store> store_;
  std::mutex events_mutex_;
  std::vector<Event> events_;
};

}  // namespace quorvel::testing
