/*
 * Assembles the application context at start-up. The deployment settings are read from the
 * environment first, because the fixed configuration takes its updater key from them. The asset
 * table, the identity, the default window icon and the access rules are then added. The fixed
 * version and the dev-server address go through expect_fixed, so a text that fails to parse throws
 * instead of returning an error. The one-argument overload only supplies std::getenv and
 * std::cerr.
 */
#include "config/app_context.h"

#include <cstdlib>
#include <iostream>

namespace nimbo::config {
namespace {

constexpr std::string_view kProductName = "Nimbo";
constexpr std::string_view kVersion = "0.2.12";
constexpr std::string_view kIdentifier = "com.tesvarn.app";
constexpr std::string_view kDevUrl = "http://localhost:5173/";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::string_view kBundleIcons[] = {"icons/icon.ico", "icons/32x32.png",
                                             "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns"};

}  // namespace

AppConfiguration build_app_configuration(const std::string& pubkey) {
  AppConfiguration config;
  config.product_name = std::string(kProductName);
  config.main_binary_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);

  config.app.windows.reserve(1);
  config.app.windows.push_back(main_window_settings());

  config.build.dev_url = expect_fixed(Url::parse(kDevUrl));
  config.build.frontend_dist = std::filesystem::path(kFrontendDist);

  config.bundle.icon.reserve(std::size(kBundleIcons));
  for (std::string_view icon : kBundleIcons) config.bundle.icon.emplace_back(icon);

  UpdaterSettings updater;
  updater.pubkey = pubkey;
  // Only the key is set; the other members keep their defaults, no endpoints and the passive
  // install mode, before the object is serialized into the plug-in map.
  config.plugins.insert_or_assign("updater", updater.to_json());
  return config;
}

AppContext build_app_context(nimbo::AssetTable assets,
                             const std::function<const char*(const char*)>& getenv,
                             std::ostream& err) {
  DeploymentSettings settings = load_deployment_settings(getenv, err);
  // The settings are loaded first because the configuration's updater key comes from them, in
  // base64 form.
  AppConfiguration configuration = build_app_configuration(settings.updater_pubkey.base64());
  // The table moves into its own heap allocation, and the context owns it through the unique_ptr.
  auto owned_assets = std::make_unique<nimbo::AssetTable>(std::move(assets));

  AppIdentity identity{
      std::string(kProductName),
      expect_fixed(SemVer::parse(kVersion)),
      "project_nimbo",
      "Nimbo desktop",
      "project-nimbo",
  };

  access::AccessRules rules = access::build_access_rules();

  // The initializers follow the member order of AppContext: the two nullopt values fill
  // extra_bytes and extra_texts.
  return AppContext{
      std::move(configuration),
      std::move(identity),
      std::nullopt,
      make_default_window_icon(),
      std::move(rules),
      std::move(owned_assets),
      std::nullopt,
      std::move(settings),
  };
}

AppContext build_app_context(nimbo::AssetTable assets) {
  return build_app_context(
      std::move(assets), [](const char* name) -> const char* { return std::getenv(name); },
      std::cerr);
}

}  // namespace nimbo::config
