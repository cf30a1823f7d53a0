// A host without a window system for tests: posted tasks run when the test
// drains them on its own thread (the "main thread"), windows are records, and
// every message for a page is kept. The test holds the FakeHost; the App
// holds the Host made over it (platform/testing/fake_host.cpp), so this
// header does not need the host's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/host_events.h"
#include "platform/window_request.h"

namespace nimbo::platform::testing {

class FakeHost {
 public:
  struct Delivery {
    std::string label;
    std::string text;
  };

  // Runs every task posted so far and those they post.
  void drain();
  // Drains until `count` messages reached pages, or the time-out passes.
  bool wait_for_deliveries(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  HostOptions options;  // what the host was made with
  std::vector<Delivery> delivered;
  std::vector<WindowRequest> created;
  std::map<std::string, bool> maximized;
  std::vector<std::string> calls;  // "minimize main", ...
  bool quit_called = false;
  bool dragging_refused = false;
  bool window_refused = false;  // create_window fails
  // What run() does after on_ready: by default the window is closed at once.
  std::function<void(HostEvents&)> after_ready;

 private:
  friend class FakeHostAdapter;
  void post(std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::set<std::string, std::less<>> windows_;
};

// A host factory whose host is a new FakeHost: `made` receives it (owned by
// the App's host), and `on_made` may script it before the App uses it.
HostFactoryFor fake_host_factory(FakeHost** made = nullptr, std::function<void(FakeHost&)> on_made = {});

// A host factory that fails with `error`, as when no window system answers.
HostFactoryFor failing_host_factory(std::string error);

}  // namespace nimbo::platform::testing
