// Storage for decoded and rendered pixels. Large buffers (a 24-megapixel
// photo is 72 MB) are mapped on their own and asked to be backed by huge
// pages: touching them for the first time then costs a few page faults
// instead of tens of thousands, which dominates decode and render times on
// virtual machines.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace quorvel {

template <typename T>
struct PixelAllocator {
  using value_type = T;
  static constexpr std::size_t kMapped = std::size_t{4} << 20;

  PixelAllocator() noexcept = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped)
      std::allocator<T>().deallocate(p, n);
    else
      ::munmap(p, bytes);
  }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Pixels compare with plain byte lists by content.
inline bool operator==(const PixelBuffer& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<std::uint8_t>& a, const PixelBuffer& b) {
  return b == a;
}

}  // namespace quorvel
