// The asynchronous album commands: what they change, answer and send, the
// album lock around them, and the frame's failures.
#include "commands/support.hpp"

namespace quorvel::testing {
namespace {

using Kind = commands::Reply::Kind;

// Builds the argument objects the page would send, for tests that then run them through the
// dispatcher set up by DispatcherTest. Key names and nesting here must match what the commands
// decode, or a test would stop at an argument error before it reached the album.
class AlbumTasks : public DispatcherTest {
 protected:
  static Json patches(const std::string& id, std::initializer_list<Json> list) {
    return Json::object({{"id", id}, {"patches", Json::array(list)}});
  }
  // A patch that changes one key of a photo.
  static Json patch(const std::string& photo_id, std::string_view key, Json value) {
    // The key is passed on as it stands, so this one helper serves for marks, edits, faces and the
    // clearEdit flag.
    return Json::object({{"id", photo_id}, {key, std::move(value)}});
  }
  // In these tests the name of an edited thumbnail follows the exposure in tenths: 0.5 goes with
  // edited_name(id, 5) and 1 with edited_name(id, 10).
  static Json exposure(Json value) { return Json::object({{"exposure", std::move(value)}}); }
  static Json mask_args(const std::string& id, const std::string& photo_id,
                        std::span<const std::uint8_t> png) {
    return Json::object({{"id", id}, {"photoId", photo_id}, {"png", Json::bytes(png)}});
  }
  static Json analyze_args(const std::string& id, bool force) {
    return Json::object({{"id", id}, {"force", force}});
  }
  static Json auto_edit_args(const std::string& id, const std::vector<std::string>& photo_ids) {
    return Json::object({{"id", id}, {"photoIds", Json::array_of(photo_ids)}});
  }
  // Every key of the export options, as the page sends them.
  static Json export_options(const std::string& dest, const std::vector<std::string>& photo_ids,
                             bool write_xmp) {
    // Just the destination, the photo ids and the XMP switch vary. The other options are spelled
    // out so that decoding cannot stop at an absent field, as it does for an empty object with
    // "missing field `dest`".
    return Json::object({{"dest", dest},
                         {"photoIds", Json::array_of(photo_ids)},
                         {"target", "jpeg"},
                         {"copyFiles", false},
                         {"writeXmp", write_xmp},
                         {"includeDevelop", false},
                         {"includeCrop", false},
                         {"includePairs", false},
                         {"xmpBesideOriginals", false},
                         {"renderFormat", "jpeg"},
                         {"quality", 90},
                         {"naming", "original"},
                         {"prefix", ""},
                         {"marks", Json::array({})}});
  }
  // The photo ids in these albums are the FNV-1a hash of the file name in hex, so a test can name
  // a photo without loading the album first.
  std::string pid(const std::string& name) { return store::fnv1a64_hex(name); }
};

// The first bytes of a PNG file: enough for the signature check.
const std::vector<std::uint8_t> kPngStart = {137, 80, 78, 71};

// Five patches on four ids: b.jpg is named twice and both of its patches apply, while the unknown
// id "nope" is passed over without an error. The answer has a key just for b.jpg, the one photo
// whose edit was patched; marks and faces alone neither call the engine nor appear in the answer.
TEST_F(AlbumTasks, UpdatePhotosAppliesPatchesAndAnswersTheEditedThumbs) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg", "c.jpg"});
  std::int64_t before = album(id).summary.updatedAt;
  std::string a = pid("a.jpg"), b = pid("b.jpg"), c = pid("c.jpg");
  std::string answer = ok(
      "update_photos",
      patches(id, {patch(a, "user", Json::object({{"rating", 4}, {"pick", 1}, {"color", ""}})),
                   patch(b, "edit", exposure(0.5)), patch(b, "user", Json::object({{"pick", -1}})),
                   patch(c, "faces", Json::array({})),
                   patch("nope", "user", Json::object({{"rating", 1}}))}));
  std::string b_thumb = (app_.cache_dir / id / StandInEngine::edited_name(b, 5)).string();
  EXPECT_EQ(answer, "{\"" + b + "\":\"" + b_thumb + "\"}");
  Album al = album(id);
  EXPECT_EQ(al.photos[0].user.rating, std::optional<std::uint8_t>(4));
  EXPECT_EQ(al.photos[0].user.color, std::optional<std::string>(""));
  EXPECT_FALSE(al.photos[0].edit.has_value());
  EXPECT_EQ(al.photos[1].user.pick, std::optional<std::int8_t>(-1));
  EXPECT_FALSE(al.photos[1].user.rating.has_value());  // a given mark replaces the whole mark
  EXPECT_EQ(al.photos[1].editedThumb, std::optional<std::string>(b_thumb));
  // An empty face list is a value of its own, "looked and found none", and must not be stored as
  // an absent list.
  ASSERT_TRUE(al.photos[2].faces.has_value());
  EXPECT_TRUE(al.photos[2].faces->empty());
  EXPECT_GE(al.summary.updatedAt, before);
  EXPECT_EQ(engine_->edited_thumb_calls, 1);

