#include "platform/qt/page.h"

#include <QTimer>

#include "platform/origin.h"

namespace nimbo::platform::qt {

bool is_own_url(const QUrl& url) {
  const QByteArray text = url.toString(QUrl::FullyEncoded).toUtf8();
  return is_own_page(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

Page::Page(QWebEngineProfile* profile, std::function<void()> back_home)
    : QWebEnginePage(profile, nullptr), back_home_(std::move(back_home)) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            // Voice rooms need the microphone; the own page gets it, nothing else does.
            const bool media =
                feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
            setFeaturePermission(origin, feature,
                                 media && is_own_url(origin) ? PermissionGrantedByUser : PermissionDeniedByUser);
          });
  // Some top-frame changes never ask acceptNavigationRequest (an address the
  // engine will not load becomes about:blank#blocked); whatever the top frame
  // ends on, a page without the bridge is replaced by the start page.
  const auto check = [this] {
    if (is_own_url(url()) || url().isEmpty()) return;
    QTimer::singleShot(0, this, [this] {
      if (!is_own_url(url())) back_home_();
    });
  };
  connect(this, &QWebEnginePage::urlChanged, this, check);
  connect(this, &QWebEnginePage::loadFinished, this, check);
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_own_url(url)) return true;
  if (is_main_frame) return false;
  return url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
}

}  // namespace nimbo::platform::qt
