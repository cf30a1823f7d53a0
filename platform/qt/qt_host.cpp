#include "platform/qt/qt_host.h"

#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/app.h"

namespace nimbo::embedded {
std::string_view bridge_script();
}

namespace nimbo::platform::qt {

namespace {

constexpr char kBridgeObjectName[] = "nimbo";
constexpr int kResizeBorder = 6;  // px of the frameless window's edges that resize it

QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The one object the page's bridge talks to over the web channel.
class BridgeObject : public QObject {
  Q_OBJECT
 public:
  BridgeObject(std::string label, QWebEnginePage* page, HostEvents* events, QObject* parent)
      : QObject(parent), label_(std::move(label)), page_(page), events_(events) {}

  Q_INVOKABLE void post(const QString& text) {
    // The origin is the page's own address as the web view knows it.
    const QByteArray url = page_->url().toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray utf8 = text.toUtf8();
    events_->on_page_message(label_, std::string_view(url.constData(), url.size()),
                             std::string_view(utf8.constData(), utf8.size()));
  }

 signals:
  void deliver(const QString& text);

 private:
  std::string label_;
  QWebEnginePage* page_;
  HostEvents* events_;
};

// Serves nimbo://localhost from the embedded files.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  SchemeHandler(HostEvents** events, QObject* parent) : QWebEngineUrlSchemeHandler(parent), events_(events) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("localhost") || url.port() != -1 || !url.userInfo().isEmpty() ||
        *events_ == nullptr) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    std::optional<AssetResponse> answer =
        (*events_)->on_asset_request(std::string_view(address.constData(), address.size()));
    if (!answer) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(reinterpret_cast<const char*>(answer->body.data()), static_cast<qsizetype>(answer->body.size()));
    job->reply(QByteArray::fromStdString(answer->content_type), buffer);
  }

 private:
  HostEvents** events_;
};

bool is_own_url(const QUrl& url) {
  return url.scheme() == QLatin1String("nimbo") && url.host() == QLatin1String("localhost") && url.port() == -1 &&
         url.userInfo().isEmpty();
}

class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              // Voice rooms need the microphone; the own page gets it, nothing else does.
              const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                                 feature == MediaAudioVideoCapture;
              setFeaturePermission(origin, feature,
                                   media && is_own_url(origin) ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
  }

 protected:
  // The window never leaves the own origin.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
    if (is_own_url(url)) return true;
    if (!is_main_frame && (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data"))) return true;
    return false;
  }
  // No new windows.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // The page's console stays in the page (the developer tools show it); the program writes no log.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

class Window : public QWidget {
 public:
  Window(const WindowSpec& window_spec, HostEvents** events) : spec_(window_spec), events_(events) {}

  bool resizable_frameless() const { return !spec_.decorations && spec_.resizable; }
  const WindowSpec& window_spec() const { return spec_; }

  QWebEnginePage* page = nullptr;
  QPointer<BridgeObject> bridge;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (*events_ == nullptr) return;
    const qreal ratio = devicePixelRatioF();
    (*events_)->on_window_resized(spec_.label, qRound(event->size().width() * ratio),
                                  qRound(event->size().height() * ratio));
  }

 private:
  WindowSpec spec_;
  HostEvents** events_;
};

// The frameless window's edges: the pointer near an edge shows the resize
// cursor, and a press there lets the window system resize the window.
class EdgeResizer : public QObject {
 public:
  explicit EdgeResizer(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    auto* window = dynamic_cast<Window*>(widget->window());
    if (window == nullptr || !window->resizable_frameless() || window->isMaximized() || window->isFullScreen()) {
      return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = widget->mapTo(window, mouse->position().toPoint());
    const Qt::Edges edges = edges_at(p, window->size());
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
      if (edges) {
        widget->setCursor(cursor_for(edges));
        over_edge_ = widget;
        return true;
      }
      if (over_edge_ == widget) {
        widget->unsetCursor();
        over_edge_ = nullptr;
      }
      return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
      if (QWindow* handle = window->windowHandle()) handle->startSystemResize(edges);
      return true;
    }
    return false;
  }

 private:
  static Qt::Edges edges_at(QPoint p, QSize size) {
    Qt::Edges e;
    if (p.x() < kResizeBorder) e |= Qt::LeftEdge;
    if (p.x() >= size.width() - kResizeBorder) e |= Qt::RightEdge;
    if (p.y() < kResizeBorder) e |= Qt::TopEdge;
    if (p.y() >= size.height() - kResizeBorder) e |= Qt::BottomEdge;
    return e;
  }
  static Qt::CursorShape cursor_for(Qt::Edges e) {
    const bool h = e & (Qt::LeftEdge | Qt::RightEdge), v = e & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
      const bool main_diagonal = (e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge);
      return main_diagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
  }

  QPointer<QWidget> over_edge_;
};

