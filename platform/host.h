// The seam between the host-agnostic platform and the web-view host that
// shows the window. The public face is fixed and does nothing but forward;
// each host implements the protected *_impl operations (the Qt WebEngine host
// in platform/qt/). Only the main thread calls anything but post().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/asset_server.h"
#include "platform/json.h"
#include "platform/result.h"

namespace nimbo::platform {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// What the host needs to make one window and its web view.
struct WindowSpec {
  std::string label = "main";
  std::string title;
  std::string url;  // absolute address of the start page
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  std::optional<bool> devtools;
  WindowIcon icon;
};

// The bridge script's start values for one window's pages.
struct BridgeBoot {
  std::string run_key;
  std::string window_label;
  std::string origin;  // "nimbo://localhost"
  std::string api_base_url;
  Json to_json() const;
};

// Where the host reports what happens; implemented by the App. Called on the
// main thread.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  // The event loop runs: time to create the windows.
  virtual void on_ready() = 0;
  // A message of a page's bridge: the window it came from, the address of the
  // page that holds it (the host reads it from the web view, never from the
  // message) and the message text.
  virtual void on_page_message(std::string_view window_label, std::string_view page_url, std::string_view text) = 0;
  // A new document starts in the window's web view (load, reload, navigation).
  virtual void on_document_created(std::string_view window_label) = 0;
  virtual void on_window_resized(std::string_view window_label, int physical_width, int physical_height) = 0;
  // The custom scheme asks for an address of the own origin.
  virtual std::optional<AssetResponse> on_asset_request(std::string_view url) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Any thread: runs `task` on the main thread, after every task posted before it.
  void post(std::function<void()> task) { post_impl(std::move(task)); }
  // Runs the event loop until the last window has closed (or quit()); returns
  // the loop's exit code.
  int run(HostEvents& events) { return run_impl(events); }
  void quit() { quit_impl(); }

  Status create_window(const WindowSpec& window_spec, const BridgeBoot& boot) { return create_window_impl(window_spec, boot); }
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
  virtual Status create_window_impl(const WindowSpec& window_spec, const BridgeBoot& boot) = 0;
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

using HostFactory = std::function<Result<std::unique_ptr<Host>>()>;

}  // namespace nimbo::platform
