#include "auth/test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/text_util.hpp"

namespace quorvel::testing {

namespace {

int bound_socket(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string http_reply(int status, const std::string& body, const std::string& extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra_headers + "\r\n" + body;
}

std::uint16_t unused_port() {
  int fd = bound_socket(0);
  std::uint16_t port = port_of(fd);
  ::close(fd);
  return port;
}

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = bound_socket(0);
  ::listen(listen_fd_, 16);
  port_ = port_of(listen_fd_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TestServer::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      serve(fd);
    }
  }
}

// Reads one request (head and Content-Length body), at most 5 s, and answers
// it as the handler says.
void TestServer::serve(int fd) {
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t need = 0;
  SeenRequest rq;
  for (;;) {
    if (head_end != std::string::npos && data.size() >= head_end + need) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) {
      ::close(fd);
      return;
    }
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      auto p = data.find("\r\n\r\n");
      if (p == std::string::npos) continue;
      head_end = p + 4;
      std::size_t line_end = data.find("\r\n");
      std::string first = data.substr(0, line_end);
      auto sp1 = first.find(' ');
      auto sp2 = first.rfind(' ');
      rq.method = first.substr(0, sp1);
      rq.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = line_end + 2;
      while (pos < p) {
        std::size_t e = data.find("\r\n", pos);
        std::string line = data.substr(pos, e - pos);
        auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        rq.headers[text::ascii_lower(line.substr(0, colon))] = value;
        pos = e + 2;
      }
      if (rq.has("content-length"))
        need = std::strtoul(rq.header("content-length").c_str(), nullptr, 10);
    }
  }
  rq.body = data.substr(head_end, need);
  ScriptedReply reply = handler_(rq);
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(rq);
  }
  switch (reply.kind) {
    case ScriptedReply::Kind::Send:
      send_all(fd, reply.raw);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
      break;
    case ScriptedReply::Kind::SendThenHang:
      send_all(fd, reply.raw);
      held_.push_back(fd);
      break;
    case ScriptedReply::Kind::Close:
      ::close(fd);
      break;
    case ScriptedReply::Kind::Hang:
      held_.push_back(fd);
      break;
  }
}

}  // namespace quorvel::testing
