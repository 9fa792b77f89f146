/*
 * Finds the Exif block in a TIFF, JPEG, PNG, WebP or HEIF file and turns its directories into
 * typed fields. The first bytes pick a container walker, which locates the block and hands it over
 * as a window, so that offsets inside the block count from its own TIFF header. All reads go
 * through one bounds-checked byte source, so lengths taken from the file can be wrong without
 * reading past the end. Missing or broken structures give an empty result, while a single bad
 * field is skipped. Text helpers then turn fields into display strings.
 */
#include "exif/exif.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "base/text_util.hpp"
#include "platform/files.hpp"

namespace quorvel::exif {

namespace {

// Random-access bytes: a span, or a file read through an 8 KiB block.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Copies n bytes at off; false when they are not all there.
  virtual bool read(std::uint64_t off, std::size_t n, std::uint8_t* out) = 0;
};

class SpanSource final : public Source {
 public:
  explicit SpanSource(std::span<const std::uint8_t> b) : b_(b) {}
  std::uint64_t size() const override { return b_.size(); }
  bool read(std::uint64_t off, std::size_t n, std::uint8_t* out) override {
    // Comparing with the remaining size instead of `off + n` avoids wrap-around when the offset
    // comes from the file as a huge number.
    if (off > b_.size() || n > b_.size() - off) return false;
    if (n) std::memcpy(out, b_.data() + off, n);
    return true;
  }

