#include "raw/preview.hpp"

#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

namespace quorvel::raw {

namespace {

// Frame types whose data is not DCT-coded: lossless (SOF3, SOF7, SOF11,
// SOF15) and JPEG-LS (SOF55).
bool is_non_dct_frame(std::uint8_t m) {
  return m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF || m == 0xF7;
}

bool is_frame_header(std::uint8_t m) {
  return (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xF7;
}

// Marker positions known to reject a walk. Most files reject a few short
// walks (stray FF D8 FF in sensor data), kept in a hash set; a file that
// rejects many switches to one bit per byte.
class PositionSet {
 public:
  explicit PositionSet(std::size_t n) : n_(n) {}
  bool contains(std::size_t q) const {
    if (!bits_.empty()) return bits_[q];
    return !few_.empty() && few_.count(q) != 0;
  }
  void insert(std::size_t q) {
    if (!bits_.empty()) {
      bits_[q] = true;
      return;
    }
    few_.insert(q);
    if (few_.size() > 4096 + n_ / 256) {
      bits_.assign(n_ + 1, false);
      for (std::size_t p : few_) bits_[p] = true;
      few_.clear();
    }
  }

 private:
  std::size_t n_;
  std::unordered_set<std::size_t> few_;
  std::vector<bool> bits_;
};

class Scanner {
 public:
  explicit Scanner(std::span<const std::uint8_t> b)
      : b_(b), n_(b.size()), dead_any_(n_), dead_before_sof_(n_) {}
  std::uint64_t steps() const { return steps_; }

  template <typename Visit>
  void run(Visit&& visit) {
    if (n_ < 4) return;
    std::size_t p = 0;
    while (p + 3 <= n_) {
      const void* hit = find_soi(p);
      if (!hit) return;
      p = std::size_t(static_cast<const std::uint8_t*>(hit) - b_.data());
      std::size_t end = 0;
      if (walk(p, end)) {
        visit(Range{p, end - p});
        p = end;
      } else {
        p += 1;
      }
    }
  }

 private:
  // The next FF D8 FF at or after p.
  const void* find_soi(std::size_t p) const {
    while (p + 3 <= n_) {
      const void* f = std::memchr(b_.data() + p, 0xFF, n_ - p - 2);
      if (!f) return nullptr;
      const std::size_t i = std::size_t(static_cast<const std::uint8_t*>(f) - b_.data());
      if (b_[i + 1] == 0xD8 && b_[i + 2] == 0xFF) return f;
      p = i + 1;
    }
    return nullptr;
  }

  // Marker positions known to reject a walk: in any state (dead_any_), or
  // only a walk that has not yet passed a frame header (dead_before_sof_).
  bool dead(std::size_t q, bool sof_seen) const {
    return dead_any_.contains(q) || (!sof_seen && dead_before_sof_.contains(q));
  }

  void remember(const std::vector<std::pair<std::size_t, bool>>& visited, bool non_dct) {
    for (const auto& [q, sof_seen] : visited) {
      // A walk refused for its frame type was refused at its first frame
      // header, so every position before it was visited without one; a
      // walk with a frame header passed would not have been refused there.
      if (non_dct && !sof_seen) {
        dead_before_sof_.insert(q);
      } else {
        dead_any_.insert(q);
      }
    }
  }

  // From n, the first FF followed by a byte other than 00, FF and D0..D7;
  // n_ when the data ends first. Earlier searches are remembered by their
  // interval, since searches that start inside one end where it ended.
  std::size_t entropy_end(std::size_t n) {
    auto it = searched_.upper_bound(n);
    if (it != searched_.begin()) {
      --it;
      if (n >= it->first && n < it->second.first) return it->second.second;
    }
    std::size_t i = n;
    std::size_t found = n_;
    while (i < n_) {
      const void* f = std::memchr(b_.data() + i, 0xFF, n_ - i);
      if (!f) break;
      i = std::size_t(static_cast<const std::uint8_t*>(f) - b_.data());
      if (i + 1 >= n_) break;
      const std::uint8_t m = b_[i + 1];
      if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
        i += 2;
      } else if (m == 0xFF) {
        i += 1;
      } else {
        found = i;
        break;
      }
    }
    steps_ += (found == n_ ? n_ : found) - n;
    // The interval [n, stop) all lead to `found`.
    const std::size_t stop = found == n_ ? n_ : found;
    if (stop > n) searched_[n] = {stop, found};
    return found;
  }

  bool walk(std::size_t p, std::size_t& end) {
    visited_.clear();
    bool sof_seen = false;
    bool non_dct = false;
    std::size_t q = p + 2;
    bool ok = false;
    for (;;) {
      if (q >= n_) break;
      if (dead(q, sof_seen)) break;
      visited_.push_back({q, sof_seen});
      ++steps_;
      if (b_[q] != 0xFF) break;
      if (q + 1 >= n_) break;
      const std::uint8_t m = b_[q + 1];
      if (m == 0xFF) {
        q += 1;
        continue;
      }
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
        q += 2;
        continue;
      }
      if (m == 0xD9) {
        end = q + 2;
        ok = true;
        break;
      }
      if (q + 3 >= n_) break;
      const std::size_t len = std::size_t(b_[q + 2]) << 8 | b_[q + 3];
      if (len < 2) break;
      if (!sof_seen && is_frame_header(m)) {
        if (is_non_dct_frame(m)) {
          non_dct = true;
          break;
        }
        sof_seen = true;
      }
      std::size_t next = q + 2 + len;
      if (m == 0xDA) {
        if (next >= n_) break;
        next = entropy_end(next);
        if (next >= n_) break;
      }
      q = next;
    }
    if (!ok) remember(visited_, non_dct);
    return ok;
  }

  std::span<const std::uint8_t> b_;
  std::size_t n_;
  PositionSet dead_any_, dead_before_sof_;
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> searched_;
  std::vector<std::pair<std::size_t, bool>> visited_;
  std::uint64_t steps_ = 0;
};

}  // namespace

std::optional<Range> largest_embedded_jpeg(std::span<const std::uint8_t> bytes, ScanStats* stats) {
  std::optional<Range> best;
  Scanner scanner(bytes);
  scanner.run([&](Range r) {
    if (!best || r.length > best->length) best = r;
  });
  if (stats) stats->steps = scanner.steps();
  if (!best || best->length < kMinPreviewBytes) return std::nullopt;
  return best;
}

void for_each_embedded_jpeg(std::span<const std::uint8_t> bytes, void (*visit)(Range, void*),
                            void* context) {
  Scanner(bytes).run([&](Range r) { visit(r, context); });
}

}  // namespace quorvel::raw
