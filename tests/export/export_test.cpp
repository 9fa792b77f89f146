#include "export/export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <set>

#include "base/text_util.hpp"
#include "export/xmp.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace quorvel::exporting {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_bytes;

// A JPEG-looking file: SOI, APP0, a quantisation table and EOI.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F',
                     0xFF, 0xDB, 0x00, 0x03, 0x01, 0xFF, 0xD9};

// One call of the application's emit: the event's name and its JSON text.
struct Event {
  std::string name, payload;
};

// Source photos live in shoot_ and exports go to dest_, which SetUp leaves uncreated so that tests
// can see whether an export made it.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    shoot_ = root_ / "shoot";
    dest_ = root_ / "out";
    fs::create_directories(shoot_);
    // Locked because events may come from several threads at once; the renderer below takes the
    // same mutex for its own records.
    app_.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard<std::mutex> hold(events_mutex_);
      events_.push_back({std::string(name), std::move(payload)});
    };
    // Records the quality and long edge it is given, then answers at once without decoding
    // anything. A name starting with "broken" selects the failure path.
    render_ = [this](const Photo& photo, const Edit&, std::optional<std::uint32_t> long_edge,
                     bool tiff, int quality) -> Result<Bytes> {
      std::lock_guard<std::mutex> hold(events_mutex_);
      qualities_.push_back(quality);
      long_edges_.push_back(long_edge);
      if (photo.name.starts_with("broken")) return Failure("abrindo " + photo.path);
      // Just the start of a little-endian TIFF, enough for a byte comparison.
      if (tiff) return Bytes{'I', 'I', 42, 0};
      return kJpeg;
    };
  }
  // Writes the source file as well as describing it, so SetUp must have created shoot_. A raw
  // photo gets three bytes that are no image, while other photos get kJpeg whatever their
  // extension. A pair is a second file on disk, reachable through pairPath and not a photo of its
  // own.
  Photo photo(const std::string& name, bool raw = false, std::optional<std::string> pair = {}) {
    Photo p;
    p.id = "id-" + name;
    p.name = name;
    p.relPath = name;
    p.path = (shoot_ / name).string();
    p.isRaw = raw;
    p.width = 6000;
    p.height = 4000;
    if (pair) p.pairPath = (shoot_ / *pair).string();
    write_bytes(shoot_ / name, raw ? Bytes{'R', 'A', 'W'} : kJpeg);
    if (pair) write_bytes(shoot_ / *pair, kJpeg);
    return p;
  }
  // Leaves copying, XMP and marks unset; each test turns on what it needs.
  ExportOptions options(const std::string& target, std::vector<std::string> ids) {
    ExportOptions o;
    o.dest = dest_.string();
    o.photoIds = std::move(ids);
    o.target = target;
    o.renderFormat = "jpeg";
    o.quality = 90;
    o.naming = "original";
    return o;
  }
  static ExportMark mark(const std::string& id, std::uint8_t rating, std::int8_t pick) {
    ExportMark m;
    m.id = id;
    m.rating = rating;
    m.pick = pick;
    return m;
  }
  std::string p(const std::string& name) { return (dest_ / name).string(); }
  ExportSummary run(const Album& album, const ExportOptions& o) {
    return export_photos(app_, album, o, "abcdef0123456789", render_);
  }

  TempDir tmp_;
  // Refers to tmp_'s path, so tmp_ must be declared first and outlive it.
  const fs::path& root_ = tmp_.path();
  fs::path shoot_, dest_;
  AppHandle app_;
  RenderFile render_;
  // Guards the three vectors below while an export runs; tests read them without it after run has
  // returned.
  std::mutex events_mutex_;
  std::vector<Event> events_;
  std::vector<int> qualities_;
  std::vector<std::optional<std::uint32_t>> long_edges_;
};