 private:
  std::span<const std::uint8_t> b_;
};

// Keeps one aligned block, which suits the many small neighbouring reads of the parsers. The
// descriptor is borrowed and must stay open as long as this object is used.
class FileSource final : public Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t off, std::size_t n, std::uint8_t* out) override {
    if (off > size_ || n > size_ - off) return false;
    // A read may cross blocks: 4 bytes at 8190 take 2 from block 0 and 2 from the block at 8192.
    while (n > 0) {
      const std::uint64_t block = off / kBlock * kBlock;
      // The length test matters at the start, when `block_start_` is already 0 but nothing has
      // been loaded.
      if (block != block_start_ || block_len_ == 0) {
        if (!load(block)) return false;
      }
      const std::size_t in = std::size_t(off - block);
      // The file turned out shorter than the size given to the constructor.
      if (in >= block_len_) return false;
      const std::size_t take = std::min(n, block_len_ - in);
      std::memcpy(out, buf_.data() + in, take);
      out += take;
      off += take;
      n -= take;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlock = 8192;
  bool load(std::uint64_t block) {
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so it repeats until the block is full or the file
    // ends; the last block is usually short.
    while (got < kBlock) {
      const ssize_t r = ::pread(fd_, buf_.data() + got, kBlock - got, off_t(block + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) break;
      got += std::size_t(r);
    }
    block_start_ = block;
    block_len_ = got;
    return got > 0;
  }
  int fd_;
  std::uint64_t size_;
  std::array<std::uint8_t, kBlock> buf_{};
  std::uint64_t block_start_ = 0;
  std::size_t block_len_ = 0;
};

// A window [base, base + len) of another source.
class SubSource final : public Source {
 public:
  // The window is not compared with the parent's size here; a read beyond the parent fails in the
  // parent's own check. The parent must outlive this object.
  SubSource(Source& s, std::uint64_t base, std::uint64_t len) : s_(s), base_(base), len_(len) {}
  std::uint64_t size() const override { return len_; }
  bool read(std::uint64_t off, std::size_t n, std::uint8_t* out) override {
    if (off > len_ || n > len_ - off) return false;
    return s_.read(base_ + off, n, out);
  }

 private:
  Source& s_;
  std::uint64_t base_, len_;
};

std::uint16_t be16(const std::uint8_t* p) {
  return std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
  // signed int.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Field payloads above this are skipped (maker notes, strip tables...).
constexpr std::uint64_t kMaxFieldBytes = 1u << 20;

// Reads a TIFF block whose header is at offset 0 of the source. The byte order found in the header
// must be set before any other number is read, as u16, u32 and u64 depend on it.
class TiffParser {
 public:
  explicit TiffParser(Source& s) : s_(s) {}

  std::optional<Exif> parse() {
    std::uint8_t h[8];
    if (!s_.read(0, 8, h)) return std::nullopt;
    if (h[0] == 'I' && h[1] == 'I') {
      le_ = true;
    } else if (h[0] == 'M' && h[1] == 'M') {
      le_ = false;
    } else {
      return std::nullopt;
    }
    if (u16(h + 2) != 42) return std::nullopt;
    const std::uint32_t ifd0 = u32(h + 4);
    Exif out;
    std::optional<std::uint32_t> exif_ifd;
    // The first directory must be readable, but a broken Exif directory only loses its own fields.
    // Passing nullptr for the second one means no further pointer is followed, so a looping file
    // cannot cause endless parsing.
    if (!parse_ifd(ifd0, Context::tiff, out, &exif_ifd)) return std::nullopt;
    if (exif_ifd) parse_ifd(*exif_ifd, Context::exif, out, nullptr);
    return out;
  }

 private:
  std::uint16_t u16(const std::uint8_t* p) const {
    return le_ ? std::uint16_t(p[0] | p[1] << 8) : be16(p);
  }
  std::uint32_t u32(const std::uint8_t* p) const { return le_ ? le32(p) : be32(p); }
  std::uint64_t u64(const std::uint8_t* p) const {
    const std::uint64_t a = u32(p), b = u32(p + 4);
    // The two halves are each in file order already; the byte order also decides which half comes
    // first.
    return le_ ? (b << 32 | a) : (a << 32 | b);
  }

  // Bytes per value for the TIFF type codes. 0 marks an unknown code, whose field is skipped
  // because its length cannot be known.
  static std::size_t type_size(std::uint16_t t) {
    switch (t) {
      case 1:
      case 2:
      case 6:
      case 7:
        return 1;
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
      case 13:
        return 4;
      case 5:
      case 10:
      case 12:
        return 8;
      default:
        return 0;
    }
  }

  // Reads a 2-byte count and then 12-byte entries: tag, type, number of values, and a 4-byte value
  // or offset. Returns false only when the directory itself cannot be read.
  bool parse_ifd(std::uint32_t off, Context ctx, Exif& out,
                 std::optional<std::uint32_t>* exif_ifd) {
    std::uint8_t c[2];
    if (!s_.read(off, 2, c)) return false;
    const std::uint16_t count = u16(c);
    std::vector<std::uint8_t> entries(std::size_t(count) * 12);
    // A directory cut short keeps the entries that are there.
    std::uint32_t have = count;
    if (!s_.read(std::uint64_t(off) + 2, entries.size(), entries.data())) {
      // With a count of 10 but only 40 bytes left, 40 / 12 keeps 3 whole entries.
      const std::uint64_t avail = s_.size() > off + 2ull ? s_.size() - off - 2 : 0;
      have = std::uint32_t(std::min<std::uint64_t>(count, avail / 12));
      if (!s_.read(std::uint64_t(off) + 2, std::size_t(have) * 12, entries.data())) return false;
    }
    for (std::uint32_t i = 0; i < have; ++i) {
      const std::uint8_t* e = entries.data() + i * 12;
      const std::uint16_t tg = u16(e), ty = u16(e + 2);
      const std::uint32_t n = u32(e + 4);
      // The pointer to the Exif directory is handed back to parse instead of being stored as a
      // field. Only the first one counts.
      if (ctx == Context::tiff && tg == tag::exif_ifd && exif_ifd && !*exif_ifd &&
          (ty == 4 || ty == 13) && n >= 1) {
        *exif_ifd = u32(e + 8);
        continue;
      }
      const std::size_t ts = type_size(ty);
      if (ts == 0 || ty == 13) continue;
      // Widened to 64 bits first, since up to 8 bytes times a 32-bit count would overflow 32 bits.
      // The limit is tested before the buffer is allocated, so a false count cannot demand
      // gigabytes.
      const std::uint64_t bytes = std::uint64_t(ts) * n;
      if (bytes > kMaxFieldBytes) continue;
      std::vector<std::uint8_t> data(bytes);
      // Values of up to 4 bytes sit in the entry itself; for longer ones those 4 bytes are an
      // offset from the TIFF header. Two shorts are inline, one rational is not.
      if (bytes <= 4) {
        if (bytes) std::memcpy(data.data(), e + 8, bytes);
      } else if (!s_.read(u32(e + 8), bytes, data.data())) {
        continue;
      }
      out.fields.emplace(std::make_pair(ctx, tg), decode(ty, n, data));
    }
    return true;
  }

  // `d` must hold exactly `n` values of type `ty`, as parse_ifd ensures; nothing is checked again
  // here. The numeric values of Type must equal the TIFF codes for the cast to work. Integers of
  // any width and sign end up in `ints`, both float types in `reals`.
  Field decode(std::uint16_t ty, std::uint32_t n, const std::vector<std::uint8_t>& d) const {
    Field f;
    f.type = static_cast<Type>(ty);
    const std::uint8_t* p = d.data();
    switch (f.type) {
      case Type::ascii: {
        // NUL-separated strings; a last string without its NUL still counts.
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (p[i] == 0) {
            f.strings.emplace_back(reinterpret_cast<const char*>(p + start), i - start);
            start = i + 1;
          }
        }
        // "A", NUL, "B" gives two strings, and so does the same with a closing NUL.
        if (start < n) f.strings.emplace_back(reinterpret_cast<const char*>(p + start), n - start);
        break;
      }
      case Type::byte:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(p[i]);
        break;
      case Type::sbyte:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(std::int8_t(p[i]));
        break;
      case Type::undefined:
        f.bytes = d;
        break;
      case Type::short_:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(u16(p + 2 * i));
        break;
      case Type::sshort:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(std::int16_t(u16(p + 2 * i)));
        break;
      case Type::long_:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(u32(p + 4 * i));
        break;
      case Type::slong:
        for (std::size_t i = 0; i < n; ++i) f.ints.push_back(std::int32_t(u32(p + 4 * i)));
        break;
      case Type::rational:
        for (std::size_t i = 0; i < n; ++i)
          f.rationals.push_back({u32(p + 8 * i), u32(p + 8 * i + 4)});
        break;
      case Type::srational:
        for (std::size_t i = 0; i < n; ++i)
          f.rationals.push_back({std::int32_t(u32(p + 8 * i)), std::int32_t(u32(p + 8 * i + 4))});
        break;
      case Type::float_:
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t b = u32(p + 4 * i);
          float v;
          // Copying the bits after u32 has fixed the byte order keeps the value exact; a cast
          // would convert the integer's value instead.
          std::memcpy(&v, &b, 4);
          f.reals.push_back(v);
        }
        break;
      case Type::double_:
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t b = u64(p + 8 * i);
          double v;
          std::memcpy(&v, &b, 8);
          f.reals.push_back(v);
        }
        break;
    }
    return f;
  }

