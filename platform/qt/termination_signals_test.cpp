/*
 * Installs the handlers under a bare event loop and raises each of the three signals once. It
 * expects the callback to see them in that order, then destroys the object and checks that each
 * signal is back to default handling.
 */
#include "platform/qt/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <vector>

namespace nimbo::platform::qt {
namespace {

TEST(TerminationSignals, EachSignalReachesTheEventLoopThenTheDefaultComesBack) {
  int argc = 1;
  char name[] = "signals-test";
  char* argv[] = {name, nullptr};
  QCoreApplication loop(argc, argv);
  std::vector<int> seen;
  Result<std::unique_ptr<TerminationSignals>> watched = TerminationSignals::install([&](int signal) {
    seen.push_back(signal);
    if (seen.size() == 3) QCoreApplication::quit();
  });
  ASSERT_TRUE(watched.ok()) << watched.error();
  QTimer::singleShot(0, [] {
    std::raise(SIGTERM);
    std::raise(SIGINT);
    std::raise(SIGHUP);
  });
  // A guard: if a signal never arrives, the loop still ends after five seconds and the comparison
  // fails.
  QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

  watched.value().reset();
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << s;
  }
}

}  // namespace
}  // namespace nimbo::platform::qt
