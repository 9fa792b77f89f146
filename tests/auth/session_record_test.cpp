#include <gtest/gtest.h>

#include "auth/providers.hpp"
#include "auth/session.hpp"
#include "json/reader.hpp"

namespace quorvel::auth {
namespace {

TEST(SessionRecord, ReadsOnlyWellFormedRecords) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"provider":"olvo","profile":{"name":"Ana"},"savedAt":1700000000000})", true},
      {R"( {"savedAt":-5,"extra":[1,{"x":2}],"profile":null,"provider":"dravo"} )"
       "\n",
       true},
      {R"(["olvo","perfil",42])", true},
      {R"({"provider":"olvo","profile":1,"savedAt":9223372036854775807})", true},
      {"", false},
      {"null", false},
      {R"("olvo")", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1.5})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1.0})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":"1"})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":9223372036854775808})", false},
      {R"({"profile":{},"savedAt":1})", false},
      {R"({"provider":"olvo","savedAt":1})", false},
      {R"({"provider":"olvo","profile":{}})", false},
      {R"({"provider":1,"profile":{},"savedAt":1})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1,"provider":"dravo"})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1}x)", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1}{})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1)", false},
      {R"(["olvo","perfil"])", false},
      {R"(["olvo","perfil",1,2])", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1,"origin":"https://a.test"})", true},
      {R"({"origin":null,"provider":"olvo","profile":{},"savedAt":1})", true},
      {R"({"provider":"olvo","profile":{},"savedAt":1,"origin":7})", false},
      {R"({"provider":"olvo","profile":{},"savedAt":1,"origin":"a","origin":"b"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_session(c.text).ok(), c.readable);
  }
}

TEST(SessionRecord, WritesCompactInFieldOrderAndReadsBack) {
  Session s{"dravo", json::Object{{"zeta", json::Value::u64(1)}, {"alfa", "Ção"}}, -1,
            std::nullopt};
  const std::string text = encode_session(s);
  EXPECT_EQ(text, R"({"provider":"dravo","profile":{"alfa":"Ção","zeta":1},"savedAt":-1})");
  auto back = read_session(text);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_EQ(back->provider, "dravo");
  EXPECT_EQ(back->profile, s.profile);
  EXPECT_EQ(back->savedAt, -1);
  EXPECT_FALSE(back->origin);
  EXPECT_EQ(encode_session_load_result(std::nullopt), "null");

  // The backend goes last in the file, and never into session_load's answer.
  s.origin = "http://127.0.0.1:8602";
  const std::string with_origin = encode_session(s);
  EXPECT_EQ(with_origin, text.substr(0, text.size() - 1) + R"(,"origin":"http://127.0.0.1:8602"})");
  EXPECT_EQ(read_session(with_origin)->origin, s.origin);
  EXPECT_EQ(encode_session_load_result(s), text);
  EXPECT_FALSE(read_session(R"({"origin":null,"provider":"o","profile":1,"savedAt":1})")->origin);
}

TEST(SessionRecord, ATokenBelongsToTheBackendOfItsSignIn) {
  const Session at_a{"olvo", json::Value(), 1, "http://127.0.0.1:8601"};
  const Session before_origins{"olvo", json::Value(), 1, std::nullopt};
  const Session unusable{"olvo", json::Value(), 1, ""};
  struct Case {
    const Session& record;
    std::string base;
    bool belongs;
  } cases[] = {
      {at_a, "http://127.0.0.1:8601", true},
      {at_a, "http://127.0.0.1:8601/", true},
      {at_a, "HTTP://127.0.0.1:8601", true},
      {at_a, "http://127.0.0.1:8602", false},
      {at_a, "http://localhost:8601", false},
      {at_a, "https://127.0.0.1:8601", false},
      {at_a, "", false},
      // Made before origins were kept: the built-in backend only.
      {before_origins, QUORVEL_DEFAULT_API_OLVO, true},
      {before_origins, std::string(QUORVEL_DEFAULT_API_OLVO) + ":443", true},
      {before_origins, QUORVEL_DEFAULT_API_DRAVO, false},
      {before_origins, "http://127.0.0.1:8601", false},
      // Made with a base URL that was no URL: nowhere.
      {unusable, "", false},
      {unusable, QUORVEL_DEFAULT_API_OLVO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " for " + c.record.origin.value_or("(none)"));
    EXPECT_EQ(belongs_to(c.record, c.base), c.belongs);
  }
  EXPECT_FALSE(belongs_to(Session{"x", json::Value(), 1, std::nullopt}, QUORVEL_DEFAULT_API_OLVO));
}

TEST(SessionRecord, TheOriginOfABaseUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://API.Dravo.test", "https://api.dravo.test"},
      {"https://api.dravo.test:443/", "https://api.dravo.test"},
      {"https://api.dravo.test:8443/x?y", "https://api.dravo.test:8443"},
      {"http://127.0.0.1:8602", "http://127.0.0.1:8602"},
      {"http://u:senha@localhost", "http://localhost"},
      {"", ""},
      {"http://api.dravo.test", "http://api.dravo.test"},  // refused: stays as it is
  };
  for (const auto& [base, origin] : cases) EXPECT_EQ(backend_origin(base), origin) << base;
}

TEST(SessionRecord, FailureNamesTheRecord) {
  auto r = read_session("5");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.failure().message.find("struct Session"), std::string::npos) << r.failure().message;
}

}  // namespace
}  // namespace quorvel::auth