  Source& s_;
  bool le_ = true;
};

// Parses the block at `off` through a window, so the offsets stored in its entries need no
// adjustment. `len` may come straight from the file.
std::optional<Exif> parse_block(Source& s, std::uint64_t off, std::uint64_t len) {
  // Some writers keep the "Exif\0\0" prefix in chunks that should not have it.
  std::uint8_t h[6];
  if (len >= 6 && s.read(off, 6, h) && std::memcmp(h, "Exif\0\0", 6) == 0) {
    off += 6;
    len -= 6;
  }
  SubSource sub(s, off, len);
  return TiffParser(sub).parse();
}

// Walks the marker segments from just after the 2-byte start marker to the first Exif segment.
std::optional<Exif> from_jpeg(Source& s) {
  std::uint64_t q = 2;
  std::uint8_t b[4];
  while (s.read(q, 2, b)) {
    if (b[0] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[1];
    // Extra 0xFF bytes may pad a marker, so only one byte is skipped and the next is tried as the
    // marker code.
    if (m == 0xFF) {
      q += 1;
      continue;
    }
    // These markers have no length field, so reading one would misplace all that follows.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      q += 2;
      continue;
    }
    // Metadata segments come before the scan data, so the search ends at the start of scan or the
    // end of image.
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    if (!s.read(q + 2, 2, b + 2)) return std::nullopt;
    const std::uint16_t len = be16(b + 2);
    // The length includes its own 2 bytes, so a smaller value is invalid.
    if (len < 2) return std::nullopt;
    if (m == 0xE1 && len >= 8) {
      std::uint8_t id[6];
      if (s.read(q + 4, 6, id) && std::memcmp(id, "Exif\0\0", 6) == 0) {
        // The block starts after marker (2), length (2) and identifier (6), hence 10; the length
        // counts the last two, hence minus 8. A segment length of 108 leaves 100 bytes.
        return parse_block(s, q + 10, len - 8);
      }
    }
    q += 2 + std::uint64_t(len);
  }
  return std::nullopt;
}