TEST_F(Export, SequenceNamesSkipUnknownIdsAndReportProgress) {
  Album album;
  album.photos = {photo("a.jpg"), photo("b.png")};
  ExportOptions o = options("jpeg", {"id-a.jpg", "missing", "id-b.png"});
  // Numbers follow the position in photoIds, not the count of files written: the unknown id takes
  // 002, which leaves 001 and 003.
  o.naming = "sequence";
  o.prefix = "  ";
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.rendered, 2u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(s.files, (std::vector<std::string>{p("foto_001.jpg"), p("foto_003.jpg")}));
  EXPECT_TRUE(s.errors.empty());
  EXPECT_EQ(s.dest, dest_.string());
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].name, "export-progress");
  EXPECT_EQ(events_[0].payload,
            R"({"albumId":"abcdef0123456789","phase":"export","done":0,"total":3})");
  // The two photos may finish in either order, so their events are compared as a set. The total of
  // 3 includes the unknown id, which sends no event, and so done ends at 2.
  std::multiset<std::string> later = {events_[1].payload, events_[2].payload};
  EXPECT_EQ(later, (std::multiset<std::string>{
                       R"({"albumId":"abcdef0123456789","phase":"export","done":1,"total":3})",
                       R"({"albumId":"abcdef0123456789","phase":"export","done":2,"total":3})"}));
}

TEST_F(Export, APrefixOfUnicodeWhiteSpaceAloneNamesFilesFoto) {
  Album album;
  album.photos = {photo("a.jpg")};
  ExportOptions o = options("jpeg", {"id-a.jpg"});
  o.naming = "sequence";
  o.prefix = "\u3000";  // an ideographic space
  EXPECT_EQ(run(album, o).files, std::vector<std::string>{p("foto_001.jpg")});
  const struct {
    const char* prefix;
    const char* stem;
  } cases[] = {
      {"", "foto"},
      {" \t\n", "foto"},
      {"\u00a0Casamento\u2003", "Casamento"},
      {"Ana e Rui", "Ana e Rui"},
      {"\u200bx", "\u200bx"},  // a zero-width space is no White_Space
  };
  // Unicode white space is trimmed from the ends, spaces inside stay, and an empty result becomes
  // foto.
  for (const auto& c : cases) EXPECT_EQ(sequence_prefix(c.prefix), c.stem) << c.prefix;
}

// The limit is on bytes of the finished name, not on characters. With _001.jpg taking 8 of 255
// bytes, 247 are left for the prefix: all of them for ASCII, 246 for characters of two or three
// bytes, 244 for those of four.
TEST_F(Export, ALongPrefixIsCutSoThatEverySequenceNameFits) {
  // Each name with its own number and extension, cut at a character.
  const std::string ascii(300, 'a');
  std::string two, three, four;
  for (int i = 0; i < 150; ++i) two += "\u00e1";  // 2 bytes each
  for (int i = 0; i < 100; ++i) three += "\u20ac";  // 3 bytes each
  for (int i = 0; i < 75; ++i) four += "\U0001F4F7";  // 4 bytes each
  const struct {
    std::string prefix;
    std::size_t index;
    const char* extension;
    std::size_t kept;  // bytes of the prefix kept
  } cases[] = {
      {ascii, 0, "jpg", 247},  {ascii, 999, "jpg", 246}, {ascii, 123455, "tif", 244},
      {two, 0, "jpg", 246},    {three, 0, "jpg", 246},   {four, 0, "jpg", 244},
      {four, 9999, "tif", 244}, {"Ana", 0, "jpg", 3},
  };
  for (const auto& c : cases) {
    std::string number = std::to_string(c.index + 1);
    // Numbers are padded to three digits and grow beyond that: index 999 gives _1000, which costs
    // the prefix one more byte.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    // The number 1 stands for the plain name, without a bracketed suffix.
    const std::string name = sequence_name(c.prefix, c.index, c.extension).with_number(1);
    EXPECT_EQ(name, c.prefix.substr(0, c.kept) + "_" + number + "." + c.extension)
        << c.prefix.size() << " bytes, #" << c.index;
    EXPECT_LE(name.size(), kLongestFileName);
    EXPECT_TRUE(text::is_valid_utf8(name));
  }

  // Exported twice into one folder: the numbered names are cut too.
  Album album;
  album.photos = {photo("a.jpg")};
  ExportOptions o = options("jpeg", {"id-a.jpg"});
  o.naming = "sequence";
  o.prefix = two;
  const std::string first = two.substr(0, 246) + "_001.jpg";
  // The suffix " (2)" takes four more bytes, so 243 are left and the cut falls at 242, a whole
  // number of two-byte characters. Cutting only the first name would make the second too long.
  const std::string second = two.substr(0, 242) + "_001 (2).jpg";
  EXPECT_EQ(run(album, o).files, std::vector<std::string>{p(first)});
  ExportSummary again = run(album, o);
  EXPECT_TRUE(again.errors.empty()) << again.errors[0];
  EXPECT_EQ(again.files, std::vector<std::string>{p(second)});
}

