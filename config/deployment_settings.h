// What a deployment of the program sets, as the services and commands read it
// from the application's managed state:
//   app.state<config::DeploymentSettings>()  the five deployment settings
//   app.state<config::UpdaterSettings>()     the configuration's "updater" object
// Both are registered once at start-up, from the generated context, and
// never change while the program runs.
#pragma once

#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace nimbo::config {

// Built in as defaults (cmake/BuildSettings.cmake), each overridable at
// start-up by an environment variable of the same name (config/settings.h).
struct DeploymentSettings {
  std::string api_base_url;         // NIMBO_API_BASE_URL
  std::string update_manifest_url;  // NIMBO_UPDATE_MANIFEST_URL
  std::string updater_pubkey;       // NIMBO_UPDATER_PUBKEY
  std::string update_ca_file;       // NIMBO_UPDATE_CA_FILE (empty: none)
  std::string installer_runner;     // NIMBO_INSTALLER_RUNNER (empty: none)

  friend bool operator==(const DeploymentSettings&, const DeploymentSettings&) = default;
};

// The update service's settings object ("updater" in the plug-in settings).
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // empty: the update commands set the feed address
  std::string pubkey;                  // base64 of a two-line minisign public-key file
  std::string windows_install_mode = "passive";  // "basicUi", "quiet" or "passive"

  // {"endpoints": [], "pubkey": "...", "windows": {"installMode": "passive"}},
  // keys in bytewise order.
  Json to_json() const;
  // Reads the object back; a value of another shape is an internal fault.
  static UpdaterSettings from_json(const Json& object);

  friend bool operator==(const UpdaterSettings&, const UpdaterSettings&) = default;
};

}  // namespace nimbo::config