std::optional<Exif> from_png(Source& s) {
  std::uint64_t q = 8;
  std::uint8_t h[8];
  while (s.read(q, 8, h)) {
    const std::uint32_t len = be32(h);
    if (std::memcmp(h + 4, "eXIf", 4) == 0) return parse_block(s, q + 8, len);
    if (std::memcmp(h + 4, "IEND", 4) == 0) break;
    // Length, type and checksum add 12 bytes around the data. The checksum is not verified.
    q += 12 + std::uint64_t(len);
  }
  return std::nullopt;
}

std::optional<Exif> from_webp(Source& s) {
  std::uint64_t q = 12;
  std::uint8_t h[8];
  while (s.read(q, 8, h)) {
    const std::uint32_t len = le32(h + 4);
    if (std::memcmp(h, "EXIF", 4) == 0) return parse_block(s, q + 8, len);
    // Chunks are padded to an even length that the size field leaves out: 5 data bytes advance by
    // 8 + 5 + 1 = 14.
    q += 8 + std::uint64_t(len) + (len & 1);
  }
  return std::nullopt;
}

// ISO base media boxes.
struct Box {
  std::uint64_t start = 0;  // of the header
  std::uint64_t body = 0;   // first byte after the header
  std::uint64_t end = 0;    // one past the box
  char type[4] = {};
};

// Reads a box header at `at` and accepts it only if the box ends by `limit`. An accepted box is
// never shorter than its header, so loops that continue at `end` always move forward.
bool read_box(Source& s, std::uint64_t at, std::uint64_t limit, Box& box) {
  std::uint8_t h[16];
  if (at + 8 > limit || !s.read(at, 8, h)) return false;
  std::uint64_t size = be32(h);
  std::uint64_t body = at + 8;
  // Size 1 means that a 64-bit size follows the type; size 0 means that the box runs to the limit.
  if (size == 1) {
    if (!s.read(at + 8, 8, h + 8)) return false;
    size = std::uint64_t(be32(h + 8)) << 32 | be32(h + 12);
    body = at + 16;
  } else if (size == 0) {
    size = limit - at;
  }
  if (size < body - at || size > limit - at) return false;
  box.start = at;
  box.body = body;
  box.end = at + size;
  std::memcpy(box.type, h + 4, 4);
  return true;
}

