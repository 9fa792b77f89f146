/*
 * Turns a photo's mark and edit into XMP text and places it inside a JPEG or in a sidecar file.
 * The develop settings first become a block of attribute lines, which the packet builder splices
 * into its single rdf:Description element. The finished packet then goes to the JPEG walk, which
 * swaps it in for an earlier XMP segment, or to the sidecar writer, which first classifies what
 * already lies at the target name. Those two ends are coupled: the program name in the packet is
 * how a later export recognises a sidecar it may replace.
 */
#include "export/xmp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text_util.hpp"
#include "develop/render.hpp"
#include "platform/files.hpp"

namespace quorvel::xmp {

namespace {

// The explicit length keeps the closing NUL, which belongs to the signature: 28 characters plus
// one. Built from the pointer alone, the view would stop before it.
constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
// The 2 bytes of the length field plus the 29 of the signature; the FF E1 marker is not counted,
// as JPEG lengths leave it out.
constexpr std::size_t kSegmentOverhead = 31;  // length field + signature

// Rounds half away from zero into a signed 32-bit integer, saturating; NaN
// gives 0.
std::int32_t round_i32(float v) {
  if (std::isnan(v)) return 0;
  float r = std::round(v);
  // The bound is 2^31 because a float cannot hold 2^31 - 1. The cast below is undefined outside
  // the integer's range, so both ends are caught first; -2^31 itself fits and passes.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Uses to_chars so that the decimal point does not depend on the locale. With 2 digits and `plus`,
// 0.5 gives "+0.50".
std::string fixed(float v, int digits, bool plus) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? (plus ? "+inf" : "inf") : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed,
                           digits);
  std::string out(buf, res.ptr);
  // Tests the sign bit and not v >= 0, since to_chars already prints a minus for -0.0 and "+-0.00"
  // would result.
  if (plus && !std::signbit(v)) out.insert(out.begin(), '+');
  return out;
}

// The sign is chosen after rounding, so -0.4 becomes 0 and prints as "+0", never "-0".
std::string whole(float v, bool plus) {
  std::int32_t i = round_i32(v);
  std::string out = std::to_string(i);
  if (plus && i >= 0) out.insert(out.begin(), '+');
  return out;
}

// The match is exact and case-sensitive; a colour outside the table gives no label at all, and the
// packet then omits the attribute.
std::optional<std::string_view> label_of(const std::optional<std::string>& color) {
  if (!color) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {{"red", "Red"},
                                                                              {"yellow", "Yellow"},
                                                                              {"green", "Green"},
                                                                              {"blue", "Blue"},
                                                                              {"purple", "Purple"}};
  for (const auto& [word, label] : kLabels)
    if (*color == word) return label;
  return std::nullopt;
}

}  // namespace

void append_xmp_attributes(const std::vector<std::pair<std::string, std::string>>& pairs,
                           std::string& text) {
  // Each pair brings its own leading newline, so the block can follow a line that has not been
  // ended. Values go in without XML escaping: they must not hold quotes, ampersands or angle
  // brackets.
  for (const auto& [name, value] : pairs) {
    text += "\n   ";
    text += name;
    text += "=\"";
    text += value;
    text += '"';
  }
}

std::string build_xmp_packet(const ExportMark& mark,
                             const std::optional<std::string>& develop_attributes) {
  // A negative pick overrides the stars: a photo with 4 stars and pick -1 gets rating -1, XMP's
  // value for rejected. Ratings above 5 are cut to 5.
  int rating = mark.pick < 0 ? -1 : (mark.rating > 5 ? 5 : mark.rating);
  std::string out;
  out.reserve(640 + (develop_attributes ? develop_attributes->size() : 0));
  out +=
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Quorvel 0.2\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
      "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n";
  out += "   xmp:Rating=\"" + std::to_string(rating) + "\"";
  if (auto label = label_of(mark.color)) {
    out += "\n   xmp:Label=\"";
    out += *label;
    out += '"';
  }
  if (mark.pick == 1) out += "\n   xmpDM:pick=\"1\"";
  if (mark.pick == -1) out += "\n   xmpDM:pick=\"-1\"";
  // Must come before the closing text below, because these lines are attributes of the element
  // that "/>" ends.
  if (develop_attributes) out += *develop_attributes;
  // The name "Quorvel" here and in x:xmptk is what look_at searches for. Without it in the packet,
  // the next export would take our own sidecars for foreign ones and refuse to update them.
  out +=
      "\n   xmp:CreatorTool=\"Quorvel\"/>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>\n";
  return out;
}