  // The next save writes again only the photo patched, into the album's
  // whole text.
  ok("update_photos", patches(id, {patch(c, "user", Json::object({{"rating", 3}}))}));
  Album again = album(id);
  EXPECT_EQ(again.photos[2].user.rating, std::optional<std::uint8_t>(3));
  // Undoing the one intended change and levelling the save time lets the whole album be compared,
  // so a field lost while the saved text is put together again shows up here.
  again.photos[2].user = UserMark{};
  again.summary.updatedAt = al.summary.updatedAt;
  EXPECT_EQ(again, al);
  EXPECT_EQ(read_text(app_.data_dir / "albums" / (id + ".json")), album(id).to_json_text());
}

// An empty patch list is no shortcut: the album is still loaded and saved, which moves updatedAt.
// The time 5 is written straight into the file, past the store, so that the later time can only
// come from the command.
TEST_F(AlbumTasks, UpdatePhotosWithNoPatchesStillSaves) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  Album al = album(id);
  al.summary.updatedAt = 5;
  fs::path file = app_.data_dir / "albums" / (id + ".json");
  std::string text;
  al.to_json_text(text);
  write_text(file, text);
  EXPECT_EQ(ok("update_photos", patches(id, {})), "{}");
  EXPECT_GT(album(id).summary.updatedAt, 5);
}

// Rendering waits until the patches have all been applied. The exposure goes to 0.1 and then to
// 0.3, the engine is called once, and both the file name (3 tenths) and the stored edit show the
// last value.
TEST_F(AlbumTasks, APhotoNamedTwiceIsRenderedOnce) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  std::string a = pid("a.jpg");
  std::string answer =
      ok("update_photos",
         patches(id, {patch(a, "edit", exposure(0.1)), patch(a, "edit", exposure(0.3))}));
  EXPECT_EQ(engine_->edited_thumb_calls, 1);
  std::string thumb = (app_.cache_dir / id / StandInEngine::edited_name(a, 3)).string();
  EXPECT_EQ(answer, "{\"" + a + "\":\"" + thumb + "\"}");
  EXPECT_EQ(album(id).photos[0].edit->exposure, 0.3f);
}

// Two ways to lose an edited thumbnail. With clearEdit the edit goes away, even though the same
// patch also carries a new one; with an empty edit object the edit stays stored but changes
// nothing, so there is nothing to render. Both answer null for the photo, which tells the page to
// drop its picture, and both delete the old file.
TEST_F(AlbumTasks, ClearingOrNeutralisingAnEditDeletesTheOldEditedThumb) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg"});
  std::string a = pid("a.jpg"), b = pid("b.jpg");
  ok("update_photos", patches(id, {patch(a, "edit", exposure(1)), patch(b, "edit", exposure(1))}));
  fs::path a_old = app_.cache_dir / id / StandInEngine::edited_name(a, 10);
  fs::path b_old = app_.cache_dir / id / StandInEngine::edited_name(b, 10);
  // Without this check the later tests for absence would also pass if the files had never been
  // written.
  ASSERT_TRUE(fs::exists(a_old) && fs::exists(b_old));
  std::string answer =
      ok("update_photos",
         patches(id, {Json::object({{"id", a}, {"clearEdit", true}, {"edit", exposure(2)}}),
                      patch(b, "edit", Json::object({}))}));
  EXPECT_EQ(answer, "{\"" + a + "\":null,\"" + b + "\":null}");
  EXPECT_FALSE(fs::exists(a_old));
  EXPECT_FALSE(fs::exists(b_old));
  Album al = album(id);
  EXPECT_FALSE(al.photos[0].edit.has_value());
  EXPECT_FALSE(al.photos[0].editedThumb.has_value());
  EXPECT_TRUE(al.photos[1].edit.has_value());
  // The same settings again render into the same file, which stays.
  ok("update_photos", patches(id, {patch(b, "edit", exposure(1))}));
  // Exposure 1 gives the same file name as before, so the old path and the new one are equal.
  // Deleting the old file after rendering without comparing the two would remove the picture just
  // made.
  ok("update_photos", patches(id, {patch(b, "edit", exposure(1))}));
  EXPECT_TRUE(fs::exists(b_old));
}

