// SIGTERM, SIGINT and SIGHUP as events of the main thread: the handler only
// writes the signal's number into a pipe, whose read end the event loop
// watches; `on_signal` then runs on the main thread. The default handling
// comes back when the object is destroyed. Installed once per process.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "base/result.h"

namespace nimbo::platform::qt {

class TerminationSignals final : public QObject {
 public:
  static Result<std::unique_ptr<TerminationSignals>> install(std::function<void(int)> on_signal);
  ~TerminationSignals() override;

 private:
  TerminationSignals(int read_fd, std::function<void(int)> on_signal);
  void drain();

  int read_fd_;
  std::function<void(int)> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nimbo::platform::qt
