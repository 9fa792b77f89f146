#include <gtest/gtest.h>

#include "auth/http.hpp"

namespace quorvel::auth {
namespace {

TEST(CheckUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* url;
    const char* failure;  // nullptr: accepted
  } cases[] = {
      {"https://api.example.com/api/me", nullptr},
      {"https://api.example.com:8443/api/me?x=1", nullptr},
      {"http://127.0.0.1:9/api/me", nullptr},
      {"http://127.1.2.3/api/me", nullptr},
      {"http://localhost:8080/api/me", nullptr},
      {"http://[::1]:8080/api/me", nullptr},
      {"HTTP://LOCALHOST/api/me", nullptr},
      {"http://api.example.com/api/me", kInsecureUrl},
      {"http://127.0.0.1.example.com/api/me", kInsecureUrl},
      {"http://10.0.0.1/api/me", kInsecureUrl},
      {"http://128.0.0.1/api/me", kInsecureUrl},
      {"file:///etc/passwd/api/me", "builder error for url (file:///etc/passwd/api/me)"},
      {"ftp://127.0.0.1/api/me", "builder error for url (ftp://127.0.0.1/api/me)"},
      {"/api/me", "builder error"},
      {"", "builder error"},
      {"https://exa mple.com/api/me", "builder error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = check_url(c.url);
    if (c.failure == nullptr) {
      EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().message);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.failure().message, c.failure);
    }
  }
}

TEST(CheckUrl, NormalisesAndHidesCredentialsAndQueryInTexts) {
  auto r = check_url("https://user:secret@API.example.com/api/a b?code=123");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->url, "https://user:secret@API.example.com/api/a%20b?code=123");
  EXPECT_EQ(r->host, "api.example.com");
  EXPECT_EQ(r->port, "443");
  EXPECT_EQ(r->shown, "https://API.example.com/api/a%20b");
}

TEST(CheckRedirect, FollowsOnlySafeTargets) {
  auto https = *check_url("https://a.example/api/start?x=1");
  auto loop = *check_url("http://127.0.0.1:8000/api/start");
  struct Case {
    const UrlInfo* from;
    const char* location;
    const char* url;  // the next hop, or nullptr when refused
  } cases[] = {
      {&https, "/api/next", "https://a.example/api/next"},
      {&https, "next", "https://a.example/api/next"},
      {&https, "//b.example/q", "https://b.example/q"},
      {&https, "https://b.example:444/q", "https://b.example:444/q"},
      {&https, "http://a.example/api/next", nullptr},
      {&https, "http://127.0.0.1/api/next", nullptr},  // never down to http
      {&https, "file:///etc/passwd", nullptr},
      {&https, "ftp://a.example/x", nullptr},
      {&loop, "/api/next", "http://127.0.0.1:8000/api/next"},
      {&loop, "http://localhost:9000/x", "http://localhost:9000/x"},
      {&loop, "https://a.example/x", "https://a.example/x"},
      {&loop, "http://a.example/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto r = check_redirect(*c.from, c.location);
    if (c.url != nullptr) {
      ASSERT_TRUE(r.ok()) << r.failure().message;
      EXPECT_EQ(r->url, c.url);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.failure().message.rfind("error following redirect for url (", 0), 0u)
          << r.failure().message;
    }
  }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  auto a = *check_url("https://a.example/api/x");
  EXPECT_TRUE(same_origin(a, *check_url("https://A.example:443/other")));
  EXPECT_FALSE(same_origin(a, *check_url("https://a.example:444/api/x")));
  EXPECT_FALSE(same_origin(a, *check_url("https://b.example/api/x")));
  EXPECT_FALSE(
      same_origin(*check_url("http://127.0.0.1:80/"), *check_url("https://127.0.0.1:80/")));
}

}  // namespace
}  // namespace quorvel::auth