// Ids and paths read from an album file are treated as plain data that may hold anything. Here the
// editedThumb climbs out of the cache with "..", and a photo id does the same, which matters
// because cache file names are built from the id.
TEST_F(AlbumTasks, ADamagedAlbumFileNeverMakesACommandTouchFilesOutsideTheCache) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  fs::path victim = root_ / "victim.jpg";
  write_text(victim, "keep me");
  Album al = album(id);
  // Two steps up from the album's cache folder already leave the cache, and the third goes one
  // folder further.
  al.photos[0].editedThumb = (app_.cache_dir / id / ".." / ".." / ".." / "victim.jpg").string();
  Photo odd = photo("odd.jpg", id);
  odd.id = "../../../evil";
  al.photos.push_back(odd);
  ASSERT_TRUE(store_->save(al).ok());

  std::string a = pid("a.jpg");
  // Both patches are accepted and answered with null. The old path of a.jpg is forgotten while its
  // file is kept, and the odd photo takes the edit but gets no picture.
  std::string answer =
      ok("update_photos",
         patches(id, {patch(a, "clearEdit", true), patch("../../../evil", "edit", exposure(1))}));
  EXPECT_EQ(answer, "{\"" + a + "\":null,\"../../../evil\":null}");
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(engine_->edited_thumb_calls, 1);  // a.jpg only: no cache name from the odd id
  // A mask must be written under a name made from the id, so save_mask rejects outright where
  // update_photos could go on without a picture.
  EXPECT_EQ(err("save_mask", mask_args(id, "../../../evil", kPngStart)), "id de foto inválido");
  EXPECT_FALSE(fs::exists(root_ / "evil_m.png"));

  // The analysis gives the odd photo an error instead of a cache file.
  ok("analyze_album", analyze_args(id, true));
  // One odd id spoils just its own photo: the command succeeds, and a.jpg beside it is analysed
  // without an error.
  Album after = album(id);
  EXPECT_EQ(after.photos[1].error, std::optional<std::string>("id de foto inválido"));
  EXPECT_FALSE(after.photos[0].error.has_value());
}

// A damaged album file whose editedThumb names another file of the cache
// folder: only a name like the photo's own edited thumbnails is deleted.
TEST_F(AlbumTasks, OnlyAFileNamedLikeThePhotosOwnEditedThumbIsDeleted) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg"});
  const std::string a = pid("a.jpg"), b = pid("b.jpg");
  const fs::path cache = app_.cache_dir / id;
  // Each name misses the accepted form, the photo's own id, "_e", eight lowercase hex digits and
  // ".jpg", in one way: another photo's mask or edited thumbnail, the photo's own mask, seven
  // digits, capital digits, a different extension, the plain thumbnail.
  const std::string kept[] = {b + "_m.png", b + "_e0000abcd.jpg", a + "_m.png", a + "_e0000abc.jpg",
                              a + "_e0000ABCD.jpg", a + "_e0000abcd.jpeg", a + "_t.jpg"};
  for (const std::string& name : kept) {
    write_text(cache / name, "keep me");
    Album al = album(id);
    al.photos[0].editedThumb = (cache / name).string();
    ASSERT_TRUE(store_->save(al).ok());
    ok("update_photos", patches(id, {patch(a, "clearEdit", true)}));
    EXPECT_EQ(read_text(cache / name), "keep me") << name;
    // Keeping the file does not keep the reference: the album forgets the path either way.
    EXPECT_FALSE(album(id).photos[0].editedThumb.has_value()) << name;
  }
  // The counterpart to the loop: a name of the right form is deleted, so the files above were not
  // kept merely because nothing is ever deleted.
  write_text(cache / (a + "_e0000abcd.jpg"), "old");
  Album al = album(id);
  al.photos[0].editedThumb = (cache / (a + "_e0000abcd.jpg")).string();
  ASSERT_TRUE(store_->save(al).ok());
  ok("update_photos", patches(id, {patch(a, "clearEdit", true)}));
  EXPECT_FALSE(fs::exists(cache / (a + "_e0000abcd.jpg")));
}