TEST_F(Export, PrefixStaysOneComponentAndQualityIsBounded) {
  Album album;
  album.photos = {photo("a.jpg"), photo("b.jpg")};
  ExportOptions o = options("jpeg", {"id-a.jpg"});
  o.naming = "sequence";
  // The outer spaces go and both kinds of slash become underscores, so the dots can't lead out of
  // the destination.
  o.prefix = " ../../evil\\x ";
  o.quality = 0;
  o.longEdge = 1200;
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.files, (std::vector<std::string>{p(".._.._evil_x_001.jpg")}));
  o.quality = 255;
  o.photoIds = {"id-b.jpg"};
  run(album, o);
  // A quality of 0 is raised to 40 and 255 lowered to 100 before the renderer sees it.
  EXPECT_EQ(qualities_, (std::vector<int>{40, 100}));
  EXPECT_EQ(long_edges_[0], std::optional<std::uint32_t>(1200));
}

TEST_F(Export, SameStemsAndExistingFilesGetNumberedNames) {
  Album album;
  album.photos = {photo("A.png"), photo("A.tif"), photo("IMG_1.jpg")};
  fs::create_directories(dest_);
  write_bytes(dest_ / "IMG_1.jpg", Bytes{1});
  // An existence test that follows links would call this name free, so the check has to look at
  // the link itself.
  fs::create_symlink(root_ / "nowhere", dest_ / "IMG_1 (2).jpg");  // dangling: still taken
  ExportSummary s = run(album, options("jpeg", {"id-A.png", "id-A.tif", "id-IMG_1.jpg"}));
  // A.png and A.tif both render to A.jpg, so one of them is numbered. The list holds destination
  // paths and does not tell which photo got which.
  EXPECT_EQ(s.files, (std::vector<std::string>{p("A (2).jpg"), p("A.jpg"), p("IMG_1 (3).jpg")}));
  EXPECT_EQ(read_text(dest_ / "IMG_1.jpg"), std::string(1, '\1'));
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(Export, RenderedJpegCarriesOnlyTheMarkAndTiffNoXmp) {
  Album album;
  Photo a = photo("a.jpg");
  Edit e;
  e.temp = 10;
  a.edit = e;
  album.photos = {a};
  ExportOptions o = options("jpeg", {"id-a.jpg"});
  o.writeXmp = true;
  // Asks for the develop settings on purpose: a rendered file must leave them out, or an editor
  // would apply them a second time.
  o.includeDevelop = true;
  o.marks = {mark("id-a.jpg", 4, 1)};
  run(album, o);
  std::string jpg = read_text(dest_ / "a.jpg");
  EXPECT_NE(jpg.find("xmp:Rating=\"4\""), std::string::npos);
  EXPECT_EQ(jpg.find("crs:Version"), std::string::npos);  // the settings are in the pixels

  ExportOptions t = options("photoshop", {"id-a.jpg"});
  t.renderFormat = "tiff";
  t.writeXmp = true;
  t.marks = o.marks;
  ExportSummary s = run(album, t);
  EXPECT_EQ(s.files, (std::vector<std::string>{p("a.tif")}));
  // Comparing the whole file shows that nothing was added to it, though the mark asks for XMP.
  EXPECT_EQ(read_text(dest_ / "a.tif"), std::string("II*\0", 4));
}

TEST_F(Export, RenderFailuresBecomeLinesAndTheRestGoesOn) {
  Album album;
  album.photos = {photo("broken.jpg"), photo("ok.jpg")};
  ExportSummary s = run(album, options("jpeg", {"id-broken.jpg", "id-ok.jpg"}));
  EXPECT_EQ(s.rendered, 1u);
  // Each line is the photo's name, a colon and the renderer's own message.
  EXPECT_EQ(s.errors,
            (std::vector<std::string>{"broken.jpg: abrindo " + (shoot_ / "broken.jpg").string()}));
}

TEST_F(Export, SidecarBesideTheRawOnlyWhenNotCopying) {
  Album album;
  album.photos = {photo("IMG_1.CR2", true, "IMG_1.JPG")};
  ExportOptions o = options("lightroom-classic", {"id-IMG_1.CR2"});
  o.writeXmp = true;
  o.includePairs = true;
  o.xmpBesideOriginals = true;
  o.marks = {mark("id-IMG_1.CR2", 3, 0)};
  ExportSummary s = run(album, o);
  // With no file to copy or render, the destination folder is not even created, and includePairs
  // alone copies nothing.
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_EQ(s.xmpWritten, 1u);
  EXPECT_EQ(s.copied, 0u);
  EXPECT_TRUE(s.files.empty());
  EXPECT_NE(read_text(shoot_ / "IMG_1.xmp").find("xmp:Rating=\"3\""), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(shoot_) == fs::directory_iterator(), false);
  // The raw, its JPEG and the new sidecar make three, so no temporary file stays beside the
  // originals.
  EXPECT_EQ(std::distance(fs::directory_iterator(shoot_), fs::directory_iterator()), 3);
}

// B.tif and B.png share the sidecar name B.xmp: the first photo's stays and
// the second is reported, beside the originals and in the destination alike.
TEST_F(Export, TwoPhotosSharingASidecarNameDoNotReplaceEachOthers) {
  Album album;
  album.photos = {photo("B.tif"), photo("B.png")};
  // The first round leaves its B.xmp in shoot_; the second writes to dest_, so the rounds don't
  // meet.
  for (bool copying : {false, true}) {
    ExportOptions o = options("lightroom-classic", {"id-B.tif", "id-B.png"});
    o.writeXmp = true;
    o.copyFiles = copying;
    o.xmpBesideOriginals = !copying;
    o.marks = {mark("id-B.tif", 2, 0), mark("id-B.png", 4, 0)};
    ExportSummary s = run(album, o);
    const fs::path folder = copying ? dest_ : shoot_;
    EXPECT_EQ(s.xmpWritten, 1u) << copying;
    // The rating of 2 belongs to B.tif; a 4 would mean that B.png had replaced it.
    EXPECT_NE(read_text(folder / "B.xmp").find("xmp:Rating=\"2\""), std::string::npos) << copying;
    // The error names the file the packet was meant for: the copy when copying, the original
    // otherwise.
    const std::string second = copying ? p("B.png") : (shoot_ / "B.png").string();
    EXPECT_EQ(s.errors, (std::vector<std::string>{"XMP " + second + ": " +
                                                  std::string(xmp::kSidecarOfAnotherPhoto)}))
        << copying;
  }
}

TEST_F(Export, CopiesRawAndPairWithTheirOwnWhiteBalance) {
  Album album;
  Photo raw = photo("IMG_1.CR2", true, "IMG_1.JPG");
  Edit e;
  e.temp = 10;
  raw.edit = e;
  album.photos = {raw};
  ExportOptions o = options("lightroom", {"id-IMG_1.CR2"});
  // One id yields two copies here, the raw and its pair, and an XMP packet for each.
  o.copyFiles = o.includePairs = o.writeXmp = o.includeDevelop = true;
  o.marks = {mark("id-IMG_1.CR2", 5, 1)};
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.files, (std::vector<std::string>{p("IMG_1.CR2"), p("IMG_1.JPG")}));
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(s.xmpWritten, 2u);
  // The same edit of +10 is written in two ways: as an absolute 5750 in the raw's sidecar, and as
  // the relative +10 inside the JPEG.
  EXPECT_NE(read_text(dest_ / "IMG_1.xmp").find("crs:Temperature=\"5750\""), std::string::npos);
  std::string jpg = read_text(dest_ / "IMG_1.JPG");
  EXPECT_NE(jpg.find("crs:IncrementalTemperature=\"+10\""), std::string::npos);
  // The packet goes in behind the start marker and APP0, which have to stay first.
  EXPECT_TRUE(jpg.starts_with("\xFF\xD8\xFF\xE0"));
  // The photos' own files are never changed.
  EXPECT_EQ(read_text(shoot_ / "IMG_1.JPG"), std::string(kJpeg.begin(), kJpeg.end()));
  // xmpBesideOriginals is not set, so the sidecar belongs in the destination alone.
  EXPECT_FALSE(fs::exists(shoot_ / "IMG_1.xmp"));
}