// Big-endian number of `n` bytes. Zero bytes give 0, which suits the optional iloc fields.
std::uint64_t read_sized(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Finds the Exif item in two steps: iinf gives the id of the item of type "Exif", and iloc gives
// the place of each id. The two boxes may come in either order, so the places are collected first
// and matched after the loop.
std::optional<Exif> from_heif(Source& s) {
  const std::uint64_t total = s.size();
  Box ftyp;
  if (!read_box(s, 0, total, ftyp) || std::memcmp(ftyp.type, "ftyp", 4) != 0) return std::nullopt;
  {
    const std::uint64_t n = ftyp.end - ftyp.body;
    if (n < 8 || n > 4096) return std::nullopt;
    std::vector<std::uint8_t> b(n);
    if (!s.read(ftyp.body, n, b.data())) return std::nullopt;
    bool ok = false;
    auto brand = [&](std::size_t i) {
      return std::memcmp(b.data() + i, "mif1", 4) == 0 || std::memcmp(b.data() + i, "msf1", 4) == 0;
    };
    ok = brand(0);
    // The major brand is at 0 and the compatible brands start at 8; the 4 bytes between are the
    // minor version and are not compared.
    for (std::size_t i = 8; i + 4 <= n; i += 4) ok = ok || brand(i);
    if (!ok) return std::nullopt;
  }
  // The meta box among the top-level boxes.
  Box meta;
  bool found = false;
  for (std::uint64_t at = ftyp.end; !found;) {
    Box b;
    if (!read_box(s, at, total, b)) return std::nullopt;
    if (std::memcmp(b.type, "meta", 4) == 0) {
      meta = b;
      found = true;
    }
    at = b.end;
  }
  const std::uint64_t mlen = meta.end - meta.body;
  // The whole meta box is held in memory, so its size is limited to 16 MiB first.
  if (mlen < 4 || mlen > (16u << 20)) return std::nullopt;
  std::vector<std::uint8_t> m(mlen);
  if (!s.read(meta.body, mlen, m.data())) return std::nullopt;
  SpanSource ms(m);
  std::optional<std::uint32_t> exif_id;
  struct Loc {
    std::uint32_t id;
    std::uint64_t offset, length;
  };
  std::vector<Loc> locs;
  for (std::uint64_t at = 4; at < mlen;) {  // after the full-box version and flags
    Box b;
    if (!read_box(ms, at, mlen, b)) break;
    const std::uint8_t* p = m.data() + b.body;
    const std::uint64_t n = b.end - b.body;
    if (std::memcmp(b.type, "iinf", 4) == 0 && n >= 6) {
      const unsigned v = p[0];
      // After 4 bytes of version and flags the entry count takes 2 bytes in version 0 and 4 in
      // later ones. The count is not used; the box end stops the loop.
      std::uint64_t q = b.body + (v == 0 ? 6 : 8);
      while (q < b.end && !exif_id) {
        Box e;
        if (!read_box(ms, q, b.end, e)) break;
        const std::uint8_t* ep = m.data() + e.body;
        const std::uint64_t en = e.end - e.body;
        if (std::memcmp(e.type, "infe", 4) == 0 && en >= 4 && ep[0] >= 2) {
          const unsigned iv = ep[0];
          const std::size_t idn = iv == 2 ? 2 : 4;
          // Version and flags (4), the id, a protection index (2) and the type (4) must all be
          // present before the type is compared.
          if (en >= 4 + idn + 2 + 4) {
            const std::uint32_t id = std::uint32_t(read_sized(ep + 4, unsigned(idn)));
            if (std::memcmp(ep + 4 + idn + 2, "Exif", 4) == 0) exif_id = id;
          }
        }
        q = e.end;
      }
    } else if (std::memcmp(b.type, "iloc", 4) == 0 && n >= 8) {
      const unsigned v = p[0];
      // Each half byte gives a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths,
      // and 0 means the field is absent.
      const unsigned off_size = p[4] >> 4, len_size = p[4] & 15, base_size = p[5] >> 4;
      const unsigned idx_size = (v == 1 || v == 2) ? (p[5] & 15) : 0;
      std::uint64_t q = 6;
      auto need = [&](std::uint64_t k) { return q + k <= n; };
      std::uint32_t items = 0;
      if (v < 2) {
        if (!need(2)) goto next;
        items = std::uint32_t(read_sized(p + q, 2));
        q += 2;
      } else {
        if (!need(4)) goto next;
        items = std::uint32_t(read_sized(p + q, 4));
        q += 4;
      }
      for (std::uint32_t i = 0; i < items; ++i) {
        const unsigned idn = v < 2 ? 2 : 4;
        if (!need(idn)) break;
        const std::uint32_t id = std::uint32_t(read_sized(p + q, idn));
        q += idn;
        unsigned method = 0;
        if (v == 1 || v == 2) {
          if (!need(2)) break;
          method = unsigned(read_sized(p + q, 2)) & 15;
          q += 2;
        }
        if (!need(2 + base_size + 2)) break;
        q += 2;  // data reference index
        const std::uint64_t base = read_sized(p + q, base_size);
        q += base_size;
        const unsigned extents = unsigned(read_sized(p + q, 2));
        q += 2;
        for (unsigned k = 0; k < extents; ++k) {
          if (!need(idx_size + off_size + len_size)) break;
          q += idx_size;
          const std::uint64_t eo = read_sized(p + q, off_size);
          q += off_size;
          const std::uint64_t el = read_sized(p + q, len_size);
          q += len_size;
          // Only the first extent is kept, and only for method 0, where offsets count from the
          // start of the file.
          if (k == 0 && method == 0) locs.push_back({id, base + eo, el});
        }
      }
    }
  next:
    at = b.end;
  }
  if (!exif_id) return std::nullopt;
  for (const Loc& l : locs) {
    if (l.id != *exif_id) continue;
    std::uint8_t h[4];
    // Item offsets refer to the file, so this reads from `s` and not from the copy of the meta
    // box.
    if (l.length < 4 || !s.read(l.offset, 4, h)) return std::nullopt;
    // The item begins with a 4-byte distance to the TIFF header. With a length of 110 and a
    // distance of 6, the block starts 10 bytes in and has 100 bytes.
    const std::uint64_t skip = be32(h);
    if (skip > l.length - 4) return std::nullopt;
    return parse_block(s, l.offset + 4 + skip, l.length - 4 - skip);
  }
  return std::nullopt;
}

// Chooses the format by signature, not by file name. Short sources are allowed from 4 bytes; the
// tests on `n` keep longer signatures from matching the zero filling.
std::optional<Exif> from_source(Source& s) {
  std::uint8_t h[16] = {};
  const std::size_t n = std::size_t(std::min<std::uint64_t>(16, s.size()));
  if (n < 4 || !s.read(0, n, h)) return std::nullopt;
  if ((h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A && h[3] == 0) ||
      (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 0x2A)) {
    return TiffParser(s).parse();
  }
  if (h[0] == 0xFF && h[1] == 0xD8) return from_jpeg(s);
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return from_png(s);
  if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
    return from_webp(s);
  }
  if (n >= 8 && std::memcmp(h + 4, "ftyp", 4) == 0) return from_heif(s);
  return std::nullopt;
}

