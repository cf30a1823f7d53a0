// One window with its web view, its page, the page's web channel and the
// bridge endpoint on it; the window owns them all and destroys the page
// first. The bridge script goes into every top-frame document of the page.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/window_settings.h"
#include "platform/window_request.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace nimbo::platform::qt {

class BridgeEndpoint;
class Page;

class Window final : public QWidget {
 public:
  // What the window reports; the host turns each into an event of the application.
  struct Callbacks {
    std::function<void(std::string_view page_url, std::string_view text)> message;
    std::function<void()> document_created;
    std::function<void(int physical_width, int physical_height)> resized;
  };

  Window(const WindowRequest& request, QWebEngineProfile& profile, const QString& channel_library,
         Callbacks callbacks);
  ~Window() override;

  const config::WindowSettings& settings() const { return settings_; }
  bool resizable_frameless() const { return !settings_.decorations && settings_.resizable; }

  // Loads the start page and shows the window as its settings say.
  void open();
  // Hands a message to the bridge of the current page.
  void deliver(const std::string& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply_settings(const config::WindowIcon& icon);
  void install_bridge_script(const BridgeBoot& boot, const QString& channel_library);
  void back_home();

  config::WindowSettings settings_;
  std::string url_;
  Callbacks callbacks_;
  std::unique_ptr<BridgeEndpoint> endpoint_;
  std::unique_ptr<QWebChannel> channel_;
  QWebEngineView* view_ = nullptr;  // a child widget: the window's layout owns it
  std::unique_ptr<Page> page_;      // destroyed before the channel and the view
};

}  // namespace nimbo::platform::qt