TEST_F(Export, CopiesWithoutMarkGetNoXmpAndKeepNoSpecialBits) {
  Album album;
  album.photos = {photo("a.jpg"), photo("b.NEF", true)};
  ::chmod((shoot_ / "b.NEF").c_str(), 06755);
  ExportOptions o = options("capture-one", {"id-a.jpg", "id-b.NEF"});
  // writeXmp is on but there are no marks and no develop settings to write, so the copies stay
  // byte for byte the same and no sidecar appears.
  o.copyFiles = o.writeXmp = true;
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(s.xmpWritten, 0u);
  EXPECT_EQ(read_text(dest_ / "a.jpg"), std::string(kJpeg.begin(), kJpeg.end()));
  EXPECT_FALSE(fs::exists(dest_ / "b.xmp"));
  struct stat st;
  ASSERT_EQ(::stat((dest_ / "b.NEF").c_str(), &st), 0);
  // The source mode 06755 has the set-user-id and set-group-id bits; the copy keeps 0755 without
  // them.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Export, PacketThatCannotBeEmbeddedIsReportedNotCounted) {
  Album album;
  Photo fake = photo("fake.jpg");
  // Replaces the valid bytes written by photo, so the extension says JPEG and the content does
  // not.
  write_bytes(shoot_ / "fake.jpg", Bytes{'n', 'o', 't', 'j', 'p', 'g'});
  album.photos = {fake};
  ExportOptions o = options("bridge", {"id-fake.jpg"});
  o.copyFiles = o.writeXmp = true;
  o.marks = {mark("id-fake.jpg", 1, 0)};
  ExportSummary s = run(album, o);
  // The copy itself succeeded and still counts; only the packet is missed and reported.
  EXPECT_EQ(s.copied, 1u);
  EXPECT_EQ(s.xmpWritten, 0u);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_TRUE(s.errors[0].starts_with("XMP " + p("fake.jpg") + ": "));
}

