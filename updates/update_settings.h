// What the update commands are built with: taken from the application
// context at start-up, already checked there, and fixed for the run.
#pragma once

#include <string>

#include "config/deployment_settings.h"
#include "base/minisign_key.h"
#include "base/semver.h"
#include "base/url.h"

namespace nimbo::updates {

struct UpdateSettings {
  nimbo::HttpsUrl feed;          // NIMBO_UPDATE_MANIFEST_URL: the release feed
  std::string ca_file;            // NIMBO_UPDATE_CA_FILE, empty: none
  std::string installer_runner;   // NIMBO_INSTALLER_RUNNER, empty: none
  nimbo::MinisignPublicKey pubkey;  // the updater settings' release key, as read at start
  config::InstallMode install_mode = config::InstallMode::Passive;  // the updater settings' install mode
  std::string product_name;       // "Nimbo"
  nimbo::SemVer version;         // the running version, 0.2.12
};

}  // namespace nimbo::updates