// A ".." after a link inside the cache folder leads wherever the link points:
// the old file is judged by where it really is, not by how its path reads.
TEST_F(AlbumTasks, AnOldEditedThumbBehindALinkOutOfTheCacheIsKept) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  fs::path deep = root_ / "outside" / "deep";
  fs::create_directories(deep);
  fs::path victim = root_ / "outside" / "victim.jpg";
  write_text(victim, "keep me");
  fs::create_directories(app_.cache_dir / id);
  fs::create_directory_symlink(deep, app_.cache_dir / id / "link");
  Album al = album(id);
  // Read as text, "link/.." cancels out and the path seems to end in the album's cache folder. On
  // disk the link leads to outside/deep, its parent is outside, and the path names
  // outside/victim.jpg.
  al.photos[0].editedThumb = (app_.cache_dir / id / "link" / ".." / "victim.jpg").string();
  ASSERT_TRUE(store_->save(al).ok());

  std::string a = pid("a.jpg");
  ok("update_photos", patches(id, {patch(a, "clearEdit", true)}));
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_FALSE(album(id).photos[0].editedThumb.has_value());
}

// The commands differ in how much of a failure they show. For an id without a file, update_photos
// adds the system's cause after the message, while export_album and auto_edit give the message
// alone. The same short text answers "nothex", which does not even have the form of an id.
TEST_F(AlbumTasks, UpdatePhotosOnAMissingAlbumRejectsWithItsCauses) {
  start();
  EXPECT_EQ(err("open_folder", Json::object({{"path", (root_ / "no such folder").string()}})),
            "pasta inválida");
  EXPECT_EQ(err("update_photos", patches("00000000000000ff", {})),
            "álbum não encontrado: No such file or directory (os error 2)");
  EXPECT_EQ(err("export_album", Json::object({{"id", "00000000000000ff"},
                                              {"options", export_options("/x", {}, false)}})),
            "álbum não encontrado");
  EXPECT_EQ(err("auto_edit", auto_edit_args("nothex", {})), "álbum não encontrado");
}

TEST_F(AlbumTasks, SaveMaskStoresThePngAndAnswersInKeyOrder) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  std::string a = pid("a.jpg");
  // The edit comes first so that saving the mask has an edited thumbnail to answer with.
  ok("update_photos",
     patches(id, {patch(a, "edit", Json::object({{"exposure", 0.2}, {"skin", 0.5}}))}));
  const std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10, 0, 255};
  std::string mask = (app_.cache_dir / id / (a + "_m.png")).string();
  std::string thumb = (app_.cache_dir / id / StandInEngine::edited_name(a, 2)).string();
  // The keys are in alphabetical order, editedThumb before mask, and the text is compared as a
  // whole, so another order would fail.
  std::string expected = "{\"editedThumb\":\"" + thumb + "\",\"mask\":\"" + mask + "\"}";
  EXPECT_EQ(ok("save_mask", mask_args(id, a, png)), expected);
  // The length 10 is needed because the data holds a zero byte; without it the string would end
  // after the eight signature bytes.
  EXPECT_EQ(read_text(mask), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  EXPECT_EQ(album(id).photos[0].mask, std::optional<std::string>(mask));
  // Again: the file is replaced, the answer is the same.
  EXPECT_EQ(ok("save_mask", mask_args(id, a, kPngStart)), expected);
  EXPECT_EQ(read_text(mask), "\x89PNG");
  // No temporary file is left beside it.
  std::size_t files = 0;
  // A leftover from writing the new mask would raise this count above three.
  for (auto& e : fs::directory_iterator(app_.cache_dir / id)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);  // thumbnail, edited thumbnail, mask
}

// A mask of 20 MB arrives as a list of twenty million numbers.
TEST_F(AlbumTasks, SaveMaskTakesALargeMaskByteForByte) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  const std::string a = pid("a.jpg");
  std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
  // A fixed seed gives the same bytes on each run. The multiplication wraps at 32 bits, and the
  // top byte is taken, so the list mixes numbers of one, two and three digits, which a reader
  // splitting such a long text could get wrong.
  std::uint32_t seed = 1;
  while (png.size() < 20'000'000) png.push_back(std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
  const Json args = mask_args(id, a, png);
  const fs::path mask = app_.cache_dir / id / (a + "_m.png");
  // The photo has no edit, so the mask is stored and the thumbnail is null.
  EXPECT_EQ(ok("save_mask", args), "{\"editedThumb\":null,\"mask\":\"" + mask.string() + "\"}");
  EXPECT_EQ(read_text(mask), std::string(png.begin(), png.end()));
}

