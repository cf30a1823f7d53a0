// The one object the page's bridge reaches over the web channel. It carries
// the message call one way and the deliver signal the other, and nothing
// else: the window holds everything the messages need. Qt's own deleteLater
// stays callable over the channel, so a request to delete it is ignored;
// only its owner destroys it.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>

namespace nimbo::platform::qt {

class BridgeEndpoint final : public QObject {
  Q_OBJECT
 public:
  explicit BridgeEndpoint(std::function<void(const QString&)> on_message) : on_message_(std::move(on_message)) {}

  Q_INVOKABLE void post(const QString& text) { on_message_(text); }

 signals:
  void deliver(const QString& text);

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void(const QString&)> on_message_;
};

}  // namespace nimbo::platform::qt
