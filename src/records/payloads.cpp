/*
 * Builds one progress payload by appending literal keys and writer-encoded values to a string, so
 * the statement order fixes the key order and strings arrive quoted.
 */
#include "records/payloads.hpp"

#include "json/writer.hpp"

namespace quorvel {

std::string encode_progress(std::string_view album_id, std::string_view phase, std::uint64_t done,
                            std::uint64_t total) {
  std::string out;
  out.reserve(128);
  out += "{\"albumId\":";
  json::write_string(album_id, out);
  out += ",\"phase\":";
  json::write_string(phase, out);
  out += ",\"done\":";
  json::write_u64(done, out);
  out += ",\"total\":";
  json::write_u64(total, out);
  out += '}';
  return out;
}

}  // namespace quorvel
