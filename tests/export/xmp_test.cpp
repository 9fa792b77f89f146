/*
 * Checks that marks and edits become the exact XMP text expected, then follows a finished packet
 * to its two destinations: a segment near the start of a JPEG, and a sidecar file beside the
 * photo. Packets are compared with literal text, so spacing, attribute order and line breaks are
 * part of the contract. The embedding tests build small JPEGs from `seg` and `cat` and compare
 * whole results, so a change to any surrounding byte fails them. The sidecar tests work in a
 * temporary folder and pin when an existing file may be replaced and when it must be kept.
 */
#include "export/xmp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "support/files.hpp"

namespace quorvel::xmp {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// The id can be the same in every mark because the expected packets never contain it; only the
// three arguments shape the output.
ExportMark mark(std::uint8_t rating, std::int8_t pick, std::optional<std::string> color) {
  ExportMark m;
  m.id = "0123456789abcdef";
  m.rating = rating;
  m.pick = pick;
  m.color = std::move(color);
  return m;
}

// A body placed between head and tail starts with its own indent and has no final newline: the
// head ends with a newline and the tail begins with one.
const char kHead[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Quorvel 0.2\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n";
const char kTail[] =
    "\n   xmp:CreatorTool=\"Quorvel\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

// A rating of 9 is capped at 5, and a negative pick replaces the rating with -1, even a rating of
// 4. Only picks of exactly 1 and -1 get a pick attribute, so 2 and -2 write none. Labels match
// lowercase names: "red" gives Red, while "Red" and "orange" give no label.
TEST(XmpPacket, MarksByteForByte) {
  struct Case {
    ExportMark mark;
    std::string body;
  } cases[] = {
      {mark(3, 1, "red"), "   xmp:Rating=\"3\"\n   xmp:Label=\"Red\"\n   xmpDM:pick=\"1\""},
      {mark(9, 0, std::nullopt), "   xmp:Rating=\"5\""},
      {mark(4, -1, "blue"), "   xmp:Rating=\"-1\"\n   xmp:Label=\"Blue\"\n   xmpDM:pick=\"-1\""},
      {mark(2, -2, "Red"), "   xmp:Rating=\"-1\""},
      {mark(0, 0, "orange"), "   xmp:Rating=\"0\""},
      {mark(1, 2, "purple"), "   xmp:Rating=\"1\"\n   xmp:Label=\"Purple\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_xmp_packet(c.mark, std::nullopt), kHead + c.body + kTail);
}

TEST(XmpPacket, DevelopAttributesFollowThePick) {
  // Develop attributes carry their own leading newline and are spliced in as they are, after the
  // pick and before CreatorTool.
  std::string p = build_xmp_packet(mark(2, 1, std::nullopt), std::string("\n   crs:X=\"1\""));
  EXPECT_NE(p.find("xmpDM:pick=\"1\"\n   crs:X=\"1\"\n   xmp:CreatorTool"), std::string::npos);
}

std::string attrs(const Edit& e, bool raw, bool crop, std::uint32_t w, std::uint32_t h) {
  return xmp_develop_attributes(e, raw, crop, w, h);
}

TEST(XmpDevelop, ExposureOnlyGivesTheFifteenBaseAttributes) {
  Edit e;
  e.exposure = 0.5f;
  // Equality over the whole string also proves what is absent: with no temperature, tint, aspect
  // or angle set there are no such lines, even though crop was asked for. Sliders left at zero are
  // still written, with a plus sign.
  EXPECT_EQ(attrs(e, false, true, 6000, 4000),
            "\n   crs:Version=\"15.0\""
            "\n   crs:ProcessVersion=\"11.0\""
            "\n   crs:HasSettings=\"True\""
            "\n   crs:Exposure2012=\"+0.50\""
            "\n   crs:Contrast2012=\"+0\""
            "\n   crs:Highlights2012=\"+0\""
            "\n   crs:Shadows2012=\"+0\""
            "\n   crs:Whites2012=\"+0\""
            "\n   crs:Blacks2012=\"+0\""
            "\n   crs:Clarity2012=\"+0\""
            "\n   crs:Vibrance=\"+0\""
            "\n   crs:Saturation=\"+0\""
            "\n   crs:PostCropVignetteAmount=\"+0\""
            "\n   crs:ConvertToGrayscale=\"False\""
            "\n   crs:WhiteBalance=\"As Shot\"");
}

// Halves move away from zero in both directions: 14.5 becomes +15 and -20.5 becomes -21. NaN is
// written as +0, and 3e10 is held at the largest 32-bit integer, since converting an out-of-range
// float to an integer is undefined in C++.
TEST(XmpDevelop, SlidersRoundHalfAwayFromZeroAndSaturate) {
  Edit e;
  e.contrast = 14.5f;
  e.highlights = -20.5f;
  e.shadows = NAN;
  e.whites = 3e10f;
  e.exposure = -1.255f;
  e.grayscale = true;
  std::string a = attrs(e, false, false, 0, 0);
  EXPECT_NE(a.find("crs:Contrast2012=\"+15\""), std::string::npos);
  EXPECT_NE(a.find("crs:Highlights2012=\"-21\""), std::string::npos);
  EXPECT_NE(a.find("crs:Shadows2012=\"+0\""), std::string::npos);
  EXPECT_NE(a.find("crs:Whites2012=\"+2147483647\""), std::string::npos);
  EXPECT_NE(a.find("crs:Exposure2012=\"-1.25\""), std::string::npos);  // -1.25499999...
  EXPECT_NE(a.find("crs:ConvertToGrayscale=\"True\""), std::string::npos);
}

// The same edit takes two forms. A raw photo gets absolute values, so temp 10 is written as 5750
// without a sign; other photos get signed increments that repeat the edit's own numbers.
TEST(XmpDevelop, WhiteBalanceDependsOnRaw) {
  Edit e;
  e.temp = 10;
  e.tint = -7;
  std::string raw = attrs(e, true, false, 10, 10);
  EXPECT_NE(
      raw.find("crs:WhiteBalance=\"Custom\"\n   crs:Temperature=\"5750\"\n   crs:Tint=\"-4\""),
      std::string::npos);
  std::string jpg = attrs(e, false, false, 10, 10);
  EXPECT_NE(jpg.find("crs:WhiteBalance=\"Custom\"\n   crs:IncrementalTemperature=\"+10\"\n"
                     "   crs:IncrementalTint=\"-7\""),
            std::string::npos);
  // NaN compares unequal to zero, and the white balance must then read Custom rather than As Shot.
  Edit nan_tint;
  nan_tint.tint = NAN;
  EXPECT_NE(attrs(nan_tint, false, false, 1, 1).find("\"Custom\""), std::string::npos);
}

TEST(XmpDevelop, CropValues) {
  // A square from 6000 x 4000 is 4000 wide, which leaves 1000 on each side: 1000 / 6000 = 0.166667
  // and 5000 / 6000 = 0.833333. The full height is kept, so top and bottom are 0 and 1.
  // `ends_with` also pins the crop lines as the last ones.
  Edit square;
  square.aspect = 1.0f;
  EXPECT_TRUE(attrs(square, false, true, 6000, 4000)
                  .ends_with("\n   crs:HasCrop=\"True\""
                             "\n   crs:CropLeft=\"0.166667\""
                             "\n   crs:CropTop=\"0.000000\""
                             "\n   crs:CropRight=\"0.833333\""
                             "\n   crs:CropBottom=\"1.000000\""
                             "\n   crs:CropAngle=\"0.00\""
                             "\n   crs:CropConstrainToWarp=\"0\""));
  // Not measured, crop not asked, or nothing to crop: no crop lines.
  EXPECT_EQ(attrs(square, false, true, 0, 4000).find("HasCrop"), std::string::npos);
  EXPECT_EQ(attrs(square, false, false, 6000, 4000).find("HasCrop"), std::string::npos);
  EXPECT_EQ(attrs(Edit{}, false, true, 6000, 4000).find("HasCrop"), std::string::npos);
  // A tiny aspect still turns the crop on, with the image's own ratio.
  Edit tiny;
  // Taken literally, 0.01 would keep a strip 40 pixels wide and put the left edge near 0.497; a
  // left edge of 0 shows that the full width is kept.
  tiny.aspect = 0.01f;
  EXPECT_NE(attrs(tiny, false, true, 6000, 4000).find("crs:CropLeft=\"0.000000\""),
            std::string::npos);
  Edit turned;
  turned.angle = -10;
  std::string t = attrs(turned, false, true, 6000, 4000);
  EXPECT_NE(t.find("crs:CropAngle=\"-10.00\""), std::string::npos);
  // Only the first digits are checked: the turn alone writes crop lines, and the left edge stays
  // below a tenth of the width.
  EXPECT_NE(t.find("crs:CropLeft=\"0.0"), std::string::npos);
}

using Bytes = std::vector<std::uint8_t>;

// Builds one JPEG segment: 0xFF, the marker, a length with its high byte first, then the payload.
// The length counts its own two bytes, so "qqqq" is stored with length 6, and a payload may hold
// at most 65533 bytes.
Bytes seg(std::uint8_t marker, std::string_view payload) {
  std::string b;
  b += '\xFF';
  b += static_cast<char>(marker);
  b += static_cast<char>((payload.size() + 2) >> 8);
  b += static_cast<char>((payload.size() + 2) & 0xFF);
  b += payload;
  return Bytes(b.begin(), b.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi = {0xFF, 0xD8};
// The explicit length of 29 keeps the closing null byte, which is part of the signature and would
// be lost if the literal were read as a C string.
const std::string kSig("http://ns.adobe.com/xap/1.0/\0", 29);

// The new segment takes the old one's position between its neighbours. The other 0xE1 segment
// stays, so the signature and not the marker alone decides what is replaced.
TEST(XmpEmbed, ReplacesTheLeadingXmpSegment) {
  const std::string packet = "<new/>";
  Bytes dqt = seg(0xDB, "qqqq");
  Bytes tail = {0x01, 0x02, 0xFF, 0xD9};
  Bytes in = cat({kSoi, seg(0xE0, "JFIF"), seg(0xE1, "Exif\0\0x"), seg(0xE1, kSig + "<old/>"),
                  seg(0xE2, "ICC"), dqt, tail});
  Bytes want = cat({kSoi, seg(0xE0, "JFIF"), seg(0xE1, "Exif\0\0x"), seg(0xE1, kSig + packet),
                    seg(0xE2, "ICC"), dqt, tail});
  EXPECT_EQ(embed_xmp_in_jpeg(in, packet), want);
}

// Without an XMP segment to replace, the new one goes in front of the first thing that is not a
// leading segment: here a 0xDB segment, the end marker, or a segment whose length is impossible.
// The bytes from that point on are copied unchanged.
TEST(XmpEmbed, PlacesTheSegmentWhereTheWalkStops) {
  const std::string packet = "<p/>";
  Bytes dqt = seg(0xDB, "qq");
  EXPECT_EQ(embed_xmp_in_jpeg(cat({kSoi, dqt}), packet),
            cat({kSoi, seg(0xE1, kSig + packet), dqt}));
  EXPECT_EQ(embed_xmp_in_jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, packet),
            cat({kSoi, seg(0xE1, kSig + packet), Bytes{0xFF, 0xD9}}));
  // A leading segment with a length below 2 ends the walk there, no crash.
  Bytes bad = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xAA, 0xBB};
  EXPECT_EQ(embed_xmp_in_jpeg(bad, packet),
            cat({kSoi, seg(0xE1, kSig + packet), Bytes{0xFF, 0xE0, 0x00, 0x01, 0xAA, 0xBB}}));
}

TEST(XmpEmbed, LeavesOtherInputUnchanged) {
  EXPECT_TRUE(embed_xmp_in_jpeg(Bytes{}, "x").empty());
  Bytes png = {0x89, 'P', 'N', 'G', 0, 0};
  EXPECT_EQ(embed_xmp_in_jpeg(png, "x"), png);
  Bytes short_jpeg = {0xFF, 0xD8, 0xFF};
  EXPECT_EQ(embed_xmp_in_jpeg(short_jpeg, "x"), short_jpeg);
  // One byte too many: 65505 + 29 for the signature + 2 for the length field is 65536, above the
  // 65535 that 16 bits can hold. With 65504 the sum fits exactly, and `can_embed_xmp` draws the
  // same line.
  std::string huge(65505, 'a');
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(embed_xmp_in_jpeg(jpeg, huge), jpeg);
  EXPECT_FALSE(can_embed_xmp(jpeg, huge));
  EXPECT_TRUE(can_embed_xmp(jpeg, std::string(65504, 'a')));
}

// Only the last extension is replaced, and the dot that starts a hidden file's name does not begin
// an extension.
TEST(XmpSidecar, PathReplacesTheExtension) {
  EXPECT_EQ(sidecar_path("/a/IMG_1.CR2"), "/a/IMG_1.xmp");
  EXPECT_EQ(sidecar_path("/a/a.b.tif"), "/a/a.b.xmp");
  EXPECT_EQ(sidecar_path("/a/noext"), "/a/noext.xmp");
  EXPECT_EQ(sidecar_path("/a/.hidden"), "/a/.hidden.xmp");
}

class SidecarFiles : public ::testing::Test {
 protected:
  // Keep `tmp_` declared before `dir_`: members are initialised in declaration order, and `dir_`
  // is bound from `tmp_`.
  TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

// The word Quorvel in the existing file is what lets the second call replace it. The new text is
// not examined, so "second" is accepted without it.
TEST_F(SidecarFiles, WritesNewAndReplacesOurOwn) {
  fs::path photo = dir_ / "IMG_1.CR2";
  ASSERT_TRUE(write_xmp_sidecar(photo, "first Quorvel").ok());
  EXPECT_EQ(read_text(dir_ / "IMG_1.xmp"), "first Quorvel");
  // Replaced through a new file renamed over it: another name of the old
  // file keeps the old text, and no temporary file is left.
  fs::create_hard_link(dir_ / "IMG_1.xmp", dir_ / "other name");
  ASSERT_TRUE(write_xmp_sidecar(photo, "second").ok());
  EXPECT_EQ(read_text(dir_ / "IMG_1.xmp"), "second");
  EXPECT_EQ(read_text(dir_ / "other name"), "first Quorvel");
  // The two entries are the sidecar and its hard link. The photo is never created, because the
  // sidecar's name comes from its path alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// Links are never followed (a dangling one would create a file wherever it
// points) and nothing but a regular file is read (a named pipe would hold
// the export forever): each is kept.
TEST_F(SidecarFiles, LinksAndFilesThatAreNotRegularAreKept) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  write_text(elsewhere / "ours.xmp", "old Quorvel");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"dangling link", [&](const fs::path& side) { fs::create_symlink(elsewhere / "new.xmp", side); }},
      {"link to one of ours",
       [&](const fs::path& side) { fs::create_symlink(elsewhere / "ours.xmp", side); }},
      {"named pipe", [](const fs::path& side) { ASSERT_EQ(::mkfifo(side.c_str(), 0644), 0); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh number for each case keeps one case's planted file out of the way of the next.
    const fs::path photo = dir_ / ("IMG_" + std::to_string(++n) + ".NEF");
    const fs::path side = dir_ / ("IMG_" + std::to_string(n) + ".xmp");
    c.plant(side);
    Status s = write_xmp_sidecar(photo, "ours Quorvel");
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.failure().message, kForeignSidecar) << c.name;
    // `symlink_status` looks at the link itself. A plain `exists` follows it and would report the
    // dangling link as missing.
    EXPECT_TRUE(fs::exists(fs::symlink_status(side))) << c.name;
  }
  EXPECT_FALSE(fs::exists(elsewhere / "new.xmp"));
  EXPECT_EQ(read_text(elsewhere / "ours.xmp"), "old Quorvel");
}

// B.tif and B.png share the sidecar name B.xmp. The text on disk carries the program's name, so
// only the record passed to both calls can tell that this export has just written it for another
// photo.
TEST_F(SidecarFiles, ASidecarThisExportWroteIsNotReplacedByAnotherPhotos) {
  WrittenSidecars written;
  ASSERT_TRUE(write_xmp_sidecar(dir_ / "B.tif", "B.tif Quorvel", &written).ok());
  Status s = write_xmp_sidecar(dir_ / "B.png", "B.png Quorvel", &written);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message, kSidecarOfAnotherPhoto);
  EXPECT_EQ(read_text(dir_ / "B.xmp"), "B.tif Quorvel");
  // Another export (another record) replaces it as its own.
  WrittenSidecars next;
  ASSERT_TRUE(write_xmp_sidecar(dir_ / "B.png", "B.png Quorvel", &next).ok());
  EXPECT_EQ(read_text(dir_ / "B.xmp"), "B.png Quorvel");
}

// The second content holds the name as plain bytes but is still foreign, so finding the name is
// not enough. Its explicit length keeps the null bytes; a C string would end before the name.
TEST_F(SidecarFiles, KeepsAnotherProgramsSidecar) {
  fs::path photo = dir_ / "IMG_2.NEF";
  struct Case {
    std::string existing;
  } cases[] = {{"<x:xmpmeta>another tool</x:xmpmeta>"},
               {std::string("\xFF\xFE<\0x\0Quorvel", 14)}};  // UTF-16: not text we can read
  for (const auto& c : cases) {
    write_text(dir_ / "IMG_2.xmp", c.existing);
    Status s = write_xmp_sidecar(photo, "ours Quorvel");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.failure().message, kForeignSidecar);
    EXPECT_EQ(read_text(dir_ / "IMG_2.xmp"), c.existing);
  }
}

TEST_F(SidecarFiles, UnreadableSidecarIsKeptAndWriteErrorsAreReported) {
  fs::create_directory(dir_ / "IMG_3.xmp");  // a folder where the sidecar would go
  Status s = write_xmp_sidecar(dir_ / "IMG_3.jpg", "p");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message, kForeignSidecar);
  // A missing parent folder is reported with the system's error text, not as a foreign sidecar,
  // and is not created.
  Status missing_dir = write_xmp_sidecar(dir_ / "nope" / "IMG_4.jpg", "p");
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.failure().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvel::xmp