// An unknown photo is not an error: the answer is null and nothing is written. A known photo with
// data that does not start like a PNG, here 255, 216, 255, is rejected before either the mask file
// or the album changes.
TEST_F(AlbumTasks, SaveMaskRefusesNonPngAndIgnoresUnknownPhotos) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  std::string a = pid("a.jpg");
  std::string text_before = read_text(app_.data_dir / "albums" / (id + ".json"));
  EXPECT_EQ(ok("save_mask", mask_args(id, "ffffffffffffffff", kPngStart)), "null");
  EXPECT_EQ(err("save_mask", mask_args(id, a, std::vector<std::uint8_t>{255, 216, 255})),
            "imagem PNG inválida: assinatura ausente");
  EXPECT_FALSE(fs::exists(app_.cache_dir / id / (a + "_m.png")));
  EXPECT_EQ(read_text(app_.data_dir / "albums" / (id + ".json")), text_before);
  // Without an edit the mask is stored and there is no edited thumbnail.
  EXPECT_EQ(ok("save_mask", mask_args(id, a, kPngStart)),
            "{\"editedThumb\":null,\"mask\":\"" + (app_.cache_dir / id / (a + "_m.png")).string() +
                "\"}");
}

// Without force, a photo that already has metrics and a thumbnail is left out, so c.jpg keeps its
// old path and the total is 2, not 3. Of the two selected, a.jpg succeeds and b.jpg fails with its
// causes joined by colons, yet the command as a whole answers with the saved album.
TEST_F(AlbumTasks, AnalyzeSendsProgressAndPhotoEventsAndMergesResults) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg", "c.jpg"}, false);
  std::string a = pid("a.jpg"), b = pid("b.jpg"), c = pid("c.jpg");
  Album al = album(id);
  al.photos[2].metrics = Metrics{};
  al.photos[2].thumb = "/old/thumb.jpg";  // analysed already: not selected
  al.photos[1].faces = std::vector<Face>{Face{}};
  ASSERT_TRUE(store_->save(al).ok());
  engine_->analyze_failures[b] = "falhou";

  std::string answer = ok("analyze_album", analyze_args(id, false));
  Album after = album(id);
  EXPECT_EQ(answer, after.to_json_text());
  EXPECT_EQ(after.photos[0].thumb,
            std::optional<std::string>((app_.cache_dir / id / (a + "_t.jpg")).string()));
  EXPECT_EQ(after.photos[0].width, 64u);
  EXPECT_EQ(after.photos[1].error, std::optional<std::string>("falhou: cause one: cause two"));
  // Faces found earlier survive a run without force, even for a photo whose analysis failed.
  EXPECT_TRUE(after.photos[1].faces.has_value());
  EXPECT_EQ(after.photos[2].thumb, std::optional<std::string>("/old/thumb.jpg"));
  EXPECT_TRUE(after.summary.analyzedAt.has_value());
  EXPECT_TRUE(after.summary.analysisMs.has_value());
  EXPECT_EQ(after.summary.cover, after.photos[0].thumb);  // chosen again by the save

  auto ev = events();
  // One progress event at the start, one for each of the two photos and one photo-analyzed for
  // a.jpg. A failed photo counts as done but sends no photo of its own.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].name, "analysis-progress");
  EXPECT_EQ(ev[0].payload,
            "{\"albumId\":\"" + id + "\",\"phase\":\"images\",\"done\":0,\"total\":2}");
  std::size_t progress = 0, analysed = 0;
  // The finishing order is left open, so the payloads are gathered in a set. Two events and two
  // different payloads together prove that done reached 1 and 2 exactly once each.
  std::set<std::string> dones;
  for (std::size_t i = 1; i < ev.size(); ++i) {
    if (ev[i].name == "analysis-progress") {
      ++progress;
      dones.insert(ev[i].payload);
    } else {
      ++analysed;
      EXPECT_EQ(ev[i].name, "photo-analyzed");
      // The event must carry the photo as it is after the merge, so the result is worked out again
      // by applying the engine's analysis to the photo as it was before the run.
      Photo expected = al.photos[0];
      apply(expected, *engine_->analyze(al.photos[0], app_.cache_dir / id));
      json::Object o;
      o["albumId"] = json::Value(id);
      o["photo"] = expected.to_json_value();
      EXPECT_EQ(ev[i].payload, json::to_text(json::Value(o)));
    }
  }
  EXPECT_EQ(progress, 2u);
  EXPECT_EQ(analysed, 1u);
  EXPECT_EQ(dones,
            (std::set<std::string>{
                "{\"albumId\":\"" + id + "\",\"phase\":\"images\",\"done\":1,\"total\":2}",
                "{\"albumId\":\"" + id + "\",\"phase\":\"images\",\"done\":2,\"total\":2}"}));
}

