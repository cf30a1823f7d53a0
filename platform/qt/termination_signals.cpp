#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/os_error.h"

namespace nimbo::platform::qt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_write_fd{-1};  // the pipe's write end while the handlers are installed

void on_signal_async(int signal) {
  // Only async-signal-safe work here: one byte into a non-blocking pipe.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = g_write_fd.load();
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
    // The pipe is full: a signal is already waiting to be read.
  }
  errno = saved;
}

}  // namespace

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::install(std::function<void(int)> on_signal) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return make_error("cannot watch the termination signals: " + os_error_words(errno));
  }
  g_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_signal_async;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  return std::unique_ptr<TerminationSignals>(new TerminationSignals(fds[0], std::move(on_signal)));
}

TerminationSignals::TerminationSignals(int read_fd, std::function<void(int)> on_signal)
    : read_fd_(read_fd), on_signal_(std::move(on_signal)) {
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

TerminationSignals::~TerminationSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  g_write_fd = -1;
  notifier_.reset();
  // The pipe stays open until the process ends: a handler that started on
  // another thread just before the default came back may still write to it.
}

void TerminationSignals::drain() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) on_signal_(bytes[i]);
  }
}

}  // namespace nimbo::platform::qt
