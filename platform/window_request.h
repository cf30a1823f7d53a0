// What the App asks the host for when it makes a window: the window's
// settings and icon, its start address and the bridge's start values.
#pragma once

#include <string>

#include "config/window_icon.h"
#include "config/window_settings.h"

namespace nimbo::platform {

// The bridge script's start values for one window's pages.
struct BridgeBoot {
  std::string run_key;
  std::string window_label;
  std::string origin;  // "nimbo://localhost"
  std::string api_base_url;
};

// What the host needs to make one window and its web view.
struct WindowRequest {
  config::WindowSettings settings;
  config::WindowIcon icon;
  std::string url;  // absolute address of the start page
  BridgeBoot boot;
};

}  // namespace nimbo::platform
