// The page's three URL schemes (its embedded assets, the local files it may
// show, and the bridge) and the view's message handler: the two ways by
// which the page calls the commands and the framework services.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/scope.hpp"

namespace quorvel::shell {

// Runs a framework service of the page and answers its call.
using ServiceRunner = std::function<void(PluginOp op, const std::string& body, PageAnswer answer)>;

// The name of the view's message handler of the bridge
// (window.webkit.messageHandlers.<name> in the page).
inline constexpr const char* kMessageHandler = "quorvel";

class PageSchemes : public std::enable_shared_from_this<PageSchemes> {
 public:
  PageSchemes(AssetTable assets, ServiceRunner services);

  // Registers the three schemes on the context, each secure and
  // CORS-enabled. The schemes must outlive the context.
  void register_on(WebKitWebContext* context);
  // The one view whose requests the bridge answers.
  void answer_view(WebKitWebView* view);
  // Takes the calls that come as messages of the view's content manager,
  // from our page script, which holds `key` (a secret of this window).
  // The schemes must outlive the content manager.
  void register_messages(WebKitUserContentManager* content, std::string key);
  // From now on the bridge hands calls to the dispatcher and the local-file
  // scheme serves the scope.
  void start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope);

 private:
  void serve_asset(WebKitURISchemeRequest* request);
  void serve_file(WebKitURISchemeRequest* request);
  void serve_bridge(WebKitURISchemeRequest* request);
  void serve_message(JSCValue* message, WebKitScriptMessageReply* reply);
  template <class Bytes>
  void read_then_take(WebKitURISchemeRequest* request, GInputStream* body,
                      std::optional<std::uint64_t> announced, BridgeRoute route);
  // A JSON call or a service (`body` the form-encoded args), answered once.
  void take(const BridgeRoute& route, std::string body, PageAnswer answer);
  template <class Bytes>
  void invoke(const BridgeRoute& route, Bytes body, PageAnswer answer);

  AssetTable assets_;
  ServiceRunner services_;
  WebKitWebView* view_ = nullptr;
  std::string key_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<FileScope> scope_;
};

}  // namespace quorvel::shell
