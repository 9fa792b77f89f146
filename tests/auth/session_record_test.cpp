#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_session(c.text).ok(), c.readable);
  }
}

TEST(SessionRecord, WritesCompactInFieldOrderAndReadsBack) {
  Session s{"dravo", json::Object{{"zeta", json::Value::u64(1)}, {"alfa", "Ção"}}, -1};
  const std::string text = encode_session(s);
  EXPECT_EQ(text, R"({"provider":"dravo","profile":{"alfa":"Ção","zeta":1},"savedAt":-1})");
  auto back = read_session(text);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_EQ(back->provider, "dravo");
  EXPECT_EQ(back->profile, s.profile);
  EXPECT_EQ(back->savedAt, -1);
  EXPECT_EQ(encode_session_load_result(std::nullopt), "null");
}

TEST(SessionRecord, FailureNamesTheRecord) {
  auto r = read_session("5");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.failure().message.find("struct Session"), std::string::npos) << r.failure().message;
}

}  // namespace
}  // namespace quorvel::auth
