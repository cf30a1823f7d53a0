// A host without a window system for tests: posted tasks run when the test
// drains them on its own thread (the "main thread"), windows are records, and
// every message for a page is kept.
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
#include "platform/host.h"
#include "platform/messages.h"

namespace nimbo::platform::testing {

class FakeHost final : public Host {
 public:
  struct Delivery {
    std::string label;
    std::string text;
  };

  // Runs every task posted so far and those they post.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // Drains until `count` messages reached pages, or the time-out passes.
  bool wait_for_deliveries(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      drain();
      if (delivered.size() >= count) return true;
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return delivered.size() >= count;
    }
  }

  std::vector<Delivery> delivered;
  std::vector<WindowSpec> created;
  std::vector<BridgeBoot> boots;
  std::map<std::string, bool> maximized;
  std::vector<std::string> calls;  // "minimize main", ...
  bool quit_called = false;
  bool dragging_refused = false;
  bool window_refused = false;  // create_window fails
  // What run() does after on_ready: by default the window is closed at once.
  std::function<void(HostEvents&)> after_ready;

 protected:
  void post_impl(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  int run_impl(HostEvents& events) override {
    events.on_ready();
    drain();
    if (after_ready) after_ready(events);
    drain();
    return 0;
  }
  void quit_impl() override { quit_called = true; }
  Status create_window_impl(const WindowSpec& window_spec, const BridgeBoot& boot) override {
    if (window_refused) return make_error("no window system");
    created.push_back(window_spec);
    boots.push_back(boot);
    windows_.insert(window_spec.label);
    maximized[window_spec.label] = false;
    return ok_status();
  }
  bool has_window_impl(std::string_view label) const override { return windows_.contains(std::string(label)); }
  void close_all_windows_impl() override { windows_.clear(); }
  Status minimize_impl(std::string_view label) override {
    calls.push_back("minimize " + std::string(label));
    return ok_status();
  }
  Status toggle_maximize_impl(std::string_view label) override {
    calls.push_back("toggle_maximize " + std::string(label));
    maximized[std::string(label)] = !maximized[std::string(label)];
    return ok_status();
  }
  Result<bool> is_maximized_impl(std::string_view label) const override {
    const auto it = maximized.find(std::string(label));
    return it != maximized.end() && it->second;
  }
  Status close_impl(std::string_view label) override {
    calls.push_back("close " + std::string(label));
    windows_.erase(std::string(label));
    return ok_status();
  }
  Status set_visible_impl(std::string_view label, bool visible) override {
    calls.push_back((visible ? "show " : "hide ") + std::string(label));
    return ok_status();
  }
  Status start_dragging_impl(std::string_view label) override {
    calls.push_back("start_dragging " + std::string(label));
    if (dragging_refused) return make_error("the window system did not start moving the window");
    return ok_status();
  }
  void deliver_impl(std::string_view label, const std::string& text) override {
    delivered.push_back({std::string(label), text});
  }
  std::string engine_version_impl() const override { return "fake engine 1.0"; }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::set<std::string> windows_;
};

}  // namespace nimbo::platform::testing
