/*
 * Runs the curl transport against local servers that answer with scripted raw replies, and checks
 * both the request that arrives and the outcome handed back. Requests go through start(), which
 * turns the callback of send() into a future, and call(), which also waits for it. The
 * expectations keep three results apart: a refusal before sending, a failure when no complete
 * response head arrives, and a success with a status whose body is empty if it could not be read
 * whole. A server keeps its log of requests for its whole life, so tests with several requests
 * count from the size noted beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "auth/http.hpp"
#include "auth/test_server.hpp"

namespace quorvel::auth {
namespace {

using quorvel::testing::http_reply;
using quorvel::testing::never_ends;
using quorvel::testing::ScriptedReply;
using quorvel::testing::SeenRequest;
using quorvel::testing::TestServer;
using namespace std::chrono_literals;

// The callback shares ownership of the promise, so the answer may arrive after start() has
// returned. Holding it by shared_ptr also keeps the lambda copyable, which a promise captured by
// value would not. The callback may run only once: a second set_value would throw
// std::future_error.
std::future<HttpOutcome> start(HttpTransport& t, HttpRequest rq) {
  auto promise = std::make_shared<std::promise<HttpOutcome>>();
  auto future = promise->get_future();
  t.send(std::move(rq), [promise](HttpOutcome out) { promise->set_value(std::move(out)); });
  return future;
}

// A transport that never calls back gives a test failure here instead of a hung run. The 20 s
// exceed the longest total_timeout set in these tests, 10 s, so the transport's own timeout is
// reported first. ADD_FAILURE is used because the ASSERT macros need a function that returns void.
HttpOutcome wait(std::future<HttpOutcome> f) {
  if (f.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 20 s";
    return Failure("no answer");
  }
  return f.get();
}

HttpOutcome call(HttpTransport& t, HttpRequest rq) {
  return wait(start(t, std::move(rq)));
}

// The two empty fields are the token and then the body, in the order HttpRequest takes them.
HttpRequest get(std::string url) {
  return HttpRequest{"GET", std::move(url), std::nullopt, std::nullopt};
}

ScriptedReply ok_reply(const SeenRequest&) {
  return {ScriptedReply::Kind::Send, http_reply(200, "{}")};
}

// One server and one transport serve all the cases in turn, so this also shows that nothing
// carries over between requests: the POST without a body directly follows one that had a body and
// a content type.
TEST(CurlTransport, SendsTheMethodBodyAndHeadersAsAsked) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
  } cases[] = {
      {"GET", std::nullopt},
      {"GET", std::string(R"({"q":1})")},  // a GET with a body stays a GET
      {"POST", std::string(R"({"a":"b"})")},
      {"POST", std::nullopt},
      {"POST", std::string(2 << 20, 'x')},  // large: sent at once, no Expect
  };
  TestServer server(ok_reply);
  auto transport = make_curl_transport();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.body ? c.body->size() : 0));
    // Exactly one more entry than before means that the transport sent the request once, with no
    // repeat.
    const std::size_t before = server.requests().size();
    auto out = call(*transport, HttpRequest{c.method, server.origin() + "/api/v1/me?x=1&y=%2F",
                                            std::string("tok-123"), c.body});
    ASSERT_TRUE(out.ok()) << out.failure().message;
    EXPECT_EQ(out->status, 200);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    const SeenRequest& rq = seen.back();
    EXPECT_EQ(rq.method, c.method);
    // The target must arrive byte for byte: %2F neither decoded to a slash nor escaped again to
    // %252F.
    EXPECT_EQ(rq.target, "/api/v1/me?x=1&y=%2F");
    EXPECT_EQ(rq.header("user-agent"), "Quorvel/1.0.0");
    EXPECT_EQ(rq.header("authorization"), "Bearer tok-123");
    // libcurl by itself adds Expect: 100-continue to a large HTTP/1.1 upload and then waits for an
    // interim answer. The last case, 2 << 20 = 2,097,152 bytes, is big enough to bring that out.
    EXPECT_FALSE(rq.has("expect"));
    if (c.body) {
      EXPECT_EQ(rq.header("content-type"), "application/json");
      EXPECT_EQ(rq.body, *c.body);
    } else {
      // For a POST libcurl fills in a form content type by default, so the header has to be
      // suppressed when there is no body.
      EXPECT_FALSE(rq.has("content-type"));
      EXPECT_EQ(rq.body, "");
    }
  }
}

TEST(CurlTransport, NoAuthorizationWithoutToken) {
  TestServer server(ok_reply);
  auto transport = make_curl_transport();
  ASSERT_TRUE(call(*transport, get(server.origin() + "/api/x")).ok());
  EXPECT_FALSE(server.requests().at(0).has("authorization"));
}

// Once a complete head has arrived the outcome is a success, whatever the status. A body that
// breaks off is replaced by an empty string, not passed on in part: 11 of 100 announced bytes
// followed by a close give status 200 and "". Without a Content-Length the close itself marks the
// end, so "[1,2]" counts as whole.
TEST(CurlTransport, AnswersEveryStatusAndDropsABodyThatBreaksOff) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::uint16_t status;
    std::string body;
  } cases[] = {
      {"401 json",
       {ScriptedReply::Kind::Send, http_reply(401, R"({"error":"x"})")},
       401,
       R"({"error":"x"})"},
      {"500",
       {ScriptedReply::Kind::Send, http_reply(500, "<html>oops</html>")},
       500,
       "<html>oops</html>"},
      {"204",
       {ScriptedReply::Kind::Send, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
       204,
       ""},
      {"until close", {ScriptedReply::Kind::Send, "HTTP/1.0 200 OK\r\n\r\n[1,2]"}, 200, "[1,2]"},
      {"1xx first",
       {ScriptedReply::Kind::Send, "HTTP/1.1 100 Continue\r\n\r\n" + http_reply(201, "{}")},
       201,
       "{}"},
      {"short body then close",
       {ScriptedReply::Kind::Send, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":"},
       200,
       ""},
      {"body never ends",
       {ScriptedReply::Kind::SendThenHang, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\""},
       200,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the transport and so destroyed after it: the server is still there while the
    // transport shuts down.
    TestServer server([&](const SeenRequest&) { return c.reply; });
    // Only the timeout can end a reply that hangs, so that case gets 400 ms to keep the test
    // short. The others get 10 s, so a slow machine does not cut them off.
    auto transport = make_curl_transport({.total_timeout = never_ends(c.reply) ? 400ms : 10s});
    auto out = call(*transport, get(server.origin() + "/api/x"));
    ASSERT_TRUE(out.ok()) << out.failure().message;
    EXPECT_EQ(out->status, c.status);
    EXPECT_EQ(out->body, c.body);
  }
}

// The limit is inclusive: with 8 bytes allowed, 8 come through and 9 give an empty body, not the
// first 8. The status is still reported.
TEST(CurlTransport, ABodyLongerThanTheLimitCountsAsUnread) {
  const struct {
    std::string body;
    std::string read;
  } cases[] = {
      {"12345678", "12345678"},  // exactly the limit
      {"123456789", ""},
      {std::string(100000, 'x'), ""},
  };
  for (const auto& c : cases) {
    TestServer server([&](const SeenRequest&) {
      return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, c.body)};
    });
    auto transport = make_curl_transport({.total_timeout = 10s, .max_body_bytes = 8});
    auto out = call(*transport, get(server.origin() + "/api/x"));
    ASSERT_TRUE(out.ok()) << out.failure().message;
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(out->body, c.read) << c.body.size();
  }
}

// Two texts are told apart. A refused connection and a timeout give kNoConnection, while a
// connection that closes early, stops within the head or does not speak HTTP gives an error naming
// the URL.
TEST(CurlTransport, FailuresBeforeTheHeadReject) {
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(quorvel::testing::unused_port()) + "/api/x";
  {
    auto transport = make_curl_transport({.total_timeout = 10s});
    auto out = call(*transport, get(refused));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().message, kNoConnection);
  }
  struct Case {
    ScriptedReply reply;
    const char* text;  // "{}" stands for the origin
  } cases[] = {
      {{ScriptedReply::Kind::Close, ""}, "error sending request for url ({}/api/x)"},
      {{ScriptedReply::Kind::Send, "HTTP/1.1 200 OK\r\n"},
       "error sending request for url ({}/api/x)"},
      {{ScriptedReply::Kind::Send, "garbage\r\n\r\n"}, "error sending request for url ({}/api/x)"},
      {{ScriptedReply::Kind::Hang, ""}, kNoConnection},
      {{ScriptedReply::Kind::SendThenHang, "HTTP/1.1 200 OK\r\nContent-"}, kNoConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.raw);
    TestServer server([&](const SeenRequest&) { return c.reply; });
    auto transport = make_curl_transport({.total_timeout = never_ends(c.reply) ? 400ms : 10s});
    // The query is absent from the expected texts, so the exact comparison also proves that it is
    // kept out of the message.
    auto out = call(*transport, get(server.origin() + "/api/x?secret=1"));
    ASSERT_FALSE(out.ok());
    std::string expected = c.text;
    if (auto p = expected.find("{}"); p != std::string::npos)
      expected.replace(p, 2, server.origin());
    EXPECT_EQ(out.failure().message, expected);
  }
}

TEST(CurlTransport, RefusesUrlsBeforeSending) {
  auto transport = make_curl_transport();
  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"/api/x", "builder error"},
      {"file:///etc/hostname/api/x", "builder error for url (file:///etc/hostname/api/x)"},
      {"http://example.invalid/api/x", kInsecureUrl},
  };
  for (const auto& c : cases) {
    auto out = call(*transport, get(c.url));
    ASSERT_FALSE(out.ok()) << c.url;
    EXPECT_EQ(out.failure().message, c.text);
  }
}

// A request that waits for its answer must not hold up the others.
TEST(CurlTransport, AWaitingRequestHoldsUpNoOther) {
  TestServer server([](const SeenRequest& rq) {
    if (rq.target == "/api/slow") return ScriptedReply{ScriptedReply::Kind::Hang, ""};
    return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, "fast")};
  });
  // The timeout has to outlast the three fast calls; otherwise the slow request would already be
  // answered when the test checks that it is still pending.
  auto transport = make_curl_transport({.total_timeout = 5s});
  auto slow = start(*transport, get(server.origin() + "/api/slow"));
  for (int i = 0; i < 3; ++i) {
    auto out = call(*transport, get(server.origin() + "/api/fast"));
    ASSERT_TRUE(out.ok()) << out.failure().message;
    EXPECT_EQ(out->body, "fast");
  }
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  transport.reset();  // a pending request is answered when the transport goes
  // Checked before get(), which would block without limit on a future that is not ready.
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.get().failure().message, kNoConnection);
}

// A 302 or 303 turns a POST into a GET without body, while a 307 repeats both method and body. The
// token follows only as long as host name and port stay the same.
TEST(CurlTransport, FollowsRedirectsAndKeepsTheTokenOnItsOrigin) {
  TestServer other([](const SeenRequest&) {
    return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, "other")};
  });
  const std::string other_origin = other.origin();
  // The handler needs its own server's port, which is known only once the server exists. It
  // captures this string by reference, and the string is filled in before the first request is
  // sent.
  std::string self;
  TestServer server([&](const SeenRequest& rq) {
    auto redirect = [](int status, const std::string& to) {
      return ScriptedReply{ScriptedReply::Kind::Send,
                           http_reply(status, "", "Location: " + to + "\r\n")};
    };
    const std::string& t = rq.target;
    if (t == "/api/same") return redirect(302, "/api/end");
    if (t == "/api/host") return redirect(302, "http://localhost:" + self + "/api/end");
    if (t == "/api/port") return redirect(307, other_origin + "/api/end");
    if (t == "/api/303") return redirect(303, "/api/end");
    if (t == "/api/307") return redirect(307, "/api/end");
    if (t == "/api/back") return redirect(302, "http://localhost:" + self + "/api/home");
    if (t == "/api/home") return redirect(302, "http://127.0.0.1:" + self + "/api/end");
    if (t.rfind("/api/hop/", 0) == 0) {
      // "/api/hop/" has 9 characters, so the number starts at index 9. From /api/hop/9 there are
      // nine redirects down to /api/hop/0 and a tenth to /api/end; /api/hop/10 needs eleven.
      int n = std::stoi(t.substr(9));
      return n == 0 ? redirect(302, "/api/end")
                    : redirect(302, "/api/hop/" + std::to_string(n - 1));
    }
    if (t == "/api/file") return redirect(302, "file:///etc/hostname");
    if (t == "/api/plain") return redirect(302, "http://example.invalid/api/end");
    return ScriptedReply{ScriptedReply::Kind::Send, http_reply(200, "end")};
  });
  self = std::to_string(server.port());
  auto transport = make_curl_transport();

  struct Case {
    const char* path;
    const char* method;
    bool body;
    const char* final_method;  // as the last hop was sent
    bool final_body;
    bool token_at_end;
  } cases[] = {
      {"/api/same", "GET", false, "GET", false, true},
      {"/api/host", "GET", false, "GET", false, false},  // other host name
      {"/api/back", "GET", false, "GET", false, false},  // once dropped, stays dropped
      {"/api/303", "POST", true, "GET", false, true},
      {"/api/same", "POST", true, "GET", false, true},  // 302 after POST: GET
      {"/api/307", "POST", true, "POST", true, true},
      {"/api/hop/9", "GET", false, "GET", false, true},  // 10 redirects
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const std::size_t before = server.requests().size();
    auto out =
        call(*transport, HttpRequest{c.method, server.origin() + c.path, std::string("tok"),
                                     c.body ? std::optional<std::string>("{}") : std::nullopt});
    ASSERT_TRUE(out.ok()) << out.failure().message;
    EXPECT_EQ(out->body, "end");
    auto seen = server.requests();
    // At least two new entries, so seen[before] is the first hop and seen.back() a different,
    // later one.
    ASSERT_GT(seen.size(), before + 1);
    EXPECT_EQ(seen[before].header("authorization"), "Bearer tok");
    const SeenRequest& last = seen.back();
    EXPECT_EQ(last.target, "/api/end");
    EXPECT_EQ(last.method, c.final_method);
    EXPECT_EQ(last.has("content-type"), c.final_body);
    EXPECT_EQ(last.body, c.final_body ? "{}" : "");
    EXPECT_EQ(last.has("authorization"), c.token_at_end);
  }

  // Another port is another origin.
  auto out = call(*transport,
                  HttpRequest{"POST", server.origin() + "/api/port", std::string("tok"), "{}"});
  ASSERT_TRUE(out.ok()) << out.failure().message;
  EXPECT_EQ(out->body, "other");
  ASSERT_EQ(other.requests().size(), 1u);
  // Dropping the token does not drop the rest: the 307 still delivers the POST body to the other
  // port.
  EXPECT_FALSE(other.requests()[0].has("authorization"));
  EXPECT_EQ(other.requests()[0].body, "{}");

  // One redirect too many, and two targets that would also be refused as a first URL. Here the
  // error is reported as a failed redirect instead.
  for (const char* path : {"/api/hop/10", "/api/file", "/api/plain"}) {
    SCOPED_TRACE(path);
    auto refused = call(*transport, get(server.origin() + path));
    ASSERT_FALSE(refused.ok());
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(refused.failure().message.rfind("error following redirect for url (", 0), 0u)
        << refused.failure().message;
  }
}

}  // namespace
}  // namespace quorvel::auth
