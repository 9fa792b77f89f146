// quorvel-dispatch: runs the application's command dispatcher without a
// window. Input: one JSON object a line,
//   {"id": <any>, "cmd": "<name>", "args": <any>}  or
//   {"id": <any>, "cmd": "<name>", "bytes": "<base64>"};
// output: one JSON object a line,
//   {"id": <same>, "ok": <answer text>} | {"id": <same>, "bytes": "<base64>"} |
//   {"id": <same>, "err": "<rejection>"} | {"event": "<name>", "payload": <text>}.
// A synchronous command is answered before the next line is taken; an
// asynchronous one is answered when its task ends. At the end of the input
// every started task is waited for, then the program exits 0.
// Like the window, it holds the data folder's lock for its whole life: while
// a window or another driver holds the folder it writes one line on
// standard error and exits 1 before reading any input; a folder that cannot
// be locked (or the folders resolved, or the store made) ends it with 101.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base64.hpp"
#include "commands/dispatcher.hpp"
#include "engine/services.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/folders.hpp"
#include "platform/lock_file.hpp"

namespace {

using namespace quorvel;

std::mutex out_mutex;

void put_line(const std::string& line) {
  std::lock_guard<std::mutex> g(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string reply_line(const std::string& id_text, const commands::Reply& r) {
  std::string line = "{\"id\":" + id_text;
  switch (r.kind) {
    case commands::Reply::Kind::Json:
      line += ",\"ok\":" + r.text;
      break;
    case commands::Reply::Kind::Bytes:
      line += ",\"bytes\":";
      json::write_string(dispatch::base64_encode(r.bytes), line);
      break;
    case commands::Reply::Kind::Rejection:
      line += ",\"err\":";
      json::write_string(r.text, line);
      break;
  }
  line += '}';
  return line;
}

void error_line(const std::string& id_text, const std::string& text) {
  std::string line = "{\"id\":" + id_text + ",\"err\":";
  json::write_string(text, line);
  line += '}';
  put_line(line);
}

// The members of one input line. "args" is kept as its text, checked but not
// read into values: the command reads it itself (a mask's PNG, millions of
// numbers, straight into bytes).
struct LineMembers {
  std::optional<json::Value> id, cmd, bytes;
  std::optional<std::string_view> args;
};

// The members of a line that is an object; the reader's failure for a line
// that is not JSON; nothing for JSON of another kind.
Result<std::optional<LineMembers>> read_members(std::string_view text) {
  json::Reader r(text);
  if (r.peek() != '{') {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.take_failure();
    return std::optional<LineMembers>();
  }
  LineMembers m;
  if (!r.enter()) return r.failure();
  bool first = true;
  std::string_view key;
  for (;;) {
    const int next = r.next_key(first, key);
    if (next < 0) return r.failure();
    if (next == 0) break;
    const std::string name(key);
    if (!r.colon()) return r.failure();
    if (name == "args") {
      r.peek();
      const std::size_t start = r.offset();
      if (!r.skip_value()) return r.failure();
      m.args = text.substr(start, r.offset() - start);
      continue;
    }
    json::Value v;
    if (!r.read_value(v)) return r.failure();
    if (name == "id") m.id = std::move(v);
    if (name == "cmd") m.cmd = std::move(v);
    if (name == "bytes") m.bytes = std::move(v);
  }
  r.leave();
  if (!r.finish()) return r.failure();
  return std::optional<LineMembers>(std::move(m));
}

// One input line; false when it is not a call (an err line was written).
bool take_line(commands::Dispatcher& d, const std::string& text) {
  auto members = read_members(text);
  if (!members) {
    error_line("null", "linha inválida: " + members.failure().message);
    return false;
  }
  const std::optional<LineMembers>& line = *members;
  if (!line || !line->id || !line->cmd || !line->cmd->is_string()) {
    error_line("null", "linha inválida: esperado {\"id\", \"cmd\", \"args\" ou \"bytes\"}");
    return false;
  }
  std::string id_text = json::to_text(*line->id);
  commands::Call call;
  call.name = line->cmd->as_string();
  if (line->bytes) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (line->bytes->is_string()) bytes = dispatch::base64_decode(line->bytes->as_string());
    if (!bytes) {
      error_line(id_text, "linha inválida: \"bytes\" não é base64");
      return false;
    }
    call.bytes = std::move(bytes);
  } else if (line->args) {
    call.args_json = std::string(*line->args);
  }
  bool wait = !commands::is_async_command(call.name);
  auto answered = std::make_shared<std::promise<void>>();
  auto future = answered->get_future();
  d.invoke(std::move(call), [id_text, answered](commands::Reply r) {
    put_line(reply_line(id_text, r));
    answered->set_value();
  });
  if (wait) future.wait();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto data = platform::data_dir();
  auto cache = data ? platform::cache_dir() : Result<std::filesystem::path>(Failure(""));
  if (!data || !cache) {
    const Failure& f = !data ? data.failure() : cache.failure();
    std::fprintf(stderr, "erro ao iniciar o Quorvel: %s\n", f.message.c_str());
    return 101;
  }
  const platform::FolderLock lock = platform::lock_data_folder(*data);
  using State = platform::FolderLock::State;
  if (lock.state != State::held) std::fprintf(stderr, "%s\n", lock.text.c_str());
  if (lock.state == State::in_use) return 1;
  if (lock.state == State::refused) return 101;
  AppHandle app;
  app.data_dir = *data;
  app.cache_dir = *cache;
  app.emit = [](std::string_view event, std::string payload) {
    std::string line = "{\"event\":";
    json::write_string(event, line);
    line += ",\"payload\":" + payload + "}";
    put_line(line);
  };
  auto dispatcher = commands::Dispatcher::create(app, engine::make_services(),
                                                 std::vector<std::string>(argv, argv + argc));
  if (!dispatcher) {
    std::fprintf(stderr, "erro ao iniciar o Quorvel: %s\n", dispatcher.failure().message.c_str());
    return 101;
  }
  std::ios::sync_with_stdio(false);
  std::string text;
  while (std::getline(std::cin, text)) take_line(**dispatcher, text);
  (*dispatcher)->drain();
  dispatcher->reset();
  return 0;
}
