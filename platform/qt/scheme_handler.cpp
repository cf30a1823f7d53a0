/*
 * Turns each request of the installed scheme into a reply. The fully encoded URL goes to `serve`
 * only when it belongs to the own page's origin, and the answer's bytes are copied into a buffer
 * the job replies from.
 */
#include "platform/qt/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "platform/origin.h"

namespace nimbo::platform::qt {

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QByteArray address = job->requestUrl().toString(QUrl::FullyEncoded).toUtf8();
  const std::string_view url(address.constData(), static_cast<std::size_t>(address.size()));
  std::optional<AssetResponse> answer = is_own_page(url) ? serve_(url) : std::nullopt;
  if (!answer) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);  // the job owns and ends it
  buffer->setData(reinterpret_cast<const char*>(answer->body.data()), static_cast<qsizetype>(answer->body.size()));
  job->reply(QByteArray::fromStdString(answer->content_type), buffer);
}

}  // namespace nimbo::platform::qt