void append_number(std::string& out, double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // which fits well within 64 bytes.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Lists are joined with ", ", but ASCII strings with a single space. Fractions stay as stored,
// such as 10/2000, so a denominator of 0 needs no special case.
std::string Field::display() const {
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += ", ";
  };
  switch (type) {
    case Type::ascii: {
      const auto texts = ascii_to_strings(strings);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ' ';
        out += texts[i];
      }
      return out;
    }
    case Type::undefined: {
      // Bytes that are all printable ASCII or 0 are shown as text without the zeros; a single
      // other byte turns the whole field into its size, such as "<4 bytes>".
      const bool printable = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) {
        return c == 0 || (c >= 0x20 && c < 0x7F);
      });
      if (printable) {
        for (std::uint8_t c : bytes)
          if (c) out += char(c);
        return out;
      }
      return "<" + std::to_string(bytes.size()) + " bytes>";
    }
    case Type::rational:
    case Type::srational:
      for (const Rational& r : rationals) {
        sep();
        out += std::to_string(r.num) + "/" + std::to_string(r.den);
      }
      return out;
    case Type::float_:
    case Type::double_:
      for (double v : reals) {
        sep();
        append_number(out, v);
      }
      return out;
    default:
      for (std::int64_t v : ints) {
        sep();
        out += std::to_string(v);
      }
      return out;
  }
}

// Expects the TIFF header at the very start; unlike parse_block, it does not skip an "Exif"
// prefix.
std::optional<Exif> parse_tiff(std::span<const std::uint8_t> block) {
  SpanSource s(block);
  return TiffParser(s).parse();
}

std::optional<Exif> read_bytes(std::span<const std::uint8_t> bytes) {
  SpanSource s(bytes);
  return from_source(s);
}

std::optional<Exif> read_file(const std::filesystem::path& path) {
  auto file = platform::open_regular_file(path);
  if (!file) return std::nullopt;
  // `file` has to stay alive until parsing is done, because the source uses its descriptor.
  FileSource s(file->fd(), file->size());
  return from_source(s);
}

std::optional<std::uint8_t> orientation_value(const Exif& exif) {
  const Field* f = exif.find(tag::orientation, Context::tiff);
  if (!f || !f->is_integer() || f->ints.empty()) return std::nullopt;
  // Takes the low byte of the first value and does not limit it to the defined orientations 1 to
  // 8.
  return std::uint8_t(f->ints.front() & 0xFF);
}

std::vector<std::string> ascii_to_strings(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (const auto& r : raw) out.push_back(text::utf8_lossy(r));
  return out;
}

// Gives one cleaned line for a field, or nothing when the field is missing or has no text left.
// ASCII fields are already converted to UTF-8 by display, so only other types are converted here.
std::optional<std::string> field_text(const Exif& exif, std::uint16_t tag_number, Context ctx) {
  const Field* f = exif.find(tag_number, ctx);
  if (!f) return std::nullopt;
  std::string text = f->display();
  if (f->type != Type::ascii) text = text::utf8_lossy(text);
  std::string t(text::trim_white_space(text));
  // Strips surrounding quotes and then trims again, since blanks may sit inside them: "\" 50 mm
  // \"" becomes "50 mm".
  std::size_t a = 0, b = t.size();
  while (a < b && t[a] == '"') ++a;
  while (b > a && t[b - 1] == '"') --b;
  t = std::string(text::trim_white_space(std::string_view(t).substr(a, b - a)));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace quorvel::exif
