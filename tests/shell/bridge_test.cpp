/*
 * Checks, mostly through tables of inputs and expected answers, the functions that carry calls
 * between the page and the native side. Addresses and three-part messages are parsed into a route,
 * replies are encoded as a status, a content type and a body, and separate gates decide which
 * page, plugin command and outside address is accepted. The rest covers text that crosses the
 * border: UTF-8 repair, JSON quoting, percent decoding, form fields and drag payloads. The tests
 * share no state, so their order does not matter.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/text.hpp"

namespace quorvel::shell {
namespace {

using Kind = BridgeRoute::Kind;

// After the host comes a kind and then exactly one name segment, which is percent-decoded with the
// query cut off: get_album?x=1 gives get_album, and the lone byte %FF becomes U+FFFD. An empty
// name, a further slash, a dot name, another host or another scheme gives no route, while three
// dots are an ordinary name.
TEST(Bridge, RoutesOfTheBridgeScheme) {
  const struct {
    const char* uri;
    std::optional<Kind> kind;
    const char* name;
  } cases[] = {
      {"quorvel-ipc://localhost/invoke/list_albums", Kind::Invoke, "list_albums"},
      {"quorvel-ipc://localhost/invoke-bytes/save_mask", Kind::InvokeBytes, "save_mask"},
      {"quorvel-ipc://localhost/plugin/app%7Cversion", Kind::Plugin, "app|version"},
      {"quorvel-ipc://localhost/invoke/get_album?x=1", Kind::Invoke, "get_album"},
      {"quorvel-ipc://localhost/invoke/%C3%A1lbum", Kind::Invoke, "álbum"},
      {"quorvel-ipc://localhost/invoke/%FF", Kind::Invoke, "\xEF\xBF\xBD"},
      {"quorvel-ipc://localhost/invoke/", std::nullopt, ""},
      {"quorvel-ipc://localhost/invoke/a/b", std::nullopt, ""},
      // What the web view's address parser leaves of ".." and "."
      // (a message's route is read as the same address).
      {"quorvel-ipc://localhost/invoke/..", std::nullopt, ""},
      {"quorvel-ipc://localhost/plugin/.", std::nullopt, ""},
      {"quorvel-ipc://localhost/invoke/...", Kind::Invoke, "..."},
      {"quorvel-ipc://localhost/other/a", std::nullopt, ""},
      {"quorvel-ipc://evil.example/invoke/list_albums", std::nullopt, ""},
      {"quorvel://localhost/invoke/list_albums", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto r = parse_bridge_uri(c.uri);
    // Both sides must agree on whether there is a route before either is dereferenced. ASSERT
    // leaves the test on a mismatch, so *c.kind below is read only when it holds a value.
    ASSERT_EQ(r.has_value(), c.kind.has_value());
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind);
    EXPECT_EQ(r->name, c.name);
  }
}

// The host must be exactly localhost, so a longer host that merely starts with it is refused. An
// origin, when given, must match too: an http origin refuses even the app's own page, and a right
// origin does not make up for a wrong page.
TEST(Bridge, AnswersOnlyOurOwnPages) {
  const struct {
    const char* page;
    // nullopt is a request that carries no origin and is judged by its page alone; the text "null"
    // is an origin like another and does not match.
    std::optional<std::string_view> origin;
    bool allowed;
  } cases[] = {
      {"quorvel://localhost/", std::nullopt, true},
      {"quorvel://localhost/album/1", "quorvel://localhost", true},
      {"quorvel://localhost", std::nullopt, true},
      {"quorvel://localhost/", "null", false},
      {"quorvel://localhost/", "http://127.0.0.1:8000", false},
      {"quorvel://localhost.evil.example/", std::nullopt, false},
      {"quorvel://localhostx/", std::nullopt, false},
      {"http://127.0.0.1/", "quorvel://localhost", false},
      {"about:blank", std::nullopt, false},
      {"quorvel-file://localhost/tmp/x.html", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge_request_allowed(c.page, c.origin), c.allowed) << c.page;
}

// A message is exactly three texts: key, route and body. A wrong key, a foreign page or a missing
// part answers "forbidden", a bad route "not found". An encoded slash stays part of the name, so
// invoke/%C3%A1lbum%2F1 gives álbum/1, though a raw slash there would begin another segment. The
// invoke-bytes kind is a route in an address but is refused in a message.
TEST(Bridge, TakesMessagesOfOurPageScriptOnOurOwnPages) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const struct {
    const char* what;
    std::vector<std::string> parts;
    const char* page;
    std::optional<Kind> kind;  // else refused with `text`
    const char* name;
    const char* text;
  } cases[] = {
      {"a command",
       {key, "invoke/list_albums", "{}"},
       "quorvel://localhost/",
       Kind::Invoke,
       "list_albums",
       ""},
      {"a service",
       {key, "plugin/app%7Cversion", ""},
       "quorvel://localhost/album/1",
       Kind::Plugin,
       "app|version",
       ""},
      {"an encoded name",
       {key, "invoke/%C3%A1lbum%2F1", "{}"},
       "quorvel://localhost/",
       Kind::Invoke,
       "álbum/1",
       ""},
      {"raw bytes",
       {key, "invoke-bytes/save_mask", ""},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "not found"},
      {"no route",
       {key, "other/list_albums", "{}"},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "not found"},
      {"a dot name",
       {key, "invoke/..", "{}"},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "not found"},
      {"another key",
       {key + "0", "invoke/list_albums", "{}"},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "forbidden"},
      {"no key",
       {"", "invoke/list_albums", "{}"},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "forbidden"},
      {"another page",
       {key, "invoke/list_albums", "{}"},
       "about:blank",
       std::nullopt,
       "",
       "forbidden"},
      {"no page", {key, "invoke/list_albums", "{}"}, "", std::nullopt, "", "forbidden"},
      {"not three texts",
       {key, "invoke/list_albums"},
       "quorvel://localhost/",
       std::nullopt,
       "",
       "forbidden"},
  };
  // A copy rather than a reference, so c.parts is a mutable vector although the table is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the call, so the expected body does not depend on what the call leaves in
    // c.parts. The size check keeps the two-part case from being indexed past its end.
    const std::string body = c.parts.size() == 3 ? c.parts[2] : "";
    auto r = read_bridge_message(key, c.page, c.parts);
    ASSERT_EQ(r.ok(), c.kind.has_value());
    if (!r) {
      EXPECT_EQ(r.failure().message, c.text);
      continue;
    }
    EXPECT_EQ(r->route.kind, *c.kind);
    EXPECT_EQ(r->route.name, c.name);
    EXPECT_EQ(r->body, body);
  }
  // A window without a key takes no message.
  std::vector<std::string> parts = {"", "invoke/list_albums", "{}"};
  // Here the key in the message equals the window's key, both empty, so comparing the two would
  // accept it. An empty window key has to refuse by itself.
  EXPECT_FALSE(read_bridge_message("", "quorvel://localhost/", parts).ok());
}

// A byte order mark is dropped once and only at the very start, so two of them before x leave one.
// Valid text passes unchanged, U+2028 and NUL included. E2 82 is the beginning of a three-byte
// sequence and gives one U+FFFD, while C0 can never begin a sequence, so C0 AF gives two.
TEST(Bridge, PageTextIsWhatTheScriptsTextDecodingGives) {
  const struct {
    // A std::string, not a char pointer, because one case holds a NUL and needs its length given.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"{\"a\":\"álbum \u2028\"}", "{\"a\":\"álbum \u2028\"}"},
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xEF\xBB\xBF[1]", "[1]"},
      {"[1]\xEF\xBB\xBF", "[1]\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      // Each maximal ill-formed subpart is one U+FFFD.
      {"\xE2\x82 \xF0\x9F\x98", "\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.bytes), c.text) << c.bytes;
}

// The reply's kind fixes the status and the content type. Rejection text is repaired to valid
// UTF-8 before it is sent, but the body of a Bytes reply keeps 0xff and NUL exactly as they are.
// An empty Bytes reply is still a 200.
TEST(Bridge, EncodesRepliesForThePage) {
  using R = commands::Reply;
  const struct {
    // Filled as kind, text, bytes; the kind decides which of the last two becomes the body.
    R reply;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {R{R::Kind::Json, "[{\"id\":\"a\"}]", {}}, 200, "application/json", "[{\"id\":\"a\"}]"},
      {R{R::Kind::Json, "null", {}}, 200, "application/json", "null"},
      {R{R::Kind::Bytes, "", {0xff, 0x00, 0xd8}}, 200, "application/octet-stream",
       std::string("\xff\0\xd8", 3)},
      {R{R::Kind::Bytes, "", {}}, 200, "application/octet-stream", ""},
      {R{R::Kind::Rejection, "álbum não encontrado", {}}, 400, "text/plain; charset=utf-8",
       "álbum não encontrado"},
      {R{R::Kind::Rejection, "bad \xff byte", {}}, 400, "text/plain; charset=utf-8",
       "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    BridgeAnswer a = encode_reply(c.reply);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(a.body, c.body);
  }
}

// Names are matched whole and byte for byte, so a trailing space or upper case finds nothing. A
// known plugin does not open its other commands: dialog|open is listed, dialog|save is not.
TEST(Bridge, AccessTableHoldsOnlyWhatThePageUses) {
  for (const char* allowed :
       {"app|version", "dialog|open", "opener|open_url", "opener|reveal_item_in_dir",
        "window|start_dragging", "window|toggle_maximize"})
    EXPECT_TRUE(lookup_plugin(allowed).has_value()) << allowed;
  for (const char* refused :
       {"window|set_size", "window|close", "window|set_title", "shell|execute", "fs|read_file",
        "app|version ", "APP|VERSION", "", "dialog|save"})
    EXPECT_FALSE(lookup_plugin(refused).has_value()) << refused;
}

TEST(Bridge, OpenerTakesOnlyWebMailAndPhoneAddresses) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+5511999999999", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quorvel://localhost/", false},
      {"ftp://example.com/", false},
      {"https://", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"", false},
      // control and white-space characters, raw; encoded ones are the handler's to decode
      {"https://example.com/a b", false},
      {"https://example.com/\tx", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\u0085x", false},
      {"https://example.com/\u00a0x", false},
      {"https://example.com/\u2028x", false},
      {"https://example.com/\u3000x", false},
      {"https://example.com/ ", false},
      {" https://example.com/", false},
      {"https://example.com/\x01", false},
      {"https://example.com/\xff", false},
      {"https://example.com/s%C3%A3o%20paulo%0A", true},
      {"https://example.com/s\u00e3o", true},
      {"tel:+55 11 9999", false},
      // mail that asks for a local file to be attached
      {"mailto:a@example.com?attach=/etc/passwd", false},
      {"mailto:a@example.com?subject=oi&attachment=%2Fhome%2Fu%2F.ssh%2Fid_rsa", false},
      {"mailto:a@example.com?ATTACH=/etc/passwd", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
      {"mailto:a@example.com?subject=oi;attach=/etc/passwd", false},
      {"mailto:a@example.com?subject=oi?attach=/etc/passwd", false},
      {"mailto:a@example.com?attach", false},
      {"mailto:a@example.com?subject=attach&body=attachment%3D1", true},
      {"mailto:a@example.com?subject=Fotos&body=Ol%C3%A1%0Aat%C3%A9", true},
      {"mailto:attach@example.com", true},
      {"https://example.com/?attach=/etc/passwd", true},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
}

// A value is the JSON text that answers the page in place of a dialog; nullopt means no such
// answer is given. An empty folder and an unset one therefore differ: the first answers null, the
// second nothing. With multiple set, the single folder is wrapped in an array.
TEST(Bridge, FolderDialogAnswersTheTestFolderInAutomationModeOnly) {
  const struct {
    const char* name;
    bool automation, directory, multiple;
    // nullptr when the variable is not set.
    const char* pick;
    std::optional<std::string> answer;
  } cases[] = {
      {"automation, folder", true, true, false, "/tmp/Fotos \"1\"", "\"/tmp/Fotos \\\"1\\\"\""},
      {"automation, folders", true, true, true, "/tmp/Fotos", "[\"/tmp/Fotos\"]"},
      {"automation, empty value: cancelled", true, true, false, "", "null"},
      {"automation, variable unset", true, true, false, nullptr, std::nullopt},
      {"automation, files: the native dialog", true, false, false, "/tmp/Fotos", std::nullopt},
      {"no automation", false, true, false, "/tmp/Fotos", std::nullopt},
      {"no automation, empty value", false, true, true, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(automation_dialog_answer(c.automation, c.directory, c.multiple, c.pick), c.answer);
  }
}

// Lines may end in CRLF or a bare LF, and the file address may have an empty host or localhost. Of
// the five addresses here three remain: the https one is no local file, and the one with %00 is
// dropped, since a decoded NUL would cut the path short in C calls.
TEST(Bridge, DroppedUriListsBecomeLocalPaths) {
  auto paths = paths_from_uri_list(
      "# comment\r\nfile:///home/u/Fotos%20de%20viagem\r\nfile://localhost/tmp/a.jpg\r\n"
      "https://example.com/x.jpg\r\n\r\nfile:///tmp/%C3%A9t%C3%A9\nfile:///tmp/nul%00x\n");
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/Fotos de viagem", "/tmp/a.jpg",
                                             "/tmp/\xC3\xA9t\xC3\xA9"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

// A path that is not valid UTF-8 is repaired so the payload stays valid JSON, which means the
// page's text for it no longer names the file on disk. Whole coordinates are written without a
// fraction, 10 and not 10.0.
TEST(Bridge, DragPayloads) {
  EXPECT_EQ(drag_payload({"/tmp/a \"b\"", "/tmp/\xff"}, 10, 20.5),
            "{\"paths\":[\"/tmp/a \\\"b\\\"\",\"/tmp/\xEF\xBF\xBD\"],"
            "\"position\":{\"x\":10,\"y\":20.5}}");
  EXPECT_EQ(drag_payload({}, 0, 0), "{\"paths\":[],\"position\":{\"x\":0,\"y\":0}}");
  // The product overflows a double to infinity, which JSON has no way to write, so that coordinate
  // goes out as 0. A negative one is kept.
  EXPECT_EQ(drag_over_payload(-3, 1e300 * 1e10), "{\"position\":{\"x\":-3,\"y\":0}}");
}

TEST(Bridge, JsonQuoteEscapesEverythingJsonNeeds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"</script>\u2028", "\"</script>\u2028\""},
      {"\xc3\x28", "\"\xEF\xBF\xBD(\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out);
}

// Paths are bytes, not text: the \xff in the last one must come back unchanged instead of being
// repaired as in the JSON payloads.
TEST(Bridge, FileUrlsRoundTripThroughPercentDecoding) {
  const char* paths[] = {"/tmp/cache/ab_t.jpg", "/home/u/.cache/app.quorvel.desktop/a b#c?d%e.jpg",
                         "/tmp/s\xC3\xA3o/\xff.jpg"};
  for (const char* p : paths) {
    std::string url = file_url(p);
    ASSERT_EQ(url.rfind("quorvel-file://localhost/", 0), 0u) << url;
    // A raw # or ? would end the path part early when the address is parsed.
    EXPECT_EQ(url.find_first_of(" #?"), std::string::npos) << url;
    // The cut leaves out the slash after localhost, because that slash is the first character of
    // the path.
    EXPECT_EQ(percent_decode(url.substr(std::string("quorvel-file://localhost").size())), p);
  }
}

// A malformed escape is kept literally, be it %zz, a cut-off %4 or a lone %. In form values a plus
// sign also stands for a space.
TEST(Bridge, TextHelpers) {
  EXPECT_EQ(percent_decode("a%2Fb%zz%4"), "a/b%zz%4");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(form_value("url=https%3A%2F%2Fx.y%2F%3Fa%3D1&title=Escolha+a+pasta", "url"),
            "https://x.y/?a=1");
  EXPECT_EQ(form_value("url=a&title=Escolha+a+pasta", "title"), "Escolha a pasta");
  // A field without an equals sign is present with an empty value; only an absent field gives
  // nullopt.
  EXPECT_EQ(form_value("directory=1&multiple", "multiple"), "");
  EXPECT_EQ(form_value("directory=1", "path"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::shell