// An exception is caught around the single photo, not around the run: a.jpg and c.jpg keep their
// results, and b.jpg gets the exception's text as its error and no metrics. If it escaped further,
// the whole command would be rejected and the finished work lost.
TEST_F(AlbumTasks, APhotoWhoseAnalysisThrowsFailsAloneAndTheOthersKeepTheirResults) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg", "c.jpg"}, false);
  const std::string b = pid("b.jpg");
  engine_->before_analyze = [&](const Photo& p) {
    if (p.id == b) throw std::bad_alloc();
  };
  std::string answer = ok("analyze_album", analyze_args(id, false));
  Album after = album(id);
  EXPECT_EQ(answer, after.to_json_text());
  EXPECT_EQ(after.photos[0].width, 64u);
  EXPECT_EQ(after.photos[2].width, 64u);
  EXPECT_FALSE(after.photos[1].metrics.has_value());
  EXPECT_EQ(after.photos[1].error,
            std::optional<std::string>("falha inesperada na análise: std::bad_alloc"));
  std::size_t progress = 0;
  for (const auto& e : events()) progress += e.name == "analysis-progress";
  EXPECT_EQ(progress, 4u);  // the start, then one per photo, the failed one included
}

// With nothing selected the start event is still sent, with done and total both 0, so a page
// waiting for progress hears something. The times 7 and 9 must stay, because an empty run says
// nothing about how long the analysis took.
TEST_F(AlbumTasks, AnalyzeWithNothingToDoKeepsTheTimesOfAnAnalysedAlbum) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  Album al = album(id);
  al.summary.analyzedAt = 7;
  al.summary.analysisMs = 9;
  ASSERT_TRUE(store_->save(al).ok());
  ok("analyze_album", analyze_args(id, false));
  EXPECT_EQ(album(id).summary.analyzedAt, std::optional<std::int64_t>(7));
  EXPECT_EQ(album(id).summary.analysisMs, std::optional<std::uint64_t>(9));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].payload,
            "{\"albumId\":\"" + id + "\",\"phase\":\"images\",\"done\":0,\"total\":0}");
}

// The results are merged into the album as it is on disk at the end, not into the copy read at the
// start. Saving that copy would wipe out the rating and the new name given in between. The photo
// was already analysed, so it is selected just because of force, which also drops its faces.
TEST_F(AlbumTasks, AnalyzeMergeKeepsMarksSavedWhileItRanAndForceDropsFaces) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  std::string a = pid("a.jpg");
  Album al = album(id);
  al.photos[0].faces = std::vector<Face>{Face{}};
  ASSERT_TRUE(store_->save(al).ok());
  // The hook holds these two by reference, so they must live until the analysis has been answered;
  // waiting for its result below sees to that.
  Cue analysing, release;
  engine_->before_analyze = [&](const Photo&) {
    analysing.open();
    release.wait();
  };
  auto analysis = send("analyze_album", analyze_args(id, true));
  // Once this returns, the analysis is past its start and held inside the engine, so the commands
  // that follow surely fall in the middle of it.
  analysing.wait();
  // The lock is free while photos are analysed: this edit goes through now.
  EXPECT_EQ(ok("update_photos", patches(id, {patch(a, "user", Json::object({{"rating", 5}}))})),
            "{}");
  ok("rename_album", Json::object({{"id", id}, {"name", "meanwhile"}}));
  release.open();
  auto r = analysis.get();
  ASSERT_EQ(r.kind, Kind::Json) << r.text;
  Album after = album(id);
  EXPECT_EQ(r.text, after.to_json_text());
  EXPECT_EQ(after.photos[0].user.rating, std::optional<std::uint8_t>(5));
  EXPECT_EQ(after.summary.name, "meanwhile");
  EXPECT_FALSE(after.photos[0].faces.has_value());
}

// Since the lock is free during the analysis, the album can be removed under it. The merge has to
// load the album again, finds no file and rejects with that failure, rather than bringing the
// removed album back from its old copy.
TEST_F(AlbumTasks, AnAlbumRemovedDuringItsAnalysisRejectsWithTheLoadFailure) {
  start();
  std::string id = make_album("a", {"a.jpg"}, false);
  Cue analysing, release;
  engine_->before_analyze = [&](const Photo&) {
    analysing.open();
    release.wait();
  };
  auto analysis = send("analyze_album", analyze_args(id, false));
  analysing.wait();
  ok("remove_album", Json::object({{"id", id}}));
  release.open();
  EXPECT_EQ(analysis.get().text, "álbum não encontrado: No such file or directory (os error 2)");
}

