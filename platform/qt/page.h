// The window's web page: it never leaves the own origin. A top-frame
// navigation to any other address (a link, a script, a meta refresh,
// about:blank, an address too long to load) is refused; should the top frame
// still end on another address, `back_home` runs, and the window loads its
// start page again. Sub-frames may also show about: and data: pages. The own
// page alone gets the microphone and camera.
#pragma once

#include <QWebEnginePage>

#include <functional>

namespace nimbo::platform::qt {

// True when `url` is an address of the own origin.
bool is_own_url(const QUrl& url);

class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, std::function<void()> back_home);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // No new windows.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // The page's console stays in the page (the developer tools show it); the program writes no log.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  std::function<void()> back_home_;
};

}  // namespace nimbo::platform::qt
