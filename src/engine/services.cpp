#include "engine/services.hpp"

namespace quorvel::engine {

namespace {

const char kUnavailable[] = "recurso indisponível nesta versão";

class ImageEngineImpl final : public ImageEngine {
 public:
  Result<PhotoAnalysis> analyze(const Photo&, const std::filesystem::path&) override {
    return Failure(kUnavailable);
  }
  std::optional<std::string> edited_thumb(const Photo&, const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<Edit> auto_edit(const Photo&) override { return std::nullopt; }
  bool decodes_as_png(std::span<const std::uint8_t>) override { return false; }
  ExportSummary export_photos(const AppHandle&, const Album&, const ExportOptions& options,
                              const std::string&) override {
    ExportSummary s;
    s.dest = options.dest;
    s.errors.push_back(kUnavailable);
    return s;
  }
  std::vector<EditorApp> find_editor_apps() override { return {}; }
  Status open_with_app(const std::string&, const std::vector<std::string>&) override {
    return Failure("programa não encontrado");
  }
};

class AccountAccessImpl final : public AccountAccess {
 public:
  Result<std::string> session_save(const AppHandle&, const std::string&, const std::string&,
                                   const std::optional<std::string>&, const json::Value&) override {
    return Failure(kUnavailable);
  }
  Result<std::string> session_load(const AppHandle&) override { return std::string("null"); }
  Result<std::string> session_clear(const AppHandle&) override { return std::string("null"); }
  void auth_api(const AppHandle&, ApiCall, std::function<void(Result<std::string>)> done) override {
    done(Failure("sem conexão com o servidor"));
  }
};

}  // namespace

Services make_services() {
  Services s;
  s.image = std::make_shared<ImageEngineImpl>();
  s.account = std::make_shared<AccountAccessImpl>();
  return s;
}

}  // namespace quorvel::engine
