// The page's three URL schemes: its embedded assets, the local files it may
// show, and the bridge through which it calls the commands and the
// framework services.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/scope.hpp"

namespace quorvel::shell {

// Runs a framework service of the page and answers its request.
using ServiceRunner =
    std::function<void(WebKitURISchemeRequest* request, PluginOp op, const std::string& body)>;

class PageSchemes : public std::enable_shared_from_this<PageSchemes> {
 public:
  PageSchemes(AssetTable assets, ServiceRunner services);

  // Registers the three schemes on the context, each secure and
  // CORS-enabled. The schemes must outlive the context.
  void register_on(WebKitWebContext* context);
  // The one view whose requests the bridge answers.
  void answer_view(WebKitWebView* view) { view_ = view; }
  // From now on the bridge hands calls to the dispatcher and the local-file
  // scheme serves the scope.
  void start(std::unique_ptr<commands::Dispatcher> dispatcher, FileScope scope);

 private:
  void serve_asset(WebKitURISchemeRequest* request);
  void serve_file(WebKitURISchemeRequest* request);
  void serve_bridge(WebKitURISchemeRequest* request);
  template <class Bytes>
  void read_then_take(WebKitURISchemeRequest* request, GInputStream* body,
                      std::optional<std::uint64_t> announced, BridgeRoute route,
                      std::optional<PluginOp> op);
  template <class Bytes>
  void invoke(WebKitURISchemeRequest* request, const BridgeRoute& route, Bytes body);

  AssetTable assets_;
  ServiceRunner services_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<FileScope> scope_;
};

}  // namespace quorvel::shell
