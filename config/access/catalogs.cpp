// The permission catalogs of the shell's command groups and its plug-ins,
// held as command lists and default-set lists in their own order; the command
// permissions are formed by the naming rule.
#include <algorithm>

#include "config/access/access_rules.h"
#include "config/access/catalog_builder.h"

namespace nimbo::config::access {
namespace detail {

// The catalog structs hold std::string while the tables hold views, so each name is copied into an
// owned string. reserve sizes the vector once, and an empty span gives an empty vector.
std::vector<std::string> texts(Names names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view n : names) out.emplace_back(n);
  return out;
}

// The identifier is always "default" and the description always empty, which catalogs_test checks
// for all fifteen catalogs. Members keep the table order, which is not sorted: the path set starts
// with "allow-resolve-directory".
PermissionSet default_set(Names members) {
  return PermissionSet{"default", "", texts(members)};
}

// Only the identifier and the two command lists are set. Description, scopes, platforms and
// version stay disengaged optionals, which the naming-rule test requires of every entry outside
// "fs".
PermissionEntry command_entry(std::string_view identifier, Names allowed, Names denied) {
  PermissionEntry entry;
  entry.identifier = std::string(identifier);
  entry.allowed_commands = texts(allowed);
  entry.denied_commands = texts(denied);
  return entry;
}

// Each command yields one allow entry and one deny entry, so n commands give 2n keys; for example,
// the 15 app commands give 30. The map orders keys bytewise, so the loop order does not affect the
// final key order.
void add_command_permissions(std::map<std::string, PermissionEntry>& permissions, Names commands,
                             Names skip) {
  // Skip entries are compared by exact bytes against the formed identifier, such as "allow-open",
  // not against the command name.
  auto skipped = [&](const std::string& id) {
    return std::find(skip.begin(), skip.end(), id) != skip.end();
  };
  // true comes first, so every allow identifier is formed before any deny identifier.
  for (bool allow : {true, false}) {
    for (std::string_view command : commands) {
      std::string id = allow ? allow_permission(command) : deny_permission(command);
      if (skipped(id)) continue;
      // The one-element array gives command_entry a span holding just this command; it only has to
      // live until texts has copied it.
      const std::string_view one[] = {command};
      PermissionEntry entry = allow ? command_entry(id, one, {}) : command_entry(id, {}, one);
      // If an entry already sits under this id, insert_or_assign replaces it rather than keeping
      // the first. Two commands that differ only by "_" versus "-" would therefore leave only the
      // later one.
      permissions.insert_or_assign(std::move(id), std::move(entry));
    }
  }
}

}  // namespace detail

namespace {

using std::string_view;

// Holds one table row per catalog. Both spans point at the static arrays below, so a row owns no
// strings.
struct CommandCatalog {
  string_view key;
  detail::Names commands;     // catalog order
  detail::Names default_set;  // members in the set's own order
};

// "core" names the default sets of the nine core groups and has no commands.
constexpr string_view kCoreDefault[] = {
    "core:path:default",   "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",      "core:image:default",
    "core:resources:default", "core:menu:default",   "core:tray:default",
};

// Fifteen commands in bytewise order. kPlatformVersionCommand sits between
// "supports_multiple_windows" and "version", and the naming rule turns it into
// "allow-tether-version".
constexpr string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", kPlatformVersionCommand,
    "version",
};
// Eight members, each naming an allow entry formed from a command above, in the set's own order
// rather than key order.
constexpr string_view kAppDefault[] = {
    "allow-version", "allow-name", "allow-tether-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows",
};

constexpr string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                         "allow-emit-to"};

constexpr string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                         "allow-rgba", "allow-size"};

// There are 22 commands, giving 44 entries. The default set below lists an allow entry for every
// one of them.
constexpr string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
constexpr string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon",
};

// Eight commands give 16 entries. The default set holds all eight allow entries, starting with
// "allow-resolve-directory".
constexpr string_view kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                         "join",     "normalize", "resolve", "resolve_directory"};
constexpr string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute",
};

