// Request bodies of the page bridge, read without blocking the main loop and
// bounded in size.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/request_cap.hpp"

namespace quorvel::shell {

// The page's rejection text for a body above `limit` bytes.
std::string body_too_large_text(std::size_t limit);

enum class BodyOutcome { Read, TooLarge, Failed };

template <class Bytes>
struct BodyRead {
  BodyOutcome outcome = BodyOutcome::Read;
  Bytes bytes;        // the whole body (Read)
  std::string error;  // the page's text (TooLarge, Failed)
};

// Reads `stream` to its end into `Bytes` (std::string or a byte vector)
// through the stream's asynchronous reads, so the main loop goes on
// meanwhile; takes the caller's reference to the stream. A null stream is an
// empty body. More than `limit` bytes, announced beforehand (`announced`,
// the Content-Length) or found while reading, ends the read as TooLarge.
// `done` is called once on the calling thread's main context, at once when
// nothing needs reading.
template <class Bytes>
void read_body_async(GInputStream* stream, std::optional<std::uint64_t> announced,
                     std::size_t limit, std::function<void(BodyRead<Bytes>)> done);

}  // namespace quorvel::shell
