// The shell's configuration of this program: identity, the window, page
// security, build locations, packaging and the settings of the plug-in
// services. Plain data, filled by build_app_context.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/deployment_settings.h"
#include "base/url.h"
#include "config/window_settings.h"
#include "base/json.h"

namespace nimbo::config {

struct SecuritySettings {
  std::optional<std::string> csp;      // served page: absent, no header is sent
  std::optional<std::string> dev_csp;  // development: absent
  bool freeze_prototype = false;       // no "Object.freeze(Object.prototype)"
  std::vector<std::string> capabilities;  // further access declarations: empty
  // Further page-security settings of the shell, none in use here.
  std::optional<Json> asset_protocol;
  std::optional<Json> response_headers;
  std::optional<std::string> isolation_folder;
  std::vector<std::string> csp_untouched_directives;
  bool csp_rewrite_disabled = false;

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct TrayIconSettings {
  std::string icon_path;
  friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

struct AppSection {
  std::vector<WindowSettings> windows;  // exactly one: "main"
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;  // absent: no tray icon
  bool private_platform_api = false;
  bool global_api_object = false;
  bool shared_web_context = false;

  friend bool operator==(const AppSection&, const AppSection&) = default;
};

// Where the page comes from while developing; the running program serves it
// from the embedded files instead.
struct BuildSection {
  std::optional<Url> dev_url;                     // a loopback dev-server address
  std::optional<std::filesystem::path> frontend_dist;  // "../dist"
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::vector<std::string> features;
  bool remove_unused_commands = false;

  friend bool operator==(const BuildSection&, const BuildSection&) = default;
};

struct LinuxPackaging {
  std::unordered_map<std::string, std::string> deb_files;  // package path -> source
  std::unordered_map<std::string, std::string> rpm_files;
  std::vector<std::string> depends;

  friend bool operator==(const LinuxPackaging&, const LinuxPackaging&) = default;
};

struct WindowsPackaging {
  bool allow_downgrades = true;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;

  friend bool operator==(const WindowsPackaging&, const WindowsPackaging&) = default;
};

struct MacPackaging {
  std::optional<std::string> minimum_system_version = "10.13";
  std::vector<std::string> frameworks;

  friend bool operator==(const MacPackaging&, const MacPackaging&) = default;
};

struct BundleSection {
  bool active = false;
  std::string targets = "all";
  std::vector<std::string> icon;  // "icons/icon.ico", "icons/32x32.png", ...
  std::vector<std::string> resources;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  LinuxPackaging linux;
  WindowsPackaging windows;
  MacPackaging macos;

  friend bool operator==(const BundleSection&, const BundleSection&) = default;
};

struct AppConfiguration {
  std::optional<std::string> schema;  // absent
  std::string product_name;           // "Nimbo"
  std::string main_binary_name;       // "Nimbo"
  std::string version;                // "0.2.12"
  std::string identifier;             // "com.tesvarn.app": names the per-user data folders
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::unordered_map<std::string, Json> plugins;  // exactly one entry: "updater"

  // The "updater" entry of `plugins`; an internal fault when it is missing.
  const Json& updater_settings() const;
  // The same entry read as its settings object.
  UpdaterSettings updater() const;

  friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

}  // namespace nimbo::config