constexpr string_view kResourcesCommands[] = {"close"};
constexpr string_view kResourcesDefault[] = {"allow-close"};

// Twelve commands give 24 entries, and the default set allows all twelve.
constexpr string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
constexpr string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// Eighteen commands give 36 entries, but the default set below allows only four of them.
constexpr string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size",
};
constexpr string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                           "allow-webview-size", "allow-internal-toggle-devtools"};

// 78 commands give 156 entries. In map order the allow half fills positions 0 to 77, ending at
// "allow-unminimize", and "deny-activity-name" starts the deny half at 78.
constexpr string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize",
};
// Twenty-eight members, most of them reading window state, plus allow-internal-toggle-maximize. No
// member allows close, minimize, start_dragging or toggle_maximize.
constexpr string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};

// The default set allows both commands, so the process default resolves to exit and restart.
constexpr string_view kProcessCommands[] = {"exit", "restart"};
constexpr string_view kProcessDefault[] = {"allow-exit", "allow-restart"};

// Of five commands, the default set allows only open.
constexpr string_view kShellCommands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
constexpr string_view kShellDefault[] = {"allow-open"};

// The default set leaves out execute and allows close, load and select.
constexpr string_view kSqlCommands[] = {"close", "execute", "load", "select"};
constexpr string_view kSqlDefault[] = {"allow-close", "allow-load", "allow-select"};

// The default set allows all four commands, in an order different from the command list.
constexpr string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                            "install"};
constexpr string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                           "allow-download-and-install"};

// In catalog order; "core" and "fs" are built on their own, in their places.
constexpr CommandCatalog kCoreGroups[] = {
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
};
// Plug-in keys carry no "core:" prefix. In the result map they sort after "fs", which is built
// separately.
constexpr CommandCatalog kPlugins[] = {
    {"process", kProcessCommands, kProcessDefault},
    {"shell", kShellCommands, kShellDefault},
    {"sql", kSqlCommands, kSqlDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

// The manifest gets a default set and the command entries. permission_sets and global_scope_schema
// stay empty, so among these catalogs only "fs" can have sets.
PermissionManifest command_catalog(const CommandCatalog& table) {
  PermissionManifest manifest;
  manifest.default_set = detail::default_set(table.default_set);
  detail::add_command_permissions(manifest.permissions, table.commands);
  return manifest;
}

// For example, prefix "allow-" and "emit_to" give "allow-emit-to". The reserve is exact because
// each character is replaced by exactly one character.
std::string command_permission(string_view prefix, string_view command) {
  std::string id(prefix);
  id.reserve(prefix.size() + command.size());
  // Only '_' changes. Letter case and every other byte pass through unchanged, so an upper-case
  // command keeps its capitals in the identifier.
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

}  // namespace

// These two functions are used by add_command_permissions and by the tests to check round trips
// from an entry back to its command.
std::string allow_permission(string_view command) { return command_permission("allow-", command); }
std::string deny_permission(string_view command) { return command_permission("deny-", command); }

// The map orders keys bytewise whatever the insertion order. "core" therefore precedes "core:app"
// because it is a prefix of it, and "fs" falls between "core:window" and "process".
std::map<std::string, PermissionManifest> build_catalogs() {
  std::map<std::string, PermissionManifest> catalogs;
  // "core" carries only a default set naming the nine groups' default sets; its permissions map
  // stays empty, so its entry count is 0.
  PermissionManifest core;
  core.default_set = detail::default_set(kCoreDefault);
  catalogs.insert_or_assign("core", std::move(core));
  for (const CommandCatalog& table : kCoreGroups) {
    catalogs.insert_or_assign(std::string(table.key), command_catalog(table));
  }
  // "fs" comes from build_fs_catalog rather than a CommandCatalog row; the tests expect it to hold
  // 140 entries and 151 sets.
  catalogs.insert_or_assign("fs", detail::build_fs_catalog());
  for (const CommandCatalog& table : kPlugins) {
    catalogs.insert_or_assign(std::string(table.key), command_catalog(table));
  }
  return catalogs;
}

}  // namespace nimbo::config::access