TEST_F(Export, FailedCopyLeavesNoReservedFile) {
  Album album;
  Photo dir = photo("x.NEF", true);
  fs::remove(shoot_ / "x.NEF");
  // A directory can be opened for reading but not read, so the copy fails after its opening step.
  fs::create_directory(shoot_ / "x.NEF");
  album.photos = {dir};
  ExportOptions o = options("bridge", {"id-x.NEF"});
  o.copyFiles = true;
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.copied, 0u);
  EXPECT_EQ(s.errors, (std::vector<std::string>{"x.NEF: Is a directory (os error 21)"}));
  // A name reserved for the copy must be given back on failure, or the next export would have to
  // number its file.
  EXPECT_FALSE(fs::exists(dest_ / "x.NEF"));
}

// A copy of something that is not a regular file (a named pipe, a link to
// /dev/zero) fails that file at once: no export waits for a writer or fills
// the disk, no reserved file is left, and the other photos are copied.
TEST_F(Export, CopiesOfFilesThatAreNotRegularFailThatFileOnly) {
  Album album;
  album.photos = {photo("a.NEF", true), photo("pipe.NEF", true), photo("zero.jpg"),
                  photo("zero.tif")};
  fs::remove(shoot_ / "pipe.NEF");
  // Nothing ever writes to this pipe, so a blocking open would hang the test.
  ASSERT_EQ(::mkfifo((shoot_ / "pipe.NEF").c_str(), 0600), 0);
  for (const char* name : {"zero.jpg", "zero.tif"}) {
    fs::remove(shoot_ / name);
    fs::create_symlink("/dev/zero", shoot_ / name);
  }
  ExportOptions o =
      options("bridge", {"id-a.NEF", "id-pipe.NEF", "id-zero.jpg", "id-zero.tif"});
  o.copyFiles = o.writeXmp = true;  // the JPEG is read to embed its XMP
  o.marks = {mark("id-zero.jpg", 1, 0)};
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.copied, 1u);
  EXPECT_EQ(s.files, (std::vector<std::string>{p("a.NEF")}));
  EXPECT_EQ(s.errors, (std::vector<std::string>{"pipe.NEF: não é um arquivo comum",
                                                "zero.jpg: não é um arquivo comum",
                                                "zero.tif: não é um arquivo comum"}));
  // The iterator lists hidden files too, so a leftover temporary would make this two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest_), fs::directory_iterator()), 1);
}

