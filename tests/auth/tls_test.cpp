// The transport against a local TLS server whose certificate is self-signed:
// the handshake must fail and nothing be answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "auth/http.hpp"
#include "auth/test_server.hpp"
#include "support/files.hpp"

extern char** environ;

namespace quorvel::auth {
namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class SelfSignedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
    pid_t gen =
        spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    ASSERT_GT(gen, 0);
    ASSERT_EQ(wait_exit(gen), 0);
    // The free port is found before the server takes it; another program may
    // take it first, so try a few.
    for (int attempt = 0; attempt < 3 && server_ < 0; ++attempt) {
      port_ = quorvel::testing::unused_port();
      server_ = spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                       "-cert", cert, "-key", key, "-www", "-quiet"});
      ASSERT_GT(server_, 0);
      for (int i = 0; i < 100 && !accepts(port_); ++i) {
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {  // it could not listen
          server_ = -1;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
    ASSERT_GT(server_, 0);
    ASSERT_TRUE(accepts(port_)) << "openssl s_server did not start";
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      wait_exit(server_);
    }
  }

  quorvel::test_support::TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t server_ = -1;
};

TEST_F(SelfSignedServer, HandshakeIsRefused) {
  auto transport = make_curl_transport({.total_timeout = 5s});
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto promise = std::make_shared<std::promise<HttpOutcome>>();
    auto future = promise->get_future();
    transport->send(
        HttpRequest{"GET", "https://" + std::string(host) + ":" + std::to_string(port_) + "/api/me",
                    std::string("tok"), std::nullopt},
        [promise](HttpOutcome out) { promise->set_value(std::move(out)); });
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto out = future.get();
    ASSERT_FALSE(out.ok()) << host << " answered " << out->status;
    EXPECT_EQ(out.failure().message, kNoConnection);
  }
}

}  // namespace
}  // namespace quorvel::auth
