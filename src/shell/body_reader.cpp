/*
 * Reads a request body through a chain of asynchronous stream reads that share one heap-allocated
 * Reading. read_body_async answers the cases that need no read, else fills a Reading and starts
 * read_next; on_read adds up what arrived and either asks for more or calls end. Whoever calls end
 * must not touch the Reading afterwards, since end deletes it.
 */
#include "shell/body_reader.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvel::shell {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

template <class Bytes>
struct Reading {
  GInputStream* stream;
  std::size_t limit;
  std::function<void(BodyRead<Bytes>)> done;
  Bytes bytes;
  std::size_t used = 0;
};

template <class Bytes>
void end(Reading<Bytes>* r, BodyOutcome outcome, std::string error) {
  BodyRead<Bytes> out;
  out.outcome = outcome;
  out.error = std::move(error);
  if (outcome == BodyOutcome::Read) {
    // The buffer is sized ahead of the data, so it is cut to the bytes that arrived.
    r->bytes.resize(r->used);
    out.bytes = std::move(r->bytes);
  }
  g_object_unref(r->stream);
  // The callback is moved out so that the stream reference and the Reading are already gone when
  // it runs, whatever it does.
  auto done = std::move(r->done);
  delete r;
  done(std::move(out));
}

template <class Bytes>
void read_next(Reading<Bytes>* r);

template <class Bytes>
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Reading<Bytes>*>(data);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    std::string text = error->message;
    g_error_free(error);
    end(r, BodyOutcome::Failed, "falha ao ler o pedido: " + text);
    return;
  }
  if (n == 0) {
    end(r, BodyOutcome::Read, {});
    return;
  }
  r->used += static_cast<std::size_t>(n);
  // With a limit of 10 the buffer can grow to 11: ten bytes and then the end of the stream are
  // Read, an eleventh byte is TooLarge.
  if (r->used > r->limit) {
    end(r, BodyOutcome::TooLarge, body_too_large_text(r->limit));
    return;
  }
  read_next(r);
}

template <class Bytes>
void read_next(Reading<Bytes>* r) {
  // Into the room left, grown when full, never more than one byte past the
  // limit (which tells a body of exactly `limit` bytes from a larger one).
  if (r->bytes.size() == r->used)
    r->bytes.resize(std::min(std::max(r->bytes.size() * 2, r->used + kChunk), r->limit + 1));
  // Never zero: `used` is at most the limit here, so a full buffer has just grown by at least one
  // byte. A request for zero bytes would return 0 and pass for the end of the stream.
  const std::size_t want = std::min(kChunk, r->bytes.size() - r->used);
  g_input_stream_read_async(r->stream, r->bytes.data() + r->used, want, G_PRIORITY_DEFAULT, nullptr,
                            on_read<Bytes>, r);
}

}  // namespace

std::string body_too_large_text(std::size_t limit) {
  return "o pedido passa do limite de " + std::to_string(limit >> 20) + " MiB";
}

template <class Bytes>
void read_body_async(GInputStream* stream, std::optional<std::uint64_t> announced,
                     std::size_t limit, std::function<void(BodyRead<Bytes>)> done) {
  if (announced && *announced > limit) {
    if (stream) g_object_unref(stream);
    done(BodyRead<Bytes>{BodyOutcome::TooLarge, {}, body_too_large_text(limit)});
    return;
  }
  if (!stream) {
    done(BodyRead<Bytes>{});
    return;
  }
  auto* r = new Reading<Bytes>{stream, limit, std::move(done), {}};
  // The announced length read in one go, else a first chunk.
  r->bytes.resize(std::min<std::uint64_t>(announced ? *announced + 1 : kChunk, limit + 1));
  read_next(r);
}

template void read_body_async<std::string>(GInputStream*, std::optional<std::uint64_t>, std::size_t,
                                           std::function<void(BodyRead<std::string>)>);
template void read_body_async<std::vector<std::uint8_t>>(
    GInputStream*, std::optional<std::uint64_t>, std::size_t,
    std::function<void(BodyRead<std::vector<std::uint8_t>>)>);

}  // namespace quorvel::shell