// Files are written under a hidden temporary name and named when complete:
// a copy that fails, or a process that ends in the middle of one, leaves no
// part of a file under any name of the export.
TEST_F(Export, ACopyCutShortLeavesNothingUnderItsName) {
  Album album;
  album.photos = {photo("R01.NEF", true), photo("R02.NEF", true)};
  // One megabyte is well over the 64 kB limit below, while R01.NEF with its three bytes fits under
  // it.
  write_bytes(shoot_ / "R02.NEF", Bytes(1 << 20, 7));
  ExportOptions o = options("bridge", {"id-R01.NEF", "id-R02.NEF"});
  o.copyFiles = true;
  {
    // As on a full disk: no file can grow past 64 kB.
    test_support::FileSizeLimit limit(1 << 16);
    ExportSummary s = run(album, o);
    EXPECT_EQ(s.files, std::vector<std::string>{p("R01.NEF")});
    EXPECT_EQ(s.errors, std::vector<std::string>{"R02.NEF: File too large (os error 27)"});
  }
  EXPECT_EQ(test_support::names_in(dest_), std::vector<std::string>{"R01.NEF"});

  // Killed in the middle of a copy: only the temporary file is left, and the
  // next export into the folder removes it, but not one still being written.
  test_support::Child killed([&]() -> std::string {
    auto written = write_export_file(dest_, ExportName::of_file("R02.NEF"), [](int fd) {
      // Half of the final megabyte is on disk when the child dies. SIGKILL can't be caught, so no
      // destructor gets to remove the temporary file.
      const Bytes half(1 << 19, 7);
      if (Status s = platform::write_all(fd, half); !s.ok()) return s;
      ::raise(SIGKILL);
      return ok_status();
    });
    return written ? "not killed" : written.failure().message;
  });
  EXPECT_EQ(killed.wait(), "the child ended by signal 9");
  std::vector<std::string> names = test_support::names_in(dest_);
  // The temporary name starts with a dot and sorts before R01.NEF, which remains from the limited
  // export above.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(is_export_temporary(names[0])) << names[0];
  EXPECT_EQ(names[1], "R01.NEF");
  // Stands for another export still at work: its name has the pattern of a leftover, but the open
  // object keeps it in use. It must stay in scope until the last check.
  auto live = platform::TemporaryFile::create(dest_, [](std::string_view unique) {
    return ".quorvel-" + std::string(unique) + ".tmp";
  });
  ASSERT_TRUE(live.ok());
  ExportSummary s = run(album, o);
  // R01.NEF is taken by the first export and so gets a number. R02.NEF was never given its name by
  // the failed or the killed copy, so the plain name is free.
  EXPECT_EQ(s.files, (std::vector<std::string>{p("R01 (2).NEF"), p("R02.NEF")}));
  EXPECT_EQ(test_support::read_bytes(dest_ / "R02.NEF"), Bytes(1 << 20, 7));
  std::vector<std::string> expected = {live->path().filename().native(), "R01 (2).NEF",
                                       "R01.NEF", "R02.NEF"};
  // Sorted to match the order of names_in, as the live file's name is partly unique to each run.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::names_in(dest_), expected);
}