std::string xmp_develop_attributes(const Edit& e, bool raw, bool include_crop, std::uint32_t width,
                                   std::uint32_t height) {
  std::vector<std::pair<std::string, std::string>> a;
  a.reserve(26);
  a.emplace_back("crs:Version", "15.0");
  a.emplace_back("crs:ProcessVersion", "11.0");
  a.emplace_back("crs:HasSettings", "True");
  a.emplace_back("crs:Exposure2012", fixed(e.exposure, 2, true));
  a.emplace_back("crs:Contrast2012", whole(e.contrast, true));
  a.emplace_back("crs:Highlights2012", whole(e.highlights, true));
  a.emplace_back("crs:Shadows2012", whole(e.shadows, true));
  a.emplace_back("crs:Whites2012", whole(e.whites, true));
  a.emplace_back("crs:Blacks2012", whole(e.blacks, true));
  a.emplace_back("crs:Clarity2012", whole(e.clarity, true));
  a.emplace_back("crs:Vibrance", whole(e.vibrance, true));
  a.emplace_back("crs:Saturation", whole(e.saturation, true));
  a.emplace_back("crs:PostCropVignetteAmount", whole(e.vignette, true));
  a.emplace_back("crs:ConvertToGrayscale", e.grayscale ? "True" : "False");
  // Only exact zeros in both values count as untouched; with either one set, both temperature and
  // tint are written.
  bool as_shot = e.temp == 0.0f && e.tint == 0.0f;
  a.emplace_back("crs:WhiteBalance", as_shot ? "As Shot" : "Custom");
  if (!as_shot) {
    // A raw file gets an absolute temperature, other files a relative shift. For raw, temp 20 and
    // tint 10 give 5500 + 500 = "6000" and "+5"; otherwise they are written as "+20" and "+10".
    if (raw) {
      float kelvin = 5500.0f + 25.0f * e.temp;
      a.emplace_back("crs:Temperature", whole(kelvin, false));
      float tint = e.tint * 0.5f;
      a.emplace_back("crs:Tint", whole(tint, true));
    } else {
      a.emplace_back("crs:IncrementalTemperature", whole(e.temp, true));
      a.emplace_back("crs:IncrementalTint", whole(e.tint, true));
    }
  }
  // A rotation alone also needs a crop. The size test keeps the divisions below from dividing by
  // zero.
  if (include_crop && (e.aspect.has_value() || e.angle != 0.0f) && width > 0 && height > 0) {
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const develop::CropFrame crop = develop::crop_frame(width, height, e.angle, e.aspect);
    const float cw = crop.cw, ch = crop.ch;
    a.emplace_back("crs:HasCrop", "True");
    // The edges are fractions of the full image, for a frame centred in it. With W 6000 and cw
    // 4000, left is (3000 - 2000) / 6000 = 0.166667 and right is 0.833333.
    a.emplace_back("crs:CropLeft", fixed((W / 2 - cw / 2) / W, 6, false));
    a.emplace_back("crs:CropTop", fixed((H / 2 - ch / 2) / H, 6, false));
    a.emplace_back("crs:CropRight", fixed((W / 2 + cw / 2) / W, 6, false));
    a.emplace_back("crs:CropBottom", fixed((H / 2 + ch / 2) / H, 6, false));
    a.emplace_back("crs:CropAngle", fixed(e.angle, 2, false));
    a.emplace_back("crs:CropConstrainToWarp", "0");
  }
  std::string out;
  append_xmp_attributes(a, out);
  return out;
}

bool can_embed_xmp(std::span<const std::uint8_t> b, std::string_view packet) {
  // The segment length is a 16-bit field, so the packet may have at most 65535 - 31 = 65504 bytes.
  return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && packet.size() + kSegmentOverhead <= 65535;
}

