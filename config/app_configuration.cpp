/*
 * Converts the update service's settings to and from their JSON object, and fetches that object
 * from the configuration's plug-in map. A missing key, a value of the wrong type and an unknown
 * install-mode text all surface as an InternalFault.
 */
#include "config/app_configuration.h"

#include "base/fault.h"

namespace nimbo::config {

Json UpdaterSettings::to_json() const {
  Json object = Json::object();
  // An empty endpoint list is still written as an empty array, so that from_json's at("endpoints")
  // finds the key.
  object["endpoints"] = Json::array();
  for (const auto& endpoint : endpoints) object["endpoints"].push_back(endpoint);
  object["pubkey"] = pubkey;
  Json windows = Json::object();
  windows["installMode"] = install_mode_text(windows_install_mode);
  object["windows"] = std::move(windows);
  return object;
}

UpdaterSettings UpdaterSettings::from_json(const Json& object) {
  // at() throws Json::exception for a missing key and get() throws it for a wrong type. The catch
  // below turns both into an InternalFault and appends the library's message.
  try {
    UpdaterSettings settings;
    settings.endpoints = object.at("endpoints").get<std::vector<std::string>>();
    settings.pubkey = object.at("pubkey").get<std::string>();
    const std::string mode = object.at("windows").at("installMode").get<std::string>();
    const std::optional<InstallMode> known = install_mode_from_text(mode);
    // The install-mode text must match exactly, so "Passive" or "passive " is refused here.
    if (!known) {
      throw InternalFault("internal fault: the updater settings cannot be read: unknown install mode `" + mode + "`",
                          "config/app_configuration.cpp");
    }
    settings.windows_install_mode = *known;
    return settings;
  } catch (const Json::exception& e) {
    throw InternalFault(std::string("internal fault: the updater settings cannot be read: ") + e.what(),
                        "config/app_configuration.cpp");
  }
}

UpdaterSettings AppConfiguration::updater() const { return UpdaterSettings::from_json(updater_settings()); }

// Returns a reference into plugins, so it stays valid only while the configuration itself is alive
// and unchanged.
const Json& AppConfiguration::updater_settings() const {
  auto it = plugins.find("updater");
  if (it == plugins.end()) {
    throw InternalFault("internal fault: the configuration has no updater settings",
                        "config/app_configuration.cpp");
  }
  return it->second;
}

}  // namespace nimbo::config
