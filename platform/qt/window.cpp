/*
 * Builds one top-level widget around a web view whose Page loads the start address, and wires the
 * page's bridge. The bridge is a BridgeEndpoint registered on a QWebChannel as "nimbo", plus a
 * script run at each top-frame document's creation that starts the embedded bridge script. Page
 * messages leave through the message callback together with the page's address, and deliver emits
 * the endpoint's signal back into the page. Each load start reports a new document and each resize
 * reports the size in device pixels.
 */
#include "platform/qt/window.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/messages.h"
#include "platform/qt/bridge_endpoint.h"
#include "platform/qt/page.h"

namespace nimbo::embedded {
std::string_view bridge_script();
}

namespace nimbo::platform::qt {

namespace {

constexpr char kBridgeObjectName[] = "nimbo";

QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

Window::Window(const WindowRequest& request, QWebEngineProfile& profile, const QString& channel_library,
               Callbacks callbacks)
    : settings_(request.settings), url_(request.url), callbacks_(std::move(callbacks)) {
  // Closing only hides the window; the host's map owns it, and destroying it is left to that
  // owner.
  setAttribute(Qt::WA_DeleteOnClose, false);
  apply_settings(request.icon);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  layout->addWidget(view_);
  page_ = std::make_unique<Page>(&profile, [this] { back_home(); });
  view_->setPage(page_.get());
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

  // The endpoint reports each message with the address of the page that
  // holds it, as the web view knows it.
  endpoint_ = std::make_unique<BridgeEndpoint>([this](const QString& text) {
    const QByteArray url = page_->url().toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray utf8 = text.toUtf8();
    callbacks_.message(std::string_view(url.constData(), static_cast<std::size_t>(url.size())),
                       std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  });
  channel_ = std::make_unique<QWebChannel>();
  channel_->registerObject(QString::fromLatin1(kBridgeObjectName), endpoint_.get());
  page_->setWebChannel(channel_.get(), QWebEngineScript::MainWorld);
  install_bridge_script(request.boot, channel_library);

  // Fires on every load, reloads by back_home included, so each fresh document is reported.
  QObject::connect(page_.get(), &QWebEnginePage::loadStarted, this, [this] { callbacks_.document_created(); });
}

Window::~Window() {
  hide();
  page_.reset();  // before its channel, its view and its profile
}

void Window::apply_settings(const config::WindowIcon& icon) {
  const config::WindowSettings& s = settings_;
  Qt::WindowFlags flags = Qt::Window;
  if (!s.decorations) flags |= Qt::FramelessWindowHint;
  if (s.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!s.maximizable) flags &= ~Qt::WindowMaximizeButtonHint;
  if (!s.minimizable) flags &= ~Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);
  setWindowTitle(to_qstring(s.title));
  // The pixels must cover width × height × 4 bytes: a 16×16 icon needs at least 1024.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() >= std::size_t{icon.width} * icon.height * 4) {
    const QImage image(icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
                       static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
    // The image only points into icon.rgba; copy gives it pixels of its own.
    setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
  }
  resize(qRound(s.width), qRound(s.height));
  // A bound given on one side only leaves the other side at 0, or at QWIDGETSIZE_MAX for the
  // maximum.
  if (s.min_width || s.min_height) setMinimumSize(qRound(s.min_width.value_or(0)), qRound(s.min_height.value_or(0)));
  if (s.max_width || s.max_height) {
    setMaximumSize(qRound(s.max_width.value_or(QWIDGETSIZE_MAX)), qRound(s.max_height.value_or(QWIDGETSIZE_MAX)));
  }
  if (!s.resizable) setFixedSize(size());
  if (s.x && s.y) move(qRound(*s.x), qRound(*s.y));
}

void Window::install_bridge_script(const BridgeBoot& boot, const QString& channel_library) {
  QWebEngineScript script;
  script.setName(QStringLiteral("nimbo-bridge"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  // The source has the form (bridge)(boot JSON, (function () { channel library; return
  // QWebChannel; })()). The library runs inside a function, and its QWebChannel is handed to the
  // bridge as the second argument.
  script.setSourceCode(QStringLiteral("(") + to_qstring(nimbo::embedded::bridge_script()) + QStringLiteral(")(") +
                       to_qstring(bridge_boot_json(boot, kBridgeObjectName)) + QStringLiteral(", (function () {\n") +
                       channel_library + QStringLiteral("\nreturn QWebChannel;\n})());\n"));
  page_->scripts().insert(script);
}

void Window::open() {
  // Shown first, then loaded: a page that starts loading in a window not yet
  // shown gets its document only after the showing, and its first paint came
  // about half a second later than in this order.
  if (settings_.visible) {
    if (settings_.fullscreen) {
      showFullScreen();
    } else if (settings_.maximized) {
      showMaximized();
    } else {
      show();
    }
    if (settings_.center) {
      // Centred after showing, on the available area of the screen the window is on.
      if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    if (settings_.focus) activateWindow();
  }
  page_->load(QUrl(to_qstring(url_)));
}

void Window::back_home() {
  // Only a start page of the own origin can bring the bridge back.
  if (is_own_url(QUrl(to_qstring(url_)))) page_->load(QUrl(to_qstring(url_)));
}

void Window::deliver(const std::string& text) { emit endpoint_->deliver(QString::fromStdString(text)); }

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const qreal ratio = devicePixelRatioF();
  // In device pixels: 1280×800 at a ratio of 1.5 reports 1920×1200.
  callbacks_.resized(qRound(event->size().width() * ratio), qRound(event->size().height() * ratio));
}

}  // namespace nimbo::platform::qt
