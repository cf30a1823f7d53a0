// The seam between the host-agnostic platform and the web-view host that
// shows the window. The public face is fixed and does nothing but forward;
// each host implements the protected *_impl operations (the Qt WebEngine host
// in platform/qt/). Only the main thread calls anything but post().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_events.h"
#include "base/result.h"
#include "platform/window_request.h"

namespace nimbo::platform {

class Host {
 public:
  virtual ~Host() = default;

  // Any thread: runs `task` on the main thread, after every task posted before it.
  void post(std::function<void()> task) { post_impl(std::move(task)); }
  // Runs the event loop until the last window has closed (or quit()); returns
  // the loop's exit code.
  int run(HostEvents& events) { return run_impl(events); }
  void quit() { quit_impl(); }

  Status create_window(const WindowRequest& request) { return create_window_impl(request); }
  bool has_window(std::string_view label) const { return has_window_impl(label); }
  // Destroys every window and web view; the host is ready to be destroyed after.
  void close_all_windows() { close_all_windows_impl(); }

  Status minimize(std::string_view label) { return minimize_impl(label); }
  Status toggle_maximize(std::string_view label) { return toggle_maximize_impl(label); }
  Result<bool> is_maximized(std::string_view label) const { return is_maximized_impl(label); }
  Status close(std::string_view label) { return close_impl(label); }
  Status start_dragging(std::string_view label) { return start_dragging_impl(label); }
  // Hides or shows the window (the update's install hides it around the installer's launch).
  Status set_visible(std::string_view label, bool visible) { return set_visible_impl(label, visible); }

  // Hands a message to the bridge of the window's current page.
  void deliver(std::string_view label, const std::string& text) { deliver_impl(label, text); }

  // The web engine's own version text, e.g. "Qt WebEngine 6.4.2, Chromium 102.0.5005.177".
  std::string engine_version() const { return engine_version_impl(); }

 protected:
  virtual void post_impl(std::function<void()> task) = 0;
  virtual int run_impl(HostEvents& events) = 0;
  virtual void quit_impl() = 0;
  virtual Status create_window_impl(const WindowRequest& request) = 0;
  virtual bool has_window_impl(std::string_view label) const = 0;
  virtual void close_all_windows_impl() = 0;
  virtual Status minimize_impl(std::string_view label) = 0;
  virtual Status toggle_maximize_impl(std::string_view label) = 0;
  virtual Result<bool> is_maximized_impl(std::string_view label) const = 0;
  virtual Status close_impl(std::string_view label) = 0;
  virtual Status start_dragging_impl(std::string_view label) = 0;
  virtual Status set_visible_impl(std::string_view label, bool visible) = 0;
  virtual void deliver_impl(std::string_view label, const std::string& text) = 0;
  virtual std::string engine_version_impl() const = 0;
};

}  // namespace nimbo::platform
