#include "config/app_configuration.h"

#include "platform/fault.h"

namespace nimbo::config {

Json UpdaterSettings::to_json() const {
  Json object = Json::object();
  object["endpoints"] = Json::array();
  for (const auto& endpoint : endpoints) object["endpoints"].push_back(endpoint);
  object["pubkey"] = pubkey;
  Json windows = Json::object();
  windows["installMode"] = windows_install_mode;
  object["windows"] = std::move(windows);
  return object;
}

const Json& AppConfiguration::updater_settings() const {
  auto it = plugins.find("updater");
  if (it == plugins.end()) {
    throw InternalFault("internal fault: the configuration has no updater settings",
                        "config/app_configuration.cpp");
  }
  return it->second;
}

}  // namespace nimbo::config
