// Names and arguments: unknown commands, the first failing argument in
// table order, and the commands that do not look at their arguments.
#include "commands/support.hpp"
#include "json/reader.hpp"

namespace quorvel::testing {
namespace {

using Kind = commands::Reply::Kind;

class Arguments : public DispatcherTest {};

// Names are compared exactly: a shorter name, a capital letter or a trailing space is another
// name. The empty name leaves two spaces in the message, "Command  not found".
TEST_F(Arguments, UnknownNamesAreRejectedAsNotFound) {
  start();
  for (const char* name : {"list_album", "List_albums", "", "list_albums "})
    EXPECT_EQ(err(name), std::string("Command ") + name + " not found");
}

// The common frame of argument errors, written out here apart from the commands so that a change
// of wording there fails the tests.
std::string invalid(const std::string& key, const std::string& cmd, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}
// An absent key is reported in the same frame, so the key and the command both occur twice in the
// text.
std::string missing(const std::string& key, const std::string& cmd) {
  return invalid(key, cmd, "command " + cmd + " missing required key " + key);
}

// The arguments are raw JSON text, so a case can hold what the Json helper would not write, such
// as the number 1e3.
struct Case {
  std::string cmd;
  std::string args;
  std::string expected;
};

// Lists of numbers are kept as bytes while the arguments are read; wherever
// one is taken as something else it reads as the list of numbers it is.
TEST_F(Arguments, ListsOfBytesReadAsValuesWhereverTheyAreTakenAsOne) {
  start();
  std::string id = make_album("a", {});
  // The message names the first item of the list as an integer, just as if the list had never been
  // kept as bytes.
  EXPECT_EQ(err("auto_edit", Json::object({{"id", id}, {"photoIds", Json::array({1, 2})}})),
            invalid("photoIds", "auto_edit", "invalid type: integer `1`, expected a string"));
  EXPECT_EQ(ok("set_cull", Json::object({{"id", id}, {"cull", Json::array({0, 255, 3})}})), "null");
  EXPECT_EQ(album(id).cull, std::optional<json::Value>(*json::parse("[0,255,3]")));
  // A list of bytes given for a string is called a sequence; how it is stored must not show in the
  // message.
  EXPECT_EQ(err("get_album", Json::object({{"id", Json::array({1})}})),
            invalid("id", "get_album", "invalid type: sequence, expected a string"));
  // A key given twice keeps its last value, bytes or not.
  EXPECT_EQ(
      err("save_mask",
          Json::object({{"id", id}, {"photoId", "p"}, {"png", Json::array({1})}, {"png", "x"}})),
      invalid("png", "save_mask", "invalid type: string \"x\", expected a sequence"));
  // Here the last value is the list [1]. That is no PNG, yet the answer is null: the photo "p" is
  // unknown, and this is found out before the signature is looked at.
  EXPECT_EQ(
      ok("save_mask",
         Json::object({{"id", id}, {"photoId", "p"}, {"png", "x"}, {"png", Json::array({1})}})),
      "null");
  // Arguments that are not one document have no keys at all.
  EXPECT_EQ(err("get_album", R"({"id":"x","png":[1,2])"), missing("id", "get_album"));
}

// Arguments are decoded one by one in a fixed order, and the first that fails ends the call. So
// rename_album with a number as its name and no id complains about the id, and session_save with a
// bad refreshToken reports that before it looks at the profile.
TEST_F(Arguments, FirstFailingArgumentInTableOrderIsReported) {
  start();
  // Well formed, but no such album exists. A command that loaded the album before decoding all its
  // arguments would answer that it was not found, instead of giving the expected text.
  const std::string id = "0123456789abcdef";
  const Json empty = Json::object({});
  // A list such as [1] has no keys, and "ID" is not "id", so both count as missing keys. Null is a
  // wrong type for a string, a list or a boolean, not an absent key. Numbers are not converted:
  // 1.5 and 1e3 are no u64, 256 and -1 lie outside 0 to 255, and 1 or "true" is no boolean.
  const std::vector<Case> cases = {
      {"get_album", "{}", missing("id", "get_album")},
      {"get_album", "[1]", missing("id", "get_album")},
      {"get_album", Json::object({{"id", nullptr}}),
       invalid("id", "get_album", "invalid type: null, expected a string")},
      {"get_album", Json::object({{"id", 5}}),
       invalid("id", "get_album", "invalid type: integer `5`, expected a string")},
      {"rename_album", "{}", missing("id", "rename_album")},
      {"rename_album", Json::object({{"name", 1}}), missing("id", "rename_album")},
      {"rename_album", Json::object({{"id", "x"}}), missing("name", "rename_album")},
      {"remove_album", Json::object({{"ID", "x"}}), missing("id", "remove_album")},
      {"set_cull", Json::object({{"id", "x"}}), missing("cull", "set_cull")},
      {"add_analysis_time", Json::object({{"id", "x"}, {"ms", -5}}),
       invalid("ms", "add_analysis_time", "invalid value: integer `-5`, expected u64")},
      {"add_analysis_time", Json::object({{"id", "x"}, {"ms", 1.5}}),
       invalid("ms", "add_analysis_time", "invalid type: floating point `1.5`, expected u64")},
      // A number written with an exponent is a floating point number.
      {"add_analysis_time", R"({"id":"x","ms":1e3})",
       invalid("ms", "add_analysis_time", "invalid type: floating point `1000.0`, expected u64")},
      {"read_cached", Json::object({{"path", Json::array({})}}),
       invalid("path", "read_cached", "invalid type: sequence, expected a string")},
      {"open_in_app", "{}", missing("appPath", "open_in_app")},
      {"open_in_app", Json::object({{"appPath", "/a"}, {"paths", "/b"}}),
       invalid("paths", "open_in_app", "invalid type: string \"/b\", expected a sequence")},
      {"open_in_app", Json::object({{"appPath", "/a"}, {"paths", Json::array({"/b", 2})}}),
       invalid("paths", "open_in_app", "invalid type: integer `2`, expected a string")},
      {"save_presets", "{}", missing("presets", "save_presets")},
      {"session_save",
       Json::object({{"provider", "olvo"},
                     {"accessToken", "t"},
                     {"refreshToken", 5},
                     {"profile", Json::object({})}}),
       invalid("refreshToken", "session_save", "invalid type: integer `5`, expected a string")},
      {"session_save", Json::object({{"provider", "olvo"}, {"accessToken", "t"}}),
       missing("profile", "session_save")},
      {"session_save", Json::object({{"accessToken", "t"}}), missing("provider", "session_save")},
      // asynchronous commands decode inside their tasks with the same rules
      {"open_folder", "{}", missing("path", "open_folder")},
      {"update_photos", Json::object({{"id", id}}), missing("patches", "update_photos")},
      {"update_photos", Json::object({{"id", id}, {"patches", nullptr}}),
       invalid("patches", "update_photos", "invalid type: null, expected a sequence")},
      {"update_photos",
       Json::object({{"id", id}, {"patches", Json::array({Json::object({{"id", "a"}}), empty})}}),
       invalid("patches", "update_photos", "missing field `id`")},
      {"analyze_album", Json::object({{"id", id}}), missing("force", "analyze_album")},
      {"analyze_album", Json::object({{"id", id}, {"force", 1}}),
       invalid("force", "analyze_album", "invalid type: integer `1`, expected a boolean")},
      {"analyze_album", Json::object({{"id", id}, {"force", "true"}}),
       invalid("force", "analyze_album", "invalid type: string \"true\", expected a boolean")},
      {"analyze_album", Json::object({{"id", id}, {"force", nullptr}}),
       invalid("force", "analyze_album", "invalid type: null, expected a boolean")},
      {"export_album", Json::object({{"id", id}, {"options", empty}}),
       invalid("options", "export_album", "missing field `dest`")},
      {"auto_edit", Json::object({{"id", id}, {"photoIds", Json::array({1})}}),
       invalid("photoIds", "auto_edit", "invalid type: integer `1`, expected a string")},
      {"save_mask", Json::object({{"id", id}}), missing("photoId", "save_mask")},
      {"save_mask", Json::object({{"id", id}, {"photoId", "p"}, {"png", Json::array({1, 256})}}),
       invalid("png", "save_mask", "invalid value: integer `256`, expected u8")},
      {"save_mask", Json::object({{"id", id}, {"photoId", "p"}, {"png", Json::array({-1})}}),
       invalid("png", "save_mask", "invalid value: integer `-1`, expected u8")},
      {"save_mask", Json::object({{"id", id}, {"photoId", "p"}, {"png", Json::array({1.5})}}),
       invalid("png", "save_mask", "invalid type: floating point `1.5`, expected u8")},
      {"auth_api", Json::object({{"call", 5}}),
       invalid("call", "auth_api", "invalid type: integer `5`, expected struct ApiCall")},
      {"auth_api", "{}", missing("call", "auth_api")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.cmd, c.args), c.expected) << c.cmd << " " << c.args;
  // No argument error reached the engine, the account access or the disk.
  EXPECT_EQ(engine_->edited_thumb_calls, 0);
  EXPECT_EQ(engine_->exports, 0);
  EXPECT_TRUE(account_->seen.empty());
  EXPECT_TRUE(fs::is_empty(app_.data_dir / "albums"));
}

// A bytes payload has no keys, so decoding already stops at the first one the command asks for:
// provider for session_save, id for the other two. Later keys are not mentioned.
TEST_F(Arguments, BytesPayloadIsRefusedForTheFirstKeyOnly) {
  start();
  for (const char* cmd : {"get_album", "update_photos", "session_save"}) {
    commands::Call c;
    c.name = cmd;
    c.bytes = std::vector<std::uint8_t>{1, 2, 3};
    std::string key = std::string(cmd) == "session_save" ? "provider" : "id";
    EXPECT_EQ(send_call(c).get().text,
              invalid(key, cmd,
                      "command " + std::string(cmd) + " expected a value for key " + key +
                          " but the IPC call used a bytes payload"));
  }
}

// These commands never look at the payload, so bytes, a list and text that is not JSON at all are
// all answered normally. Parsing the arguments up front for every command would break this.
TEST_F(Arguments, CommandsWithoutPageArgumentsTakeAnyPayload) {
  start();
  for (const char* cmd : {"list_albums", "list_presets", "find_apps", "startup_folder",
                          "startup_view", "session_load", "session_clear"}) {
    commands::Call c;
    c.name = cmd;
    c.bytes = std::vector<std::uint8_t>{9};
    EXPECT_EQ(send_call(c).get().kind, Kind::Json) << cmd;
    EXPECT_EQ(call(cmd, "[1,2]").kind, Kind::Json) << cmd;
    EXPECT_EQ(call(cmd, "not json").kind, Kind::Json) << cmd;
  }
}

// An optional text may be absent or null, and both arrive as none. The profile takes any value but
// its key must be there: null is accepted and recorded as null, while an object and the number 1
// are both recorded as a value. The unknown key "extra" changes nothing.
TEST_F(Arguments, OptionalTextAndAnyValueAcceptNullAndExtraKeysAreIgnored) {
  start();
  ok("session_save", Json::object({{"provider", "olvo"},
                                   {"accessToken", "t"},
                                   {"profile", nullptr},
                                   {"extra", Json::array({1})}}));
  ok("session_save", Json::object({{"provider", "olvo"},
                                   {"accessToken", "t"},
                                   {"refreshToken", nullptr},
                                   {"profile", Json::object({{"a", 1}})}}));
  ok("session_save",
     Json::object(
         {{"provider", "olvo"}, {"accessToken", "t"}, {"refreshToken", "r"}, {"profile", 1}}));
  EXPECT_EQ(account_->seen,
            (std::vector<std::string>{"save olvo t <none> null", "save olvo t <none> value",
                                      "save olvo t r value"}));
}

}  // namespace
}  // namespace quorvel::testing
