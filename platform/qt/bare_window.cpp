// The benchmarks' reference: a bare Qt WebEngine window that loads the same
// embedded page from the same custom scheme, with nothing of the shell around
// it (no bridge, no services, no router). With --echo it also offers a raw
// web-channel echo object, the transport the bridge runs over.
//
//   nimbo_bare_window --profile DIR [--echo]
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/asset_server.h"
#include "platform/embedded_assets.h"

namespace {

// Offered to the page as "echo" when --echo is given: post hands the text straight back through
// deliver, so the page can time a round trip over the web channel with nothing handling it in
// between.
class Echo : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE void post(const QString& text) { emit deliver(text); }
 signals:
  void deliver(const QString& text);
};

// Answers each request of the nimbo scheme from the embedded asset table. Each URL goes to
// serve_asset as it is, and a URL it does not know fails as not found.
class Scheme : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QByteArray url = job->requestUrl().toString(QUrl::FullyEncoded).toUtf8();
    std::optional<nimbo::platform::AssetResponse> r =
        nimbo::platform::serve_asset(assets_, std::string_view(url.constData(), url.size()));
    if (!r) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    auto* buffer = new QBuffer(job);
    // The bytes are copied into the buffer, so the answer may end when this method returns. The
    // job is the buffer's parent and frees it.
    buffer->setData(reinterpret_cast<const char*>(r->body.data()), static_cast<qsizetype>(r->body.size()));
    job->reply(QByteArray::fromStdString(r->content_type), buffer);
  }

 private:
  nimbo::AssetTable assets_ = nimbo::platform::embedded_assets();
};

class QuietPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  // Drops the page's console messages, so none of them reach the program's output.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QString profile_dir;
  bool echo = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) profile_dir = QString::fromLocal8Bit(argv[++i]);
    if (std::strcmp(argv[i], "--echo") == 0) echo = true;
  }
  if (profile_dir.isEmpty()) {
    std::fprintf(stderr, "usage: nimbo_bare_window --profile DIR [--echo]\n");
    return 2;
  }

  QWebEngineUrlScheme scheme(QByteArrayLiteral("nimbo"));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  // Qt sees only the program's name, never --profile or --echo.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  auto* profile = new QWebEngineProfile(QStringLiteral("bare"), &app);
  profile->setPersistentStoragePath(profile_dir);
  profile->setCachePath(profile_dir + QStringLiteral("/cache"));
  profile->installUrlSchemeHandler(QByteArrayLiteral("nimbo"), new Scheme(profile));

  QWebEngineView view;
  view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  view.setWindowTitle(QStringLiteral("bare"));
  auto* page = new QuietPage(profile, &view);
  view.setPage(page);
  if (echo) {
    // The channel and the echo object are children of the page and end with it.
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("echo"), new Echo(page));
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // The channel library, then a line that sets window.__echo to a promise of the echo object,
    // resolved once the channel has connected.
    script.setSourceCode(QString::fromUtf8(library.readAll()) +
                         QStringLiteral("\nwindow.__echo = new Promise((resolve) => new QWebChannel("
                                        "qt.webChannelTransport, (c) => resolve(c.objects.echo)));\n"));
    page->scripts().insert(script);
  }
  view.resize(1280, 800);
  view.show();
  page->load(QUrl(QStringLiteral("nimbo://localhost/index.html")));
  const int code = app.exec();
  // The page goes first, while the view and the profile it was made with still exist.
  delete page;
  return code;
}

#include "bare_window.moc"