TEST_F(AlbumTasks, AGetAlbumDuringAFolderScanWaitsAndAListDoesNot) {
  Cue scanning, release;
  std::atomic<bool> first{true};
  commands::DispatcherOptions options;
  options.open_dir = [&](const char* path) {
    // Just the first folder opened is held back; later calls pass straight through, so nothing
    // waits on the cue a second time.
    if (first.exchange(false)) {
      scanning.open();
      release.wait();
    }
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  start(std::move(options));
  fs::path folder = root_ / "shoot";
  fs::create_directories(folder);
  write_text(folder / "one.jpg", "x");
  std::string stored = make_album("other", {});

  auto opening = send("open_folder", Json::object({{"path", folder.string()}}));
  scanning.wait();
  std::string listed = ok("list_albums");  // answered while the scan holds the lock
  EXPECT_NE(listed.find(stored), std::string::npos);
  // An album's id is the hash of its folder's resolved path, so the test knows it before the scan
  // has saved anything.
  std::string new_id = store::fnv1a64_hex(fs::canonical(folder).string());
  auto fetched = send("get_album", Json::object({{"id", new_id}}));
  // Still unanswered after 50 ms means that get_album waits for the lock. Had it read at once, it
  // would have been rejected, as the album has no file yet.
  EXPECT_EQ(fetched.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.open();
  auto opened = opening.get();
  ASSERT_EQ(opened.kind, Kind::Json) << opened.text;
  auto got = fetched.get();
  ASSERT_EQ(got.kind, Kind::Json) << got.text;  // found: the scan had saved
  EXPECT_EQ(got.text, opened.text);
  EXPECT_EQ(opened.text, album_text(new_id));
  EXPECT_EQ(album(new_id).photos.size(), 1u);
}

// An exception in a command's body becomes a rejection with its message, and the lock is let go on
// the way out. Rendering comes before saving, so the edit that was already applied in memory never
// reaches the file.
TEST_F(AlbumTasks, AFaultInABodyRejectsAndLeavesTheLockUsable) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  std::string a = pid("a.jpg");
  engine_->before_edited_thumb = [](const Photo&) {
    throw std::runtime_error("index out of range");
  };
  std::string text = err("update_photos", patches(id, {patch(a, "edit", exposure(1))}));
  // The text between "task " and " failed" is not compared, since it may differ from run to run.
  EXPECT_EQ(text.rfind("task ", 0), 0u) << text;
  EXPECT_NE(text.find(" failed with message \"index out of range\""), std::string::npos) << text;
  EXPECT_EQ(ok("get_album", Json::object({{"id", id}})), album_text(id));
  EXPECT_FALSE(album(id).photos[0].edit.has_value());  // nothing saved
  engine_->before_edited_thumb = nullptr;
  // This call needs the same album's lock and would hang here if the failed one still held it.
  EXPECT_EQ(ok("update_photos", patches(id, {})), "{}");
}

TEST_F(AlbumTasks, APoolThatCannotStartAThreadRejectsTheCall) {
  commands::DispatcherOptions options;
  // The function that should start a thread reports EAGAIN each time, which is error 11 on Linux,
  // so no work can ever run on this pool.
  options.pool = std::make_unique<runtime::BlockingPool>(std::chrono::seconds(10),
                                                         [](std::function<void()>, int& error) {
                                                           error = EAGAIN;
                                                           return false;
                                                         });
  start(std::move(options));
  std::string id = make_album("a", {});
  EXPECT_EQ(err("update_photos", patches(id, {})),
            "não foi possível iniciar a tarefa: could not start a thread for blocking work: "
            "Resource temporarily unavailable (os error 11)");
  // get_album needs no thread of the pool, and the refused call has left the album free, so it
  // still answers.
  EXPECT_EQ(ok("get_album", Json::object({{"id", id}})), album_text(id));
}

// The second update must load the album after it has the lock. If it loaded first and then waited,
// it would save a copy without the edit of the first one, and the exposure on a.jpg would be lost.
TEST_F(AlbumTasks, TwoUpdatesOnOneAlbumBothApply) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg"});
  std::string a = pid("a.jpg"), b = pid("b.jpg");
  Cue rendering, release;
  engine_->before_edited_thumb = [&](const Photo&) {
    rendering.open();
    release.wait();
  };
  auto first = send("update_photos", patches(id, {patch(a, "edit", exposure(1))}));
  rendering.wait();  // the first body holds the lock while it renders
  // This patch holds a mark and no edit, so it renders nothing and does not run into the hook.
  auto second =
      send("update_photos", patches(id, {patch(b, "user", Json::object({{"rating", 2}}))}));
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.open();
  EXPECT_EQ(first.get().kind, Kind::Json);
  EXPECT_EQ(second.get().text, "{}");
  Album al = album(id);
  EXPECT_TRUE(al.photos[0].edit.has_value());
  EXPECT_EQ(al.photos[1].user.rating, std::optional<std::uint8_t>(2));
}

