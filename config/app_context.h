// The application context: everything the shell needs to know about this
// program before it builds the application, built once at start-up from
// fixed data.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/access/access_rules.h"
#include "config/app_configuration.h"
#include "config/fixed_text.h"
#include "base/semver.h"
#include "config/settings.h"
#include "config/window_icon.h"
#include "config/window_settings.h"
#include "base/asset_table.h"

namespace nimbo::config {

struct AppIdentity {
  std::string name;  // "Nimbo", its own copy
  SemVer version;    // 0.2.12: the running version
  // Fixed texts of the program's package, referenced, not copied.
  std::string_view code_name;     // "project_nimbo"
  std::string_view description;   // "Nimbo desktop"
  std::string_view package_name;  // "project-nimbo"
};

struct AppContext {
  AppConfiguration configuration;
  AppIdentity identity;
  std::optional<std::vector<std::uint8_t>> extra_bytes;  // absent
  WindowIcon default_window_icon;
  access::AccessRules access_rules;
  std::unique_ptr<nimbo::AssetTable> assets;  // the table given, in a heap allocation of its own
  std::optional<std::vector<std::string_view>> extra_texts;  // absent
  DeploymentSettings settings;  // the effective deployment settings
};

// Builds the context on the calling (context) thread. The deployment settings
// come from the environment (std::getenv, refusals on std::cerr); everything
// else is fixed. A fixed text that fails to parse throws nimbo::InternalFault
// at kContextFaultLocation.
AppContext build_app_context(nimbo::AssetTable assets);

// The same, with the environment and the error stream given (for tests).
AppContext build_app_context(nimbo::AssetTable assets,
                             const std::function<const char*(const char*)>& getenv,
                             std::ostream& err);

// The configuration alone, with `pubkey` as the updater's key.
AppConfiguration build_app_configuration(const std::string& pubkey);

}  // namespace nimbo::config
