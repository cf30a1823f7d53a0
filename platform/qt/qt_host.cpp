#include "platform/qt/qt_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/fault.h"
#include "platform/data_folder.h"
#include "platform/left_cache.h"
#include "platform/private_files.h"
#include "platform/qt/edge_resizer.h"
#include "platform/qt/scheme_handler.h"
#include "platform/qt/termination_signals.h"
#include "platform/qt/window.h"

namespace nimbo::platform::qt {

namespace {

QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class QtHost final : public Host {
 public:
  explicit QtHost(const HostOptions& options) : options_(options) {
    // The engine's start-up report is a diagnostic, not ours to print (QT_LOGGING_RULES still wins).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (options.data_dir.empty()) {
      // Nothing on disk this session: not even the graphics stack's shader
      // caches (Qt's, and the driver's in this process and the engine's).
      QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
      ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    }
    qapp_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName(to_qstring(options.product_name));
    QApplication::setQuitOnLastWindowClosed(true);
    queue_ = std::make_unique<QObject>();  // posted tasks run in its thread (the main thread), in order
    resizer_ = std::make_unique<EdgeResizer>();
    qapp_->installEventFilter(resizer_.get());
  }

  ~QtHost() override {
    // Windows and their pages, then the profile, then the application
    // object, whose end shuts the web engine down (it writes its storage and
    // ends its processes).
    close_all_windows_impl();
    signals_.reset();
    profile_.reset();
    scheme_handler_.reset();
    qapp_->removeEventFilter(resizer_.get());
    resizer_.reset();
    queue_.reset();
    qapp_.reset();
  }

  Status prepare_profile() {
    if (options_.data_dir.empty()) {
      // No data folder: an off-the-record profile, whose storage, cookies
      // and cache live in memory and end with the session.
      profile_ = std::make_unique<QWebEngineProfile>();
      return finish_profile();
    }
    namespace fs = std::filesystem;
    // The web view's profile (web storage, cookies) lives in the data folder,
    // which holds the user's session: only the user may enter these folders,
    // nor any folder made above them.
    const fs::path profile_dir = options_.data_dir / kProfileFolder / "nimbo";
    if (Status made = create_private_folders(profile_dir); !made) return made;
    ::chmod(options_.data_dir.c_str(), 0700);
    ::chmod((options_.data_dir / kProfileFolder).c_str(), 0700);
    ::chmod(profile_dir.c_str(), 0700);

    // A named profile settles its folders when it is made, below the
    // application's data location: the identifier's folder for that moment.
    // The web engine starts with the program's own name (its default
    // profile keeps nothing on disk); then the named profile is made.
    QWebEngineProfile::defaultProfile();
    const QString shown_name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(to_qstring(options_.identifier));
    profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("nimbo"));
    // The HTTP cache lives in memory and ends with the run, as the
    // off-the-record profile's does: no answer a server once sent (a
    // permanent redirect, a long max-age) outlives a restart, and the page's
    // calls pass that cache by as well (web/api/exchange.ts). Not NoCache:
    // choosing it starts a clearing of the cache that, once done, renews the
    // engine's network context while the page runs, and every call of that
    // page fails from then on.
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setCachePath(profile_->cachePath());  // $XDG_CACHE_HOME/<identifier>/…, fixed now
    QCoreApplication::setApplicationName(shown_name);
    remove_left_cache(profile_->cachePath().toStdString(), options_.data_dir);
    const QString wanted = QString::fromStdString(profile_dir.string());
    if (profile_->persistentStoragePath() != wanted) profile_->setPersistentStoragePath(wanted);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return finish_profile();
  }

  // The own scheme and the web channel's page library, for either profile.
  Status finish_profile() {
    scheme_handler_ = std::make_unique<SchemeHandler>([this](std::string_view url) -> std::optional<AssetResponse> {
      if (events_ == nullptr) return std::nullopt;
      return events_->on_asset_request(url);
    });
    profile_->installUrlSchemeHandler(QByteArrayLiteral("nimbo"), scheme_handler_.get());

    QFile channel_library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel_library.open(QIODevice::ReadOnly)) return make_error("the web channel's page library is missing");
    channel_library_ = QString::fromUtf8(channel_library.readAll());
    return ok_status();
  }

 protected:
  void post_impl(std::function<void()> task) override {
    QMetaObject::invokeMethod(
        queue_.get(), [task = std::move(task)] { serve_guarded("running a posted task", [&] { task(); }); },
        Qt::QueuedConnection);
  }

  int run_impl(HostEvents& events) override {
    events_ = &events;
    // A termination signal ends the program as closing the window does.
    Result<std::unique_ptr<TerminationSignals>> watched = TerminationSignals::install([this](int signal) {
      if (events_ != nullptr) serve_guarded("ending on a signal", [&] { events_->on_termination_request(signal); });
    });
    if (watched) {
      signals_ = std::move(watched).value();
    } else {
      std::fprintf(stderr, "nimbo: %s\n", watched.error().c_str());
    }
    QTimer::singleShot(0, queue_.get(), [this] { events_->on_ready(); });
    const int code = qapp_->exec();
    events_ = nullptr;
    return code;
  }

  void quit_impl() override { QTimer::singleShot(0, qapp_.get(), [] { QApplication::exit(0); }); }

  Status create_window_impl(const WindowRequest& request) override {
    const std::string label = request.settings.label;
    if (windows_.contains(label)) return make_error("a window labelled " + label + " already exists");
    Window::Callbacks callbacks{
        [this, label](std::string_view page_url, std::string_view text) {
          if (events_ != nullptr) events_->on_page_message(label, page_url, text);
        },
        [this, label] {
          if (events_ != nullptr) serve_guarded("starting a page", [&] { events_->on_document_created(label); });
        },
        [this, label](int width, int height) {
          if (events_ != nullptr) events_->on_window_resized(label, width, height);
        },
    };
    auto window = std::make_unique<Window>(request, *profile_, channel_library_, std::move(callbacks));
    Window& w = *window;
    windows_.emplace(label, std::move(window));
    w.open();
    return ok_status();
  }

  bool has_window_impl(std::string_view label) const override { return find(label) != nullptr; }

  void close_all_windows_impl() override { windows_.clear(); }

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
    if (Window* w = find(label)) w->deliver(text);
  }

  std::string engine_version_impl() const override {
    return std::string("Qt WebEngine ") + qWebEngineVersion() + ", Chromium " + qWebEngineChromiumVersion();
  }

 private:
  Window* find(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  HostOptions options_;
  int argc_ = 1;
  char program_name_[6] = "nimbo";
  char* argv_[2] = {program_name_, nullptr};
  std::unique_ptr<QApplication> qapp_;
  std::unique_ptr<QObject> queue_;
  std::unique_ptr<EdgeResizer> resizer_;
  std::unique_ptr<SchemeHandler> scheme_handler_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<TerminationSignals> signals_;
  QString channel_library_;
  HostEvents* events_ = nullptr;  // while the loop runs
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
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
