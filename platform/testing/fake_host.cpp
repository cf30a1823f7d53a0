/*
 * An in-memory Host for tests. FakeHostAdapter forwards each Host hook to a FakeHost, which
 * records created windows, window calls, maximized flags and deliveries in public fields that
 * tests read. Posted tasks queue under a mutex and run only when drain is called, on the calling
 * thread. run_impl calls on_ready, drains, runs the optional after_ready hook, drains again and
 * returns 0. fake_host_factory builds adapters and exposes the FakeHost through an out pointer and
 * a callback before handing ownership to the caller.
 */
#include "platform/testing/fake_host.h"

#include "platform/host.h"

namespace nimbo::platform::testing {

void FakeHost::drain() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock is held only while a task is taken, not while it runs, so tasks posted in the
      // meantime, by the task or another thread, are queued and run in this same loop.
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// Returns true as soon as count deliveries are recorded; between drains it sleeps until a task is
// posted or the deadline passes, and on time-out reports whether the count was reached.
bool FakeHost::wait_for_deliveries(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (delivered.size() >= count) return true;
    std::unique_lock lock(mutex_);
    // The predicate catches a post made between the drain and taking the lock, and the wait
    // returns false only at the deadline with the queue still empty.
    if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return delivered.size() >= count;
  }
}

void FakeHost::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so a woken waiter can take the lock at once.
  posted_.notify_all();
}

class FakeHostAdapter final : public Host {
 public:
  FakeHost fake;

 protected:
  void post_impl(std::function<void()> task) override { fake.post(std::move(task)); }
  int run_impl(HostEvents& events) override {
    events.on_ready();
    fake.drain();
    if (fake.after_ready) fake.after_ready(events);
    fake.drain();
    return 0;
  }
  void quit_impl() override { fake.quit_called = true; }
  Status create_window_impl(const WindowRequest& request) override {
    if (fake.window_refused) return make_error("no window system");
    fake.created.push_back(request);
    fake.windows_.insert(request.settings.label);
    // Each new window starts out not maximized.
    fake.maximized[request.settings.label] = false;
    return ok_status();
  }
  bool has_window_impl(std::string_view label) const override { return fake.windows_.contains(label); }
  void close_all_windows_impl() override { fake.windows_.clear(); }
  Status minimize_impl(std::string_view label) override {
    fake.calls.push_back("minimize " + std::string(label));
    return ok_status();
  }
  Status toggle_maximize_impl(std::string_view label) override {
    fake.calls.push_back("toggle_maximize " + std::string(label));
    // operator[] creates a false entry for an unknown label, so toggling that label makes it
    // maximized.
    fake.maximized[std::string(label)] = !fake.maximized[std::string(label)];
    return ok_status();
  }
  Result<bool> is_maximized_impl(std::string_view label) const override {
    const auto it = fake.maximized.find(std::string(label));
    // A label that was never created or toggled reads as not maximized.
    return it != fake.maximized.end() && it->second;
  }
  Status close_impl(std::string_view label) override {
    fake.calls.push_back("close " + std::string(label));
    // Closing an unknown label is still recorded and still succeeds.
    if (const auto it = fake.windows_.find(label); it != fake.windows_.end()) fake.windows_.erase(it);
    return ok_status();
  }
  Status start_dragging_impl(std::string_view label) override {
    fake.calls.push_back("start_dragging " + std::string(label));
    // The call is recorded even when dragging_refused makes it fail.
    if (fake.dragging_refused) return make_error("the window system did not start moving the window");
    return ok_status();
  }
  void deliver_impl(std::string_view label, const std::string& text) override {
    fake.delivered.push_back({std::string(label), text});
  }
  std::string engine_version_impl() const override { return "fake engine 1.0"; }
};

HostFactoryFor fake_host_factory(FakeHost** made, std::function<void(FakeHost&)> on_made) {
  return [made, on_made = std::move(on_made)](const HostOptions& options) -> Result<std::unique_ptr<Host>> {
    auto host = std::make_unique<FakeHostAdapter>();
    host->fake.options = options;
    // The pointer stays valid only while the returned Host lives, because the FakeHost is a member
    // of the adapter.
    if (made != nullptr) *made = &host->fake;
    if (on_made) on_made(host->fake);
    return std::unique_ptr<Host>(std::move(host));
  };
}

HostFactoryFor failing_host_factory(std::string error) {
  // Every call fails with the same error text.
  return [error = std::move(error)](const HostOptions&) -> Result<std::unique_ptr<Host>> { return make_error(error); };
}

}  // namespace nimbo::platform::testing
