// Deployment settings: built in as defaults (cmake/BuildSettings.cmake), each
// overridable at start-up by an environment variable of the same name.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "config/deployment_settings.h"
#include "base/minisign_key.h"
#include "base/result.h"

namespace nimbo::config {

// The five settings as texts, in the order of DeploymentSettings.
struct SettingTexts {
  std::string_view api_base_url;
  std::string_view update_manifest_url;
  std::string_view updater_pubkey;
  std::string_view update_ca_file;
  std::string_view installer_runner;
};

// The build's texts (nimbo/build_settings.h).
SettingTexts built_setting_texts();

// The built values, each checked at start by the validator of its
// environment variable (an empty CA file or installer runner is none). A
// built value that fails is a fault of the build: an internal fault at
// kContextFaultLocation naming the setting and why.
DeploymentSettings built_deployment_settings();

// The built values as above, each replaced by its environment variable when
// that is set and valid. An invalid value is refused with one line on `err`
// naming the variable, and the built value stays. HTTPS of the feed cannot be
// relaxed: the manifest address must be https.
DeploymentSettings load_deployment_settings(
    const std::function<const char*(const char*)>& getenv, std::ostream& err);

// The same over other built texts (for tests).
DeploymentSettings load_deployment_settings(
    const SettingTexts& built, const std::function<const char*(const char*)>& getenv, std::ostream& err);

// The readers of the settings that are carried parsed; each answers the
// value or why it is refused.
// The community server's address as the page is handed it: the serialized
// URL, so that what the page fetches is what was checked ("  http://h:1 "
// is "http://h:1/"); empty stays empty.
Result<std::string> read_api_base_url(std::string_view value);
// The release feed's address.
Result<HttpsUrl> read_update_manifest_url(std::string_view value);
// The release key.
Result<MinisignPublicKey> read_updater_pubkey(std::string_view value);

// The validators, one per setting; each answers why a value is refused.
Status check_api_base_url(std::string_view value);         // http(s) origin [+ path prefix], or empty
Status check_update_manifest_url(std::string_view value);  // absolute https address (read_update_manifest_url)
Status check_updater_pubkey(std::string_view value);       // base64 of a minisign public-key file (read_updater_pubkey)
Status check_update_ca_file(std::string_view value);       // a readable file holding a PEM certificate
Status check_installer_runner(std::string_view value);     // an absolute path of an executable file

}  // namespace nimbo::config
