/*
 * Decides which calls from the page are accepted and writes the texts that go back. Scheme
 * requests and view messages share parse_bridge_uri and is_own_page, so both follow the same rules
 * for routes and pages. The rest encodes replies, checks plugin names and opener URLs, and builds
 * JSON for dialogs and drops. No state is kept between calls; the static tables are constant.
 */
#include "shell/bridge.hpp"

#include <charconv>
#include <cmath>

#include "base/text_util.hpp"
#include "shell/assets.hpp"
#include "shell/text.hpp"

namespace quorvel::shell {

namespace {

// JSON has no infinity or NaN, so those become 0. to_chars writes the shortest text that reads
// back as the same double, with a "." in any locale, and 32 characters hold the longest one.
std::string number_text(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Well-formed UTF-8 without control characters (Cc) and without White_Space
// characters: what the system's handler gets is exactly what was checked,
// with nothing it could split, trim or hide the rest of the address at.
bool plain_url_text(std::string_view url) {
  for (std::size_t i = 0; i < url.size();) {
    std::size_t len = 0;
    const char32_t c = text::decode_utf8(url, i, len);
    if (c == text::kInvalidCodePoint || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        text::is_white_space(c))
      return false;
    i += len;
  }
  return true;
}

// Whether a mailto address names a header field "attach" or "attachment"
// (any case, percent-encoded or not), which some mail programs honour by
// attaching a local file. Fields are split at every "&", and also at ";" and
// at a second "?", as lenient mail programs read them.
bool mailto_asks_for_attachment(std::string_view url) {
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = url.substr(query + 1);
  while (true) {
    const std::size_t end = fields.find_first_of("&;?");
    std::string_view field = fields.substr(0, end);
    // Splitting comes before decoding, so an encoded separator stays inside its name. For
    // "mailto:a?x=1;%41ttach=/f" the fields are "x=1" and "%41ttach=/f"; the second name decodes
    // to "Attach", is lowered to "attach" and matches.
    const std::string name = percent_decode(field.substr(0, field.find('=')));
    const std::string key = text::ascii_lower(text::trim_white_space(name));
    if (key == "attach" || key == "attachment") return true;
    if (end == std::string_view::npos) return false;
    fields = fields.substr(end + 1);
  }
}

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri == kPageOrigin || uri.starts_with(std::string(kPageOrigin) + "/");
}

std::optional<BridgeRoute> parse_bridge_uri(std::string_view uri) {
  const std::string prefix = std::string(kBridgeScheme) + "://localhost/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url_path(uri).substr(1);
  static const struct {
    std::string_view dir;
    BridgeRoute::Kind kind;
  } kRoutes[] = {{"invoke/", BridgeRoute::Kind::Invoke},
                 {"invoke-bytes/", BridgeRoute::Kind::InvokeBytes},
                 {"plugin/", BridgeRoute::Kind::Plugin}};
  for (const auto& r : kRoutes) {
    if (!rest.starts_with(r.dir)) continue;
    std::string_view name = rest.substr(r.dir.size());
    // Checked while still encoded, so only a literal "/" is refused: "invoke/a/b" is no route,
    // while "invoke/a%2Fb" gives the name "a/b".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
      return std::nullopt;
    return BridgeRoute{r.kind, utf8_lossy(percent_decode(name))};
  }
  return std::nullopt;
}

bool bridge_request_allowed(std::string_view page_uri, std::optional<std::string_view> origin) {
  if (!is_own_page(page_uri)) return false;
  return !origin || *origin == kPageOrigin;
}

Result<BridgeMessage> read_bridge_message(std::string_view key, std::string_view page_uri,
                                          std::span<std::string> parts) {
  // The size is tested first, as parts[0] needs it, and an empty key is refused so that an empty
  // first text cannot match it.
  if (parts.size() != 3 || key.empty() || parts[0] != key ||
      !bridge_request_allowed(page_uri, std::nullopt))
    return Failure(std::string(kForbiddenText));
  // The route is put behind the scheme's prefix so that messages go through the same parser as
  // requests.
  auto route = parse_bridge_uri(std::string(kBridgeScheme) + "://localhost/" + parts[1]);
  if (!route ||
      (route->kind != BridgeRoute::Kind::Invoke && route->kind != BridgeRoute::Kind::Plugin))
    return Failure(std::string(kNotFoundText));
  // Moves the body out of the caller's parts, which are not to be read again.
  return BridgeMessage{std::move(*route), std::move(parts[2])};
}

std::string page_text(std::string bytes) {
  if (!text::is_valid_utf8(bytes)) bytes = utf8_lossy(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

BridgeAnswer encode_reply(const commands::Reply& reply) {
  using Kind = commands::Reply::Kind;
  switch (reply.kind) {
    case Kind::Json:
      return {200, "application/json", reply.text};
    case Kind::Bytes:
      return {200, kRawBytesType, std::string(reply.bytes.begin(), reply.bytes.end())};
    case Kind::Rejection:
      break;
  }
  // Rejections leave the switch and end here; unlike JSON replies, their text is repaired to valid
  // UTF-8.
  return {400, "text/plain; charset=utf-8", utf8_lossy(reply.text)};
}

std::optional<PluginOp> lookup_plugin(std::string_view name) {
  static const struct {
    std::string_view name;
    PluginOp op;
  } kAllowed[] = {
      {"app|version", PluginOp::AppVersion},
      {"dialog|open", PluginOp::DialogOpen},
      {"opener|open_url", PluginOp::OpenerOpenUrl},
      {"opener|reveal_item_in_dir", PluginOp::OpenerRevealItem},
      {"window|start_dragging", PluginOp::WindowStartDragging},
      {"window|toggle_maximize", PluginOp::WindowToggleMaximize},
  };
  for (const auto& a : kAllowed)
    if (a.name == name) return a.op;
  return std::nullopt;
}

std::string plugin_refused_text(std::string_view name) {
  return utf8_lossy(name) + " not allowed";
}

bool opener_url_allowed(std::string_view url) {
  static const std::string_view kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  if (!plain_url_text(url)) return false;
  if (url.starts_with("mailto:") && mailto_asks_for_attachment(url)) return false;
  for (auto p : kPrefixes)
    if (url.starts_with(p) && url.size() > p.size()) return true;
  return false;
}

std::optional<std::string> automation_dialog_answer(bool automation, bool directory, bool multiple,
                                                    const char* pick) {
  if (!automation || !directory || !pick) return std::nullopt;
  if (!*pick) return "null";
  // A pick of "/a" becomes the list ["/a"] when several folders may be chosen, else the text "/a"
  // in quotes.
  return multiple ? json_string_list({pick}) : json_quote(pick);
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view rest;
    if (line.starts_with("file://localhost/")) {
      rest = line.substr(16);
    } else if (line.starts_with("file:///")) {
      rest = line.substr(7);
    } else {
      continue;
    }
    std::string path = percent_decode(rest);
    // A NUL would end the path early in C calls, so the entry is dropped.
    if (text::has_nul(path)) continue;
    out.push_back(std::move(path));
  }
  return out;
}

std::string json_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json_quote(items[i]);
  }
  return out + "]";
}

std::string drag_over_payload(double x, double y) {
  return "{\"position\":{\"x\":" + number_text(x) + ",\"y\":" + number_text(y) + "}}";
}

std::string drag_payload(const std::vector<std::string>& paths, double x, double y) {
  return "{\"paths\":" + json_string_list(paths) + ",\"position\":{\"x\":" + number_text(x) +
         ",\"y\":" + number_text(y) + "}}";
}

std::string file_url(std::string_view path) {
  // Nothing is put between host and path, so the path must bring its own leading "/".
  return std::string(kFileScheme) + "://localhost" + percent_encode_path(path);
}

}  // namespace quorvel::shell
