// The command grants of this application: every command that the page may
// call, for the window "main" and the application's own pages, with no scope.
#include "config/access/access_rules.h"
#include "config/fixed_text.h"

namespace nimbo::config::access {
namespace {

using std::string_view;

// Each command in a group becomes one key, formed as kCommandPrefix, then the group, then "|",
// then the command.
struct GrantGroup {
  string_view group;
  std::span<const string_view> commands;  // in key order
};

// kPlatformVersionCommand sits between supports_multiple_windows and version, which is where the
// tests expect its key to sort.
constexpr string_view kApp[] = {"bundle_type", "identifier", "name", "register_listener",
                                "remove_listener", "supports_multiple_windows",
                                kPlatformVersionCommand, "version"};
constexpr string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// Holds the commands that fs "default" resolves to, including the two scope identifiers that its
// rows list as allowed commands.
constexpr string_view kFs[] = {"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                               "read_text_file_lines", "read_text_file_lines_next",
                               "scope-app-index", "scope-app-recursive"};
constexpr string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr string_view kMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr string_view kPath[] = {"basename", "dirname",   "extname", "is_absolute",
                                 "join",     "normalize", "resolve", "resolve_directory"};
constexpr string_view kProcess[] = {"restart"};
constexpr string_view kResources[] = {"close"};
constexpr string_view kShell[] = {"execute", "spawn"};
constexpr string_view kSql[] = {"close", "execute", "load", "select"};
constexpr string_view kTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr string_view kUpdater[] = {"check", "download", "download_and_install", "install"};
constexpr string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools",
                                    "webview_position", "webview_size"};
constexpr string_view kWindow[] = {
    "activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
    "theme", "title", "toggle_maximize"};

// 14 groups with 116 commands in all, one key each.
constexpr GrantGroup kGrants[] = {
    {"app", kApp},         {"event", kEvent},     {"fs", kFs},         {"image", kImage},
    {"menu", kMenu},       {"path", kPath},       {"process", kProcess}, {"resources", kResources},
    {"shell", kShell},     {"sql", kSql},         {"tray", kTray},     {"updater", kUpdater},
    {"webview", kWebview}, {"window", kWindow},
};

// Keys that hold the (equal) record more than once, as the permissions that
// granted them overlap.
struct Repeat {
  // Number of identical records stored under the key; a key that is not listed gets one.
  string_view key;
  std::size_t records;
};
constexpr Repeat kRepeats[] = {
    {"plugin:sql|close", 4},   {"plugin:sql|execute", 2},         {"plugin:sql|load", 4},
    {"plugin:sql|select", 4},  {"plugin:window|is_maximized", 2},
};

constexpr string_view kMainWindow = "main";

// Linear scan over the five repeats. For example, "plugin:sql|load" gives 4 and any other key
// gives 1.
std::size_t records_for(string_view key) {
  for (const Repeat& r : kRepeats)
    if (r.key == key) return r.records;
  return 1;
}

// Each record allows only the window pattern "main", has no webview patterns, uses a Local origin
// and has no scope_key, so command_scope returns nullptr for it.
CommandGrant main_window_grant() {
  CommandGrant grant;
  grant.window_patterns.push_back(expect_fixed(Glob::compile(kMainWindow)));
  grant.origin.kind = CommandOrigin::Kind::Local;
  return grant;
}

}  // namespace

// Every key gets records_for(key) copies of the same main-window grant. insert_or_assign would
// replace the records if the same key were built twice. The only global scope is an empty one for
// "fs", and app_commands_need_grant is false.
AccessRules build_access_rules() {
  AccessRules rules;
  rules.catalogs = build_catalogs();
  for (const GrantGroup& g : kGrants) {
    for (string_view command : g.commands) {
      std::string key;
      // The reserve equals the exact key length, for example 7 + 3 + 1 + 4 = 15 for
      // "plugin:sql|load".
      key.reserve(kCommandPrefix.size() + g.group.size() + 1 + command.size());
      key.append(kCommandPrefix).append(g.group).append("|").append(command);
      std::size_t n = records_for(key);
      std::vector<CommandGrant> records;
      records.reserve(n);
      for (std::size_t i = 0; i < n; ++i) records.push_back(main_window_grant());
      rules.allowed.insert_or_assign(std::move(key), std::move(records));
    }
  }
  // Gives "fs" an empty entry, so global_scope returns non-null lists for "fs" and nullptr for
  // every other plugin.
  rules.global_scopes.insert_or_assign("fs", ScopeLists{});
  rules.app_commands_need_grant = false;
  return rules;
}

// Returns nullptr when the grant has no scope key or the key is not in command_scopes. Otherwise
// it points into rules, valid while rules lives and that map is unchanged.
const ScopeLists* command_scope(const AccessRules& rules, const CommandGrant& grant) {
  if (!grant.scope_key) return nullptr;
  auto it = rules.command_scopes.find(*grant.scope_key);
  return it == rules.command_scopes.end() ? nullptr : &it->second;
}

// Exact, case-sensitive lookup that returns nullptr when the plugin has no entry.
const ScopeLists* global_scope(const AccessRules& rules, string_view plugin) {
  auto it = rules.global_scopes.find(std::string(plugin));
  return it == rules.global_scopes.end() ? nullptr : &it->second;
}

}  // namespace nimbo::config::access
