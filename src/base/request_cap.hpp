// The most bytes one call of the page carries either way: a request's body on
// the bridge, or a file answered whole.
#pragma once

#include <cstddef>

namespace quorvel {

// Far above any real call: the largest, a retouch mask's PNG, is a few MB.
inline constexpr std::size_t kMaxRequestBody = std::size_t{256} << 20;

}  // namespace quorvel
