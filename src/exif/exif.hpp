// Our EXIF reader: finds the EXIF block of TIFF-structured files (RAW files
// with a TIFF header included), JPEG (APP1), PNG (eXIf), HEIF (the Exif
// item) and WebP (EXIF chunk), and parses the primary image's fields (IFD0
// and its Exif sub-directory) into typed values. Never throws; malformed
// data gives no EXIF or leaves fields out. Thread-safe, no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::exif {

enum class Type : std::uint16_t {
  byte = 1,
  ascii = 2,
  short_ = 3,
  long_ = 4,
  rational = 5,
  sbyte = 6,
  undefined = 7,
  sshort = 8,
  slong = 9,
  srational = 10,
  float_ = 11,
  double_ = 12,
};

// TIFF: the tags of IFD0; exif: the tags of its Exif sub-directory.
enum class Context : std::uint8_t { tiff, exif };

struct Rational {
  std::int64_t num = 0;  // SRATIONAL: signed 32-bit values; RATIONAL: unsigned
  std::int64_t den = 0;
  bool operator==(const Rational&) const = default;
};

struct Field {
  Type type = Type::undefined;
  // ASCII: the NUL-separated strings without their terminators (raw bytes).
  std::vector<std::string> strings;
  // BYTE, SBYTE, SHORT, SSHORT, LONG, SLONG.
  std::vector<std::int64_t> ints;
  // RATIONAL, SRATIONAL.
  std::vector<Rational> rationals;
  // FLOAT, DOUBLE.
  std::vector<double> reals;
  // UNDEFINED.
  std::vector<std::uint8_t> bytes;

  bool is_integer() const {
    return type == Type::byte || type == Type::short_ || type == Type::long_;
  }
  bool is_rational() const { return type == Type::rational || type == Type::srational; }
  // A display form of any value: ASCII strings joined by one space,
  // numbers separated by ", ", rationals as "n/d", UNDEFINED bytes as text
  // when they are printable ASCII, else "<n bytes>".
  std::string display() const;
};

// Tags of the primary image that the engine reads.
namespace tag {
inline constexpr std::uint16_t make = 0x010F;
inline constexpr std::uint16_t model = 0x0110;
inline constexpr std::uint16_t orientation = 0x0112;
inline constexpr std::uint16_t date_time = 0x0132;
inline constexpr std::uint16_t exif_ifd = 0x8769;
inline constexpr std::uint16_t exposure_time = 0x829A;
inline constexpr std::uint16_t f_number = 0x829D;
inline constexpr std::uint16_t iso = 0x8827;
inline constexpr std::uint16_t date_time_original = 0x9003;
inline constexpr std::uint16_t focal_length = 0x920A;
inline constexpr std::uint16_t sub_sec_time_original = 0x9291;
inline constexpr std::uint16_t lens_model = 0xA434;
}  // namespace tag

struct Exif {
  std::map<std::pair<Context, std::uint16_t>, Field> fields;

  const Field* find(std::uint16_t tag_number, Context ctx) const {
    auto it = fields.find({ctx, tag_number});
    return it == fields.end() ? nullptr : &it->second;
  }
};

// Parses a TIFF-structured block (starting at its "II*\0" / "MM\0*" header).
std::optional<Exif> parse_tiff(std::span<const std::uint8_t> block);

// Finds the EXIF block of bytes held in memory by their container.
std::optional<Exif> read_bytes(std::span<const std::uint8_t> bytes);

// Reads the EXIF block of a file through 8 KiB buffered reads (only the
// parts of the file that the container points to are read).
std::optional<Exif> read_file(const std::filesystem::path& path);

// The orientation value: the first value of IFD0's Orientation when it is
// BYTE, SHORT or LONG, its low 8 bits; nothing otherwise.
std::optional<std::uint8_t> orientation_value(const Exif& exif);

// The strings of an ASCII value as UTF-8 texts, each invalid sequence
// replaced by one U+FFFD.
std::vector<std::string> ascii_to_strings(const std::vector<std::string>& raw);

// The text of one field: ASCII strings joined by one space, any other value
// by its display form; white space trimmed from both ends, double quotes
// removed from both ends, white space trimmed again. Empty gives nothing.
std::optional<std::string> field_text(const Exif& exif, std::uint16_t tag_number, Context ctx);

}  // namespace quorvel::exif