// Auto edits are suggestions: they go back to the page and nothing is stored. The id asked for
// twice has one key, while b.jpg, for which the engine has no edit, and the unknown "zz" have
// none.
TEST_F(AlbumTasks, AutoEditAnswersRequestedPhotosOnceAndChangesNothing) {
  start();
  std::string id = make_album("a", {"a.jpg", "b.jpg"});
  std::string a = pid("a.jpg"), b = pid("b.jpg");
  Edit e;
  e.exposure = 0.25f;
  e.auto_ = true;
  engine_->auto_edits[a] = e;
  std::string text_before = read_text(app_.data_dir / "albums" / (id + ".json"));
  EXPECT_EQ(ok("auto_edit", auto_edit_args(id, {})), "{}");
  std::string expected = "{\"" + a + "\":" + e.to_json_text() + "}";
  EXPECT_EQ(ok("auto_edit", auto_edit_args(id, {a, a, b, "zz"})), expected);
  EXPECT_EQ(read_text(app_.data_dir / "albums" / (id + ".json")), text_before);
}

// The summary's keys come in a fixed order that is not alphabetical. The file name with quotes and
// the destination with a space and an accent check that text is escaped where JSON needs it and
// otherwise left alone.
TEST_F(AlbumTasks, ExportAnswersTheSummaryAndPassesItsEventsThrough) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  engine_->summary.copied = 1;
  engine_->summary.files = {"/out/a \"1\".jpg"};
  engine_->summary.skipped = 2;
  engine_->summary.errors = {"Não foi possível"};
  std::string text_before = read_text(app_.data_dir / "albums" / (id + ".json"));
  std::string answer =
      ok("export_album",
         Json::object({{"id", id}, {"options", export_options("/out/ é", {"x"}, true)}}));
  EXPECT_EQ(answer,
            "{\"copied\":1,\"rendered\":0,\"files\":[\"/out/a \\\"1\\\".jpg\"],\"xmpWritten\":0,"
            "\"skipped\":2,\"errors\":[\"Não foi possível\"],\"dest\":\"/out/ é\"}");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].name, "export-progress");
  EXPECT_EQ(read_text(app_.data_dir / "albums" / (id + ".json")), text_before);
}

TEST_F(AlbumTasks, AuthApiAnswersFromTheNetworkThreadUnchanged) {
  start();
  // The server's answer is passed on as text, character for character, without being built anew.
  account_->next = std::string("{\"status\":200,\"body\":{\"ok\":true}}");
  EXPECT_EQ(ok("auth_api", Json::object({{"call", Json::object({{"provider", "olvo"},
                                                                {"method", "GET"},
                                                                {"path", "/api/me"},
                                                                {"auth", true}})}})),
            "{\"status\":200,\"body\":{\"ok\":true}}");
  // Just the message reaches the page; the cause "timeout" does not appear in the rejection.
  account_->next = Failure("sem conexão com o servidor", {"timeout"});
  // A call given as a list of its fields in order.
  EXPECT_EQ(
      err("auth_api", Json::object({{"call", Json::array({"dravo", "POST", "/api/x", nullptr})}})),
      "sem conexão com o servidor");
  EXPECT_EQ(account_->seen,
            (std::vector<std::string>{"api olvo GET /api/me auth", "api dravo POST /api/x"}));
}

TEST_F(AlbumTasks, DrainWaitsForEveryStartedTask) {
  start();
  std::string id = make_album("a", {"a.jpg"});
  // Replies may come from other threads, hence the atomic. It is held by reference, so drain must
  // not return before the last reply has been given.
  std::atomic<int> answered{0};
  // All eight calls want the same album's lock, so they queue behind each other and some are
  // likely still waiting when drain is called.
  for (int i = 0; i < 8; ++i) {
    commands::Call c;
    c.name = "update_photos";
    c.args_json = patches(id, {patch(pid("a.jpg"), "user", Json::object({{"rating", i % 5 + 1}}))});
    dispatcher_->invoke(std::move(c), [&](commands::Reply) { ++answered; });
  }
  dispatcher_->drain();
  EXPECT_EQ(answered.load(), 8);
}

}  // namespace
}  // namespace quorvel::testing
