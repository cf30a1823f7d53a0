// Deployment settings: built in as defaults (cmake/BuildSettings.cmake), each
// overridable at start-up by an environment variable of the same name.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "config/deployment_settings.h"
#include "base/result.h"

namespace nimbo::config {

// The built values (nimbo/build_settings.h), unchecked.
DeploymentSettings built_deployment_settings();

// The built values, each replaced by its environment variable when that is
// set and valid. An invalid value is refused with one line on `err` naming
// the variable, and the built value stays. HTTPS of the feed cannot be
// relaxed: the manifest address must be https.
DeploymentSettings load_deployment_settings(
    const std::function<const char*(const char*)>& getenv, std::ostream& err);

// The validators, one per setting; each answers why a value is refused.
Status check_api_base_url(std::string_view value);         // http(s) origin [+ path prefix], or empty
Status check_update_manifest_url(std::string_view value);  // absolute https address
Status check_updater_pubkey(std::string_view value);       // base64 of a minisign public-key file
Status check_update_ca_file(std::string_view value);       // a readable file holding a PEM certificate
Status check_installer_runner(std::string_view value);     // an absolute path of an executable file

}  // namespace nimbo::config
