// The page bridge without GTK: which calls of the page are taken (requests
// of the bridge scheme and messages of the view), how replies and drops are
// written for the page, and which framework services the page may call.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "commands/dispatcher.hpp"

namespace quorvel::shell {

// The page's own origin and the two schemes beside it.
inline constexpr std::string_view kAssetScheme = "quorvel";
inline constexpr std::string_view kBridgeScheme = "quorvel-ipc";
inline constexpr std::string_view kFileScheme = "quorvel-file";
inline constexpr std::string_view kPageOrigin = "quorvel://localhost";

// True for an address of our embedded assets ("quorvel://localhost/...").
bool is_own_page(std::string_view uri);

// A call of the page on the bridge scheme:
//   quorvel-ipc://localhost/invoke/<cmd>        body: the JSON args text
//   quorvel-ipc://localhost/invoke-bytes/<cmd>  body: raw bytes
//   quorvel-ipc://localhost/plugin/<name>       body: form-encoded args
// A name of "." or ".." is no route, as the web view's address parser
// takes such a segment out of the path.
struct BridgeRoute {
  enum class Kind { Invoke, InvokeBytes, Plugin };
  Kind kind;
  std::string name;  // percent-decoded
};
std::optional<BridgeRoute> parse_bridge_uri(std::string_view uri);

// Whether a bridge request may be answered: the web view must show one of
// our own pages and, when the request names its origin, that must be ours.
bool bridge_request_allowed(std::string_view page_uri, std::optional<std::string_view> origin);

// The texts a refused bridge request gets (status 403 and 404 on the
// scheme): the page rejects with them.
inline constexpr std::string_view kForbiddenText = "forbidden";
inline constexpr std::string_view kNotFoundText = "not found";

// A call of the page that came as a message of the view: three texts, the
// window's key for the page script (which only our page script holds, in
// the top frame of our own pages), the route as the bridge scheme's path
// after "quorvel-ipc://localhost/" ("invoke/<cmd>" or "plugin/<name>"; raw
// bytes are sent on the scheme) and the body. Its reply carries no binary
// data: a command that answers raw bytes is called on the scheme, and its
// answer to a message is a rejection with kBytesByMessageText.
struct BridgeMessage {
  BridgeRoute route;
  std::string body;
};
inline constexpr std::string_view kBytesByMessageText =
    "a resposta é em bytes, que uma mensagem não leva: chame o comando pelo esquema quorvel-ipc";
// The call, or the page's rejection text: kForbiddenText for a message
// without the key or while the view shows another page, kNotFoundText for
// a message that names no JSON call or service.
Result<BridgeMessage> read_bridge_message(std::string_view key, std::string_view page_uri,
                                          std::span<std::string> parts);

// What the page's text decoding makes of a body (as a fetch's text() does):
// every maximal ill-formed subpart of UTF-8 becomes U+FFFD and a leading
// byte order mark goes. Texts that need nothing come back as they are.
std::string page_text(std::string bytes);

// Takes the reply of one call back to its caller in the page (the answer
// to its request of the bridge scheme, or the reply to its message); called
// once, on the main thread.
using PageAnswer = std::function<void(commands::Reply)>;

// How a reply travels back as the bridge scheme's answer: JSON as
// application/json, raw bytes as application/octet-stream, a rejection as
// status 400 with the text alone.
inline constexpr const char* kRawBytesType = "application/octet-stream";
struct BridgeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};
BridgeAnswer encode_reply(const commands::Reply& reply);

// The framework services that pages of our own assets may call. Anything not
// in the table is refused.
enum class PluginOp {
  AppVersion,
  DialogOpen,
  OpenerOpenUrl,
  OpenerRevealItem,
  WindowStartDragging,
  WindowToggleMaximize,
};
std::optional<PluginOp> lookup_plugin(std::string_view name);
std::string plugin_refused_text(std::string_view name);

// URLs the opener hands to the system: "mailto:*", "tel:*", "http://*",
// "https://*", written without control or white-space characters (and as
// valid UTF-8); a mailto address that asks for an attachment ("attach" or
// "attachment" fields) is refused.
bool opener_url_allowed(std::string_view url);

// Test runs choose folders without the native dialog, which WebDriver cannot
// reach: in automation mode only, a folder dialog is answered with the
// folder that QUORVEL_TEST_PICK_FOLDER names (`pick`, null when unset), as
// the JSON answer of the dialog ("null" for an empty value, as if the dialog
// was cancelled). Nothing means the native dialog is shown.
inline constexpr const char* kTestPickFolderVariable = "QUORVEL_TEST_PICK_FOLDER";
std::optional<std::string> automation_dialog_answer(bool automation, bool directory, bool multiple,
                                                    const char* pick);

// The local paths of a text/uri-list (file: URIs only; comments and other
// schemes are skipped).
std::vector<std::string> paths_from_uri_list(std::string_view text);

// Payloads of the window's file-drop events.
std::string drag_payload(const std::vector<std::string>& paths, double x, double y);  // enter, drop
std::string drag_over_payload(double x, double y);

// A JSON list of texts.
std::string json_string_list(const std::vector<std::string>& items);

// The local-file URL of an absolute path, as fileSrc in the page writes it.
std::string file_url(std::string_view path);

}  // namespace quorvel::shell
