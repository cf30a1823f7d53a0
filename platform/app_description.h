// What the application is built from: the generated context's own types for
// the window and its icon, the access check, and the few values the platform
// reads itself. config/ fills it; shell/start_app.cpp hands it to the builder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/access/access_request.h"
#include "config/window_icon.h"
#include "config/window_settings.h"
#include "base/asset_table.h"
#include "base/result.h"

namespace nimbo::platform {

using AccessRequest = config::access::AccessRequest;
// Allowed, or the refusal text ("Command {} not allowed by ACL").
using AccessCheck = std::function<Status(const AccessRequest&)>;

struct AppDescription {
  std::string identifier;        // "com.tesvarn.app": names the data folder
  std::string product_name;      // "Nimbo"
  std::string version;           // "0.2.12"
  std::string platform_version;  // answered by "plugin:app|tether_version"
  std::string api_base_url;      // handed to the page's bridge
  std::vector<config::WindowSettings> windows;  // the windows made at start
  config::WindowIcon window_icon;               // every window's icon
  AssetTable assets;
  AccessCheck access;
  std::filesystem::path data_dir;  // empty: $XDG_DATA_HOME/<identifier>, if there is one
};

// What the host is made with.
struct HostOptions {
  std::string identifier;
  std::string product_name;
  // The web view's profile lives below it; empty: the profile keeps
  // everything in memory and writes nothing to disk.
  std::filesystem::path data_dir;
};

}  // namespace nimbo::platform
