#include "commands/call.hpp"

#include "commands/texts.hpp"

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

Reply file_reply(platform::RegularFile file) {
  Reply r;
  r.kind = Reply::Kind::Bytes;
  r.file = std::make_shared<const platform::RegularFile>(std::move(file));
  return r;
}

void read_reply_file(Reply& reply) {
  if (reply.kind != Reply::Kind::Bytes || !reply.file) return;
  auto bytes = reply.file->read_all();
  reply.file.reset();
  if (!bytes) {
    reply = rejection(io_error_text(bytes.failure()));
    return;
  }
  reply.bytes = std::move(bytes).value();
}

}  // namespace quorvel::commands
