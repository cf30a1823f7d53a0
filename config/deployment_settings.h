// What a deployment of the program sets, as the application context carries
// it: the five deployment settings, each checked once where it enters
// (config/settings.h), and the update service's settings object. Start-up
// hands them to the subsystems that need them; they never change while the
// program runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/minisign_key.h"
#include "base/url.h"

namespace nimbo::config {

// Built in as defaults (cmake/BuildSettings.cmake), each overridable at
// start-up by an environment variable of the same name (config/settings.h).
struct DeploymentSettings {
  // NIMBO_API_BASE_URL, serialized as it was parsed, handed to the page;
  // empty: the page's own origin.
  std::string api_base_url;
  HttpsUrl update_manifest_url;      // NIMBO_UPDATE_MANIFEST_URL
  MinisignPublicKey updater_pubkey;  // NIMBO_UPDATER_PUBKEY
  std::string update_ca_file;        // NIMBO_UPDATE_CA_FILE (empty: none)
  std::string installer_runner;      // NIMBO_INSTALLER_RUNNER (empty: none)

  friend bool operator==(const DeploymentSettings&, const DeploymentSettings&) = default;
};

// How the Windows installer runs: with a basic interface, quietly, or
// passively (a progress bar only).
enum class InstallMode { BasicUi, Quiet, Passive };

// "basicUi", "quiet", "passive".
constexpr std::string_view install_mode_text(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "basicUi";
    case InstallMode::Quiet:
      return "quiet";
    case InstallMode::Passive:
      break;
  }
  return "passive";
}

// The mode of one of the three texts, exactly as written; nothing for any other.
constexpr std::optional<InstallMode> install_mode_from_text(std::string_view text) {
  for (InstallMode mode : {InstallMode::BasicUi, InstallMode::Quiet, InstallMode::Passive}) {
    if (install_mode_text(mode) == text) return mode;
  }
  return std::nullopt;
}

// The update service's settings object ("updater" in the plug-in settings).
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // empty: the update commands set the feed address
  std::string pubkey;                  // base64 of a two-line minisign public-key file
  InstallMode windows_install_mode = InstallMode::Passive;

  // {"endpoints": [], "pubkey": "...", "windows": {"installMode": "passive"}},
  // keys in bytewise order.
  Json to_json() const;
  // Reads the object back; a value of another shape is an internal fault.
  static UpdaterSettings from_json(const Json& object);

  friend bool operator==(const UpdaterSettings&, const UpdaterSettings&) = default;
};

}  // namespace nimbo::config