TEST_F(Export, DestinationThatCannotBeMade) {
  // A regular file in the middle of the path, so no directory can be made below it, even by root.
  write_bytes(root_ / "file", Bytes{1});
  Album album;
  album.photos = {photo("a.jpg")};
  ExportOptions o = options("jpeg", {"id-a.jpg"});
  o.dest = (root_ / "file" / "sub").string();
  ExportSummary s = run(album, o);
  EXPECT_EQ(s.errors, (std::vector<std::string>{"Não foi possível criar " + o.dest}));
  EXPECT_EQ(s.rendered + s.copied + s.skipped + s.xmpWritten, 0u);
  // Not even the first event with done at 0 is sent, because the destination is settled before
  // progress starts.
  EXPECT_TRUE(events_.empty());
}

// A folder that exists but takes no file fails the export at once with one
// line, before any photo is rendered or copied and before any progress.
TEST_F(Export, DestinationThatTakesNoFileFailsAtOnce) {
  Album album;
  album.photos = {photo("a.jpg"), photo("b.NEF", true)};
  // Root passes every permission check: the export runs as an ordinary user.
  auto problems = test_support::run_unprivileged([&]() -> std::string {
    // Created inside the call so that it belongs to the ordinary user, who must be able to change
    // its mode.
    TempDir t;
    const fs::path dest = t / "out";
    fs::create_directory(dest);
    ::chmod(dest.c_str(), 0555);
    // Findings are collected as text and returned, so that the one expectation outside reports
    // them together.
    std::string problems;
    // One target renders and the other copies; both must stop at the same check with the same
    // line.
    for (const char* target : {"jpeg", "bridge"}) {
      ExportOptions o = options(target, {"id-a.jpg", "id-b.NEF"});
      o.copyFiles = std::string_view(target) != "jpeg";
      o.dest = dest.string();
      ExportSummary s = run(album, o);
      const std::vector<std::string> expected = {"Não foi possível gravar em " + o.dest +
                                                 ": Permission denied (os error 13)"};
      if (s.errors != expected)
        problems += std::string(target) + ": " + (s.errors.empty() ? "" : s.errors[0]) + "; ";
      if (s.rendered + s.copied + s.xmpWritten + s.skipped != 0 || !s.files.empty())
        problems += std::string(target) + ": counted; ";
    }
    // The renderer records a quality on each call, so an empty list proves it was not reached.
    if (!qualities_.empty()) problems += "rendered; ";
    if (!events_.empty()) problems += "progress sent; ";
    ::chmod(dest.c_str(), 0755);
    // Testing whether the folder takes files must not leave one behind.
    if (!test_support::names_in(dest).empty()) problems += "left a file; ";
    return problems;
  });
  // No value means that the switch of user was not possible, which is different from an empty
  // text, the sign of success.
  if (!problems) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel::exporting
