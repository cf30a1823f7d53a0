// Where the host reports what happens; implemented by the App. Called on the
// main thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/asset_server.h"

namespace nimbo::platform {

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
  // The process was asked to end (SIGTERM, SIGINT, SIGHUP): `signal` names how.
  virtual void on_termination_request(int signal) = 0;
};

}  // namespace nimbo::platform
