// The access table: which platform commands the page may call, and the
// permission catalogs of the shell's command groups and plug-ins that the
// grants were drawn from. Every map is keyed by text and ordered bytewise.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/access/access_request.h"
#include "config/glob.h"
#include "base/json.h"

namespace nimbo::config::access {

// ---- Catalogs -----------------------------------------------------------------

struct PermissionEntry {
  std::string identifier;  // equal to its key in `permissions`
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<Json>> allowed_scope;  // scope values, {"path": "..."}
  std::optional<std::vector<Json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;  // positive when present

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;  // present, empty in every set here
  // Identifiers in a fixed order: "allow-version" names an entry or set of the
  // same catalog, "core:app:default" the default set of the catalog "core:app".
  std::vector<std::string> permissions;

  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<Json> global_scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// The command permission names: "allow-" / "deny-" and the command with every
// "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The fifteen catalogs, "core" to "updater".
std::map<std::string, PermissionManifest> build_catalogs();

// ---- Grants -------------------------------------------------------------------

// The shell platform's own name; its version command is "<name>_version".
inline constexpr std::string_view kPlatformName = "tether";
inline constexpr std::string_view kPlatformVersionCommand = "tether_version";

// "plugin:<group>|<command>". Keys without this prefix name the application's
// own commands.
inline constexpr std::string_view kCommandPrefix = "plugin:";

// The platform's channel-fetch command (the page pulls what a command streams
// to it over a channel): allowed without a grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// The global-scope key of the application's own commands.
inline constexpr std::string_view kAppAclScopeKey = "__app-acl__";

struct CommandOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;  // local: the application's own pages
  Glob url_pattern;         // remote only: the page address must match

  friend bool operator==(const CommandOrigin&, const CommandOrigin&) = default;
};

struct CommandGrant {
  std::vector<Glob> window_patterns;   // applies when one matches the window label...
  std::vector<Glob> webview_patterns;  // ...or one of these the web-view label
  CommandOrigin origin;
  std::optional<std::uint64_t> scope_key;  // into AccessRules::command_scopes

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeLists {
  std::vector<Json> allowed_scope;
  std::vector<Json> denied_scope;

  friend bool operator==(const ScopeLists&, const ScopeLists&) = default;
};

struct AccessRules {
  std::map<std::string, PermissionManifest> catalogs;
  std::map<std::string, std::vector<CommandGrant>> allowed;  // command key -> records
  std::map<std::string, std::vector<CommandGrant>> denied;   // empty
  std::map<std::uint64_t, ScopeLists> command_scopes;        // empty
  std::map<std::string, ScopeLists> global_scopes;           // "fs": two empty lists
  bool app_commands_need_grant = false;

  friend bool operator==(const AccessRules&, const AccessRules&) = default;
};

// The catalogs, the 116 grants for the window "main", the global scope "fs".
// A window pattern that fails to compile is an internal fault.
AccessRules build_access_rules();

// The command-scope lists of a grant, or nullptr (no grant here has one).
const ScopeLists* command_scope(const AccessRules& rules, const CommandGrant& grant);

// The global scope of a plug-in ("fs"), or of the application's own commands
// (kAppAclScopeKey); nullptr when none is held.
const ScopeLists* global_scope(const AccessRules& rules, std::string_view plugin);

// ---- The check ----------------------------------------------------------------

struct AccessDecision {
  bool allowed = false;
  std::vector<CommandGrant> grants;  // the records that apply, when allowed
  std::string refusal;               // "Command {key} not allowed by ACL", when refused
};

// Decides one page command from the grants, the denials and the application
// flag (the catalogs play no part):
//  1. an application command (no "plugin:" prefix) from an own page runs
//     without a grant unless app_commands_need_grant;
//  2. a denied key is refused;
//  3. the channel-fetch command is allowed without a grant;
//  4. a key without grants is refused;
//  5. of its records, those apply whose origin matches and whose window or
//     web-view pattern matches the labels; none: refused.
// Keys are compared byte for byte.
AccessDecision check_access(const AccessRules& rules, const AccessRequest& request);

// "Command <key> not allowed by ACL", the key cut as base/echo.h cuts
// what the page sent.
std::string refusal_text(std::string_view key);

}  // namespace nimbo::config::access