std::vector<std::uint8_t> embed_xmp_in_jpeg(std::span<const std::uint8_t> b,
                                            std::string_view packet) {
  const std::size_t n = b.size();
  if (n == 0) return {};
  if (!can_embed_xmp(b, packet)) return std::vector<std::uint8_t>(b.begin(), b.end());

  std::vector<std::uint8_t> segment;
  segment.reserve(packet.size() + 33);
  // Stored high byte first, as JPEG requires: a packet of 1000 bytes gives 1031, written as 04 07.
  const std::size_t len = packet.size() + kSegmentOverhead;
  segment.push_back(0xFF);
  segment.push_back(0xE1);
  segment.push_back(static_cast<std::uint8_t>(len >> 8));
  segment.push_back(static_cast<std::uint8_t>(len & 0xFF));
  segment.insert(segment.end(), kSignature.begin(), kSignature.end());
  segment.insert(segment.end(), packet.begin(), packet.end());

  std::vector<std::uint8_t> out;
  out.reserve(n + packet.size() + 33);
  out.push_back(b[0]);
  out.push_back(b[1]);
  bool written = false;
  std::size_t p = 2;
  // Six bytes are the start marker plus one segment header; anything shorter skips the walk and
  // gets the packet right after the first two bytes.
  if (n >= 6) {
    while (true) {
      // Only the unbroken run of APP0 to APP15 segments at the start is walked. The first other
      // marker ends it, and everything from there on is copied untouched.
      if (p + 1 >= n || b[p] != 0xFF || b[p + 1] < 0xE0 || b[p + 1] > 0xEF) break;
      if (p + 3 >= n) break;
      const std::size_t declared = (static_cast<std::size_t>(b[p + 2]) << 8) | b[p + 3];
      // A length below 2 cannot be walked: the walk ends at this segment.
      if (declared < 2) break;
      // Clamped to the input, so a segment that claims more bytes than remain is copied only as
      // far as they go.
      const std::size_t e = std::min(p + 2 + declared, n);
      const std::uint8_t marker = b[p + 1];
      // A segment of declared length 2 has payload 0. The size test below keeps memcmp within the
      // segment.
      const std::size_t payload = e - std::min(e, p + 4);
      const bool is_xmp = marker == 0xE1 && payload >= kSignature.size() &&
                          std::memcmp(b.data() + p + 4, kSignature.data(), kSignature.size()) == 0;
      if (!is_xmp) {
        // The packet goes before the first segment of APP2 or higher, and so after any leading
        // APP0 and APP1 such as JFIF and Exif. Old XMP segments are dropped wherever the walk
        // meets them.
        if (marker >= 0xE2 && !written) {
          out.insert(out.end(), segment.begin(), segment.end());
          written = true;
        }
        out.insert(out.end(), b.begin() + p, b.begin() + e);
      }
      p = e;
      if (e + 4 > n) break;
    }
  }
  // Reached when no APP2 or higher was met: the packet then closes the run of APP segments, ahead
  // of the remaining data.
  if (!written) out.insert(out.end(), segment.begin(), segment.end());
  if (p < n) out.insert(out.end(), b.begin() + p, b.end());
  return out;
}

std::filesystem::path sidecar_path(const std::filesystem::path& file) {
  const std::string name = file.filename().native();
  return file.parent_path() / (std::string(platform::split_file_name(name).first) + ".xmp");
}

bool WrittenSidecars::contains(dev_t device, ino_t inode) const {
  // Device and inode are compared instead of paths, so two spellings that reach the same file
  // count as one.
  std::lock_guard<std::mutex> g(m_);
  return files_.count({device, inode}) != 0;
}

void WrittenSidecars::add(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> g(m_);
  files_.insert({device, inode});
}

namespace {

// Sidecars are a few kilobytes; one far larger is not one of ours.
constexpr off_t kLargestOwnSidecar = 1 << 20;

enum class Existing { none, ours, kept, written_here };

// What lies at the sidecar's name, looked at without following a link and
// without blocking on a named pipe.
Existing look_at(const std::filesystem::path& side, const WrittenSidecars* written) {
  const int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // Only a missing file leaves the name free. Other errors, including the ELOOP that O_NOFOLLOW
  // gives for a link, count as something to keep.
  if (fd < 0) return errno == ENOENT ? Existing::none : Existing::kept;
  struct stat st;
  Existing verdict = Existing::kept;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Asked before the content is read, because a sidecar from this export also holds our name and
    // would otherwise pass as replaceable.
    if (written && written->contains(st.st_dev, st.st_ino)) {
      verdict = Existing::written_here;
    } else if (st.st_size <= kLargestOwnSidecar) {
      std::string data;
      // Only a sidecar we wrote is replaced; one that is not UTF-8 text is
      // another program's too.
      if (platform::read_from_start(fd, static_cast<std::uint64_t>(st.st_size), data) &&
          data.size() == static_cast<std::size_t>(st.st_size) && text::is_valid_utf8(data) &&
          data.find("Quorvel") != std::string::npos)
        verdict = Existing::ours;
    }
  }
  ::close(fd);
  return verdict;
}

}  // namespace

Status write_xmp_sidecar(const std::filesystem::path& file, std::string_view packet,
                         WrittenSidecars* written) {
  const std::filesystem::path side = sidecar_path(file);
  // Checked before c_str() is used, which would cut the path at the NUL and make the look-up
  // concern another file.
  if (text::has_nul(side.native())) return Failure(text::kNulInPath);
  switch (look_at(side, written)) {
    case Existing::kept:
      return Failure(std::string(kForeignSidecar));
    case Existing::written_here:
      return Failure(std::string(kSidecarOfAnotherPhoto));
    case Existing::none:
    case Existing::ours:
      break;
  }
  if (Status s = platform::write_file_atomic(side, packet, {platform::Durability::cache}); !s.ok())
    return s;
  struct stat st;
  // Recorded after the write, since the rename gives the name a new inode. If lstat fails the
  // sidecar just goes unrecorded, and the write still counts as done.
  if (written && ::lstat(side.c_str(), &st) == 0) written->add(st.st_dev, st.st_ino);
  return ok_status();
}

}  // namespace quorvel::xmp