class QtHost final : public Host {
 public:
  explicit QtHost(const HostOptions& options) : options_(options) {
    // The engine's start-up report is a diagnostic, not ours to print (QT_LOGGING_RULES still wins).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    qapp_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName(to_qstring(options.product_name));
    QApplication::setQuitOnLastWindowClosed(true);
    queue_ = new QObject();  // posted tasks run in its thread (the main thread), in order
    resizer_ = new EdgeResizer(qapp_.get());
    qapp_->installEventFilter(resizer_);
  }

  ~QtHost() override {
    // Pages, then their profile, then the application object, whose end
    // shuts the web engine down (it writes its storage and ends its processes).
    close_all_windows_impl();
    delete profile_;
    profile_ = nullptr;
    delete queue_;
    qapp_.reset();
  }

  Status prepare_profile() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The web view's profile (web storage, cookies) lives in the data folder,
    // which holds the user's session: only the user may enter these folders.
    const fs::path profile_dir = options_.data_dir / "QtWebEngine" / "nimbo";
    for (const fs::path& dir : {options_.data_dir, options_.data_dir / "QtWebEngine", profile_dir}) {
      if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return make_error("cannot create " + dir.string() + ": " + ec.message());
      }
    }
    ::chmod(options_.data_dir.c_str(), 0700);
    ::chmod((options_.data_dir / "QtWebEngine").c_str(), 0700);
    ::chmod(profile_dir.c_str(), 0700);

    // A named profile settles its folders when it is made, below the
    // application's data location: the identifier's folder for that moment.
    // The web engine starts with the program's own name (its default
    // profile keeps nothing on disk); then the named profile is made.
    QWebEngineProfile::defaultProfile();
    const QString shown_name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(to_qstring(options_.identifier));
    profile_ = new QWebEngineProfile(QStringLiteral("nimbo"), qapp_.get());
    profile_->setCachePath(profile_->cachePath());  // $XDG_CACHE_HOME/<identifier>/…, fixed now
    QCoreApplication::setApplicationName(shown_name);
    const QString wanted = QString::fromStdString(profile_dir.string());
    if (profile_->persistentStoragePath() != wanted) profile_->setPersistentStoragePath(wanted);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    scheme_handler_ = new SchemeHandler(&events_, profile_);
    profile_->installUrlSchemeHandler(QByteArrayLiteral("nimbo"), scheme_handler_);

    QFile channel_library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel_library.open(QIODevice::ReadOnly)) return make_error("the web channel's page library is missing");
    channel_library_ = QString::fromUtf8(channel_library.readAll());
    return ok_status();
  }

 protected:
  void post_impl(std::function<void()> task) override {
    QMetaObject::invokeMethod(
        queue_, [task = std::move(task)] { serve_guarded("running a posted task", [&] { task(); }); },
        Qt::QueuedConnection);
  }

  int run_impl(HostEvents& events) override {
    events_ = &events;
    QTimer::singleShot(0, queue_, [this] {
      // A fault while the windows are set up ends the program with exit code 101.
      try {
        events_->on_ready();
      } catch (const InternalFault& f) {
        std::fprintf(stderr, "nimbo: an error occurred while setting up the window at %s: %s\n",
                     f.location().c_str(), f.what());
        std::fflush(stderr);
        std::_Exit(101);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbo: an error occurred while setting up the window: %s\n", e.what());
        std::fflush(stderr);
        std::_Exit(101);
      }
    });
    const int code = qapp_->exec();
    return code;
  }

  void quit_impl() override { QTimer::singleShot(0, qapp_.get(), [] { QApplication::exit(0); }); }

  Status create_window_impl(const WindowSpec& window_spec, const BridgeBoot& boot) override {
    if (windows_.contains(window_spec.label)) return make_error("a window labelled " + window_spec.label + " already exists");
    auto* w = new Window(window_spec, &events_);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = Qt::Window;
    if (!window_spec.decorations) flags |= Qt::FramelessWindowHint;
    if (window_spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (!window_spec.maximizable) flags &= ~Qt::WindowMaximizeButtonHint;
    if (!window_spec.minimizable) flags &= ~Qt::WindowMinimizeButtonHint;
    w->setWindowFlags(flags);
    w->setWindowTitle(to_qstring(window_spec.title));
    if (window_spec.icon.width > 0 && window_spec.icon.height > 0 &&
        window_spec.icon.rgba.size() >= static_cast<std::size_t>(window_spec.icon.width) * window_spec.icon.height * 4) {
      const QImage image(window_spec.icon.rgba.data(), window_spec.icon.width, window_spec.icon.height, window_spec.icon.width * 4,
                         QImage::Format_RGBA8888);
      w->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
    }
    w->resize(qRound(window_spec.width), qRound(window_spec.height));
    if (window_spec.min_width || window_spec.min_height) {
      w->setMinimumSize(qRound(window_spec.min_width.value_or(0)), qRound(window_spec.min_height.value_or(0)));
    }
    if (window_spec.max_width || window_spec.max_height) {
      w->setMaximumSize(qRound(window_spec.max_width.value_or(QWIDGETSIZE_MAX)),
                        qRound(window_spec.max_height.value_or(QWIDGETSIZE_MAX)));
    }
    if (!window_spec.resizable) w->setFixedSize(w->size());
    if (window_spec.x && window_spec.y) w->move(qRound(*window_spec.x), qRound(*window_spec.y));

    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWebEngineView(w);
    layout->addWidget(view);
    auto* page = new Page(profile_, view);
    view->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    auto* channel = new QWebChannel(page);
    auto* bridge = new BridgeObject(window_spec.label, page, events_, page);
    channel->registerObject(QString::fromLatin1(kBridgeObjectName), bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    Json boot_json = boot.to_json();
    boot_json["objectName"] = kBridgeObjectName;
    QWebEngineScript script;
    script.setName(QStringLiteral("nimbo-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral("(") + to_qstring(nimbo::embedded::bridge_script()) + QStringLiteral(")(") +
                         to_qstring(to_page_json_text(boot_json)) +
                         QStringLiteral(", (function () {\n") + channel_library_ +
                         QStringLiteral("\nreturn QWebChannel;\n})());\n"));
    page->scripts().insert(script);

    QObject::connect(page, &QWebEnginePage::loadStarted, w, [this, label = window_spec.label] {
      if (events_ != nullptr) serve_guarded("starting a page", [&] { events_->on_document_created(label); });
    });

    w->page = page;
    w->bridge = bridge;
    windows_.emplace(window_spec.label, w);

    page->load(QUrl(to_qstring(window_spec.url)));
    if (window_spec.visible) {
      if (window_spec.fullscreen) {
        w->showFullScreen();
      } else if (window_spec.maximized) {
        w->showMaximized();
      } else {
        w->show();
      }
      if (window_spec.center) center(w);
      if (window_spec.focus) w->activateWindow();
    }
    return ok_status();
  }

  bool has_window_impl(std::string_view label) const override { return find(label) != nullptr; }

  void close_all_windows_impl() override {
    for (auto& [label, w] : windows_) {
      w->hide();
      // The page goes before its profile; the widget takes its view with it.
      delete w->page;
      w->page = nullptr;
      delete w;
    }
    windows_.clear();
  }

  Status minimize_impl(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    w->showMinimized();
    return ok_status();
  }

  Status toggle_maximize_impl(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    if (w->isMaximized()) {
      w->showNormal();
    } else {
      w->showMaximized();
    }
    return ok_status();
  }

  Result<bool> is_maximized_impl(std::string_view label) const override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    return w->isMaximized();
  }

  Status close_impl(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    // After the answer has gone out: closing the last window ends the loop.
    QTimer::singleShot(0, w, [w] { w->close(); });
    return ok_status();
  }

  Status set_visible_impl(std::string_view label, bool visible) override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    w->setVisible(visible);
    return ok_status();
  }

  Status start_dragging_impl(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return make_error("window not found");
    QWindow* handle = w->windowHandle();
    if (handle == nullptr || !handle->startSystemMove()) {
      return make_error("the window system did not start moving the window");
    }
    return ok_status();
  }

  void deliver_impl(std::string_view label, const std::string& text) override {
    Window* w = find(label);
    if (w == nullptr || w->bridge == nullptr) return;
    emit w->bridge->deliver(QString::fromStdString(text));
  }

  std::string engine_version_impl() const override {
    return std::string("Qt WebEngine ") + qWebEngineVersion() + ", Chromium " + qWebEngineChromiumVersion();
  }

 private:
  static std::string to_page_json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

  static void center(QWidget* w) {
    if (QScreen* screen = w->screen()) {
      const QRect area = screen->availableGeometry();
      w->move(area.center() - w->rect().center());
    }
  }

  Window* find(std::string_view label) const {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  HostOptions options_;
  int argc_ = 1;
  char program_name_[6] = "nimbo";
  char* argv_[2] = {program_name_, nullptr};
  std::unique_ptr<QApplication> qapp_;
  QObject* queue_ = nullptr;
  EdgeResizer* resizer_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  SchemeHandler* scheme_handler_ = nullptr;
  QString channel_library_;
  HostEvents* events_ = nullptr;
  std::map<std::string, Window*> windows_;
};

}  // namespace

Result<std::unique_ptr<Host>> make_qt_host(const HostOptions& options) {
  static bool scheme_registered = false;
  if (!scheme_registered) {
    QWebEngineUrlScheme scheme(QByteArrayLiteral("nimbo"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context whose module scripts and fetches work as on https.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    scheme_registered = true;
  }
  auto host = std::make_unique<QtHost>(options);
  Status prepared = host->prepare_profile();
  if (!prepared) return make_error(prepared.error());
  return std::unique_ptr<Host>(std::move(host));
}

}  // namespace nimbo::platform::qt

#include "qt_host.moc"
