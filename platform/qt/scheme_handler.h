// Serves nimbo://localhost from the embedded files: every request of the own
// origin is answered by `serve`, any other address fails as not found.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/asset_server.h"

namespace nimbo::platform::qt {

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using Serve = std::function<std::optional<AssetResponse>(std::string_view url)>;
  explicit SchemeHandler(Serve serve) : serve_(std::move(serve)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  Serve serve_;
};

}  // namespace nimbo::platform::qt
