/*
 * Builds the three kinds of reply by moving the payload in; the field a kind does not use stays
 * empty, so readers go by kind.
 */
#include "commands/call.hpp"

namespace quorvel::commands {

Reply json_reply(std::string text) {
  Reply r;
  r.kind = Reply::Kind::Json;
  r.text = std::move(text);
  return r;
}

Reply rejection(std::string text) {
  Reply r;
  r.kind = Reply::Kind::Rejection;
  r.text = std::move(text);
  return r;
}

Reply bytes_reply(std::vector<std::uint8_t> bytes) {
  Reply r;
  r.kind = Reply::Kind::Bytes;
  r.bytes = std::move(bytes);
  return r;
}

}  // namespace quorvel::commands
