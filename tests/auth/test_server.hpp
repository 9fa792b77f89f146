// A small scripted HTTP/1.1 server on 127.0.0.1 for the backend-call tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct SeenRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct ScriptedReply {
  enum class Kind {
    Send,          // send `raw`, then close
    SendThenHang,  // send `raw`, then keep the connection open and silent
    Close,         // close at once without a reply
    Hang,          // never answer
  };
  Kind kind = Kind::Send;
  std::string raw;
};

// True when the reply leaves the client waiting until its time limit.
inline bool never_ends(const ScriptedReply& r) {
  return r.kind == ScriptedReply::Kind::Hang || r.kind == ScriptedReply::Kind::SendThenHang;
}

// "HTTP/1.1 <status> X" with Content-Length, Connection: close, the extra
// header lines (each ending in "\r\n") and the body.
std::string http_reply(int status, const std::string& body, const std::string& extra_headers = "");

class TestServer {
 public:
  using Handler = std::function<ScriptedReply(const SeenRequest&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void run();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<int> held_;  // connections kept open until the server stops
};

// A port on 127.0.0.1 on which nothing listens (bound, then released).
std::uint16_t unused_port();

}  // namespace quorvel::testing
