/*
 * Checks the fifteen catalogs that build_catalogs returns: their keys and bytewise order, each
 * catalog's entry count, default-set contents and first and last keys, and the naming rule that
 * ties each allow- or deny- entry to exactly one command. The catalogs are built once and shared
 * read-only by every test through catalogs(). Default-set members are followed with
 * testing::resolve, whose result the tests read as an optional holding allowed and denied command
 * lists. "fs" appears in the count table and the resolve test but is left out of the naming-rule
 * loop.
 */
#include <gtest/gtest.h>

#include "config/access/access_rules.h"
#include "config/access/resolve_for_test.h"

namespace nimbo::config::access {
namespace {

// A function-local static builds the catalogs once, on first use, and every test reads the same
// map.
const std::map<std::string, PermissionManifest>& catalogs() {
  static const auto c = build_catalogs();
  return c;
}

// Keys come out in the map's bytewise order, which KeyOrderIsBytewise relies on for its positions.
std::vector<std::string> permission_keys(const PermissionManifest& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m.permissions) out.push_back(k);
  return out;
}

// The expected order is bytewise: "core" precedes "core:app" because it is a prefix of it, and
// "fs" sorts after every "core:" key.
TEST(CatalogsTest, FifteenCatalogsInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : catalogs()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                      "core:resources", "core:tray", "core:webview", "core:window", "fs",
                      "process", "shell", "sql", "updater"}));
}

TEST(CatalogsTest, CountsDefaultSetsAndFirstAndLastKeys) {
  struct Case {
    std::string key;
    std::size_t entries;
    std::vector<std::string> default_head;  // first members, in order
    std::string default_last;
    std::size_t default_size;
    std::string first_key, last_key;
  };
  // "core" has 0 entries, so its first and last keys are empty and go unchecked. Single-member
  // sets such as shell's give an empty head, because default_last covers the one member.
  const Case cases[] = {
      {"core", 0, {"core:path:default", "core:event:default", "core:window:default"},
       "core:tray:default", 9, "", ""},
      {"core:app", 30,
       {"allow-version", "allow-name", "allow-tether-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener"},
       "allow-supports-multiple-windows", 8, "allow-app-hide", "deny-version"},
      {"core:event", 8, {"allow-listen", "allow-unlisten", "allow-emit"}, "allow-emit-to", 4,
       "allow-emit", "deny-unlisten"},
      {"core:image", 10, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba"},
       "allow-size", 5, "allow-from-bytes", "deny-size"},
      {"core:menu", 44, {"allow-new", "allow-append", "allow-prepend"}, "allow-set-icon", 22,
       "allow-append", "deny-text"},
      {"core:path", 16, {"allow-resolve-directory", "allow-resolve"}, "allow-is-absolute", 8,
       "allow-basename", "deny-resolve-directory"},
      {"core:resources", 2, {}, "allow-close", 1, "allow-close", "deny-close"},
      {"core:tray", 24, {"allow-new", "allow-get-by-id"}, "allow-set-show-menu-on-left-click", 12,
       "allow-get-by-id", "deny-set-visible"},
      {"core:webview", 36,
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size"},
       "allow-internal-toggle-devtools", 4, "allow-clear-all-browsing-data",
       "deny-webview-size"},
      {"core:window", 156, {"allow-get-all-windows", "allow-scale-factor"},
       "allow-internal-toggle-maximize", 28, "allow-activity-name", "deny-unminimize"},
      {"fs", 140, {"create-app-specific-dirs", "read-app-specific-dirs-recursive"}, "deny-default",
       3, "allow-copy-file", "write-files"},
      {"process", 4, {"allow-exit"}, "allow-restart", 2, "allow-exit", "deny-restart"},
      {"shell", 10, {}, "allow-open", 1, "allow-execute", "deny-stdin-write"},
      {"sql", 8, {"allow-close", "allow-load"}, "allow-select", 3, "allow-close", "deny-select"},
      {"updater", 8, {"allow-check", "allow-download", "allow-install"},
       "allow-download-and-install", 4, "allow-check", "deny-install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(catalogs().contains(c.key));
    const PermissionManifest& m = catalogs().at(c.key);
    EXPECT_EQ(m.permissions.size(), c.entries);
    ASSERT_TRUE(m.default_set.has_value());
    const PermissionSet& d = *m.default_set;
    EXPECT_EQ(d.identifier, "default");
    EXPECT_EQ(d.description, "");
    // This is an ASSERT rather than an EXPECT, so a short set stops the case before the slice
    // below or back() runs past the end.
    ASSERT_EQ(d.permissions.size(), c.default_size);
    // Compares only the leading members. The cast to long is needed because iterator arithmetic
    // takes a signed difference.
    EXPECT_EQ(std::vector<std::string>(d.permissions.begin(),
                                       d.permissions.begin() + static_cast<long>(c.default_head.size())),
              c.default_head);
    EXPECT_EQ(d.permissions.back(), c.default_last);
    // For "core" the permissions map is empty, and begin() would equal end(), so it must not be
    // dereferenced.
    if (c.entries > 0) {
      EXPECT_EQ(m.permissions.begin()->first, c.first_key);
      EXPECT_EQ(m.permissions.rbegin()->first, c.last_key);
    }
    EXPECT_FALSE(m.global_scope_schema.has_value());
    // Only "fs" has named permission sets (151); command_catalog leaves them empty everywhere
    // else.
    EXPECT_EQ(m.permission_sets.size(), c.key == "fs" ? 151u : 0u);
    // "default" is the set's identifier and never a key of an entry.
    EXPECT_FALSE(m.permissions.contains("default"));
  }
}

TEST(CatalogsTest, CommandPermissionsFollowTheNamingRule) {
  EXPECT_EQ(allow_permission("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(deny_permission("read_text_file_lines_next"), "deny-read-text-file-lines-next");
  EXPECT_EQ(allow_permission(kPlatformVersionCommand), "allow-tether-version");
  // "allow-" has 6 characters and the command has 40, giving 46.
  EXPECT_EQ(allow_permission("start_accessing_security_scoped_resource").size(), 46u);

  // Outside "fs", every entry allows or denies exactly the one command its
  // name gives, and carries nothing else.
  for (const auto& [key, m] : catalogs()) {
    // "fs" is skipped because its keys include names such as "write-files" that start with neither
    // prefix.
    if (key == "fs") continue;
    std::size_t allows = 0, denies = 0;
    for (const auto& [id, e] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(e.identifier, id);
      EXPECT_FALSE(e.description || e.allowed_scope || e.denied_scope || e.platforms || e.version);
      // An underscore in any id would mean an identifier was formed without the naming rule.
      EXPECT_EQ(id.find('_'), std::string::npos);
      if (id.starts_with("allow-")) {
        ++allows;
        ASSERT_EQ(e.allowed_commands.size(), 1u);
        EXPECT_TRUE(e.denied_commands.empty());
        EXPECT_EQ(allow_permission(e.allowed_commands[0]), id);
        // Every allow entry has a deny twin. Together with the equal counts checked below, this
        // makes the pairing one to one.
        EXPECT_TRUE(m.permissions.contains(deny_permission(e.allowed_commands[0])));
      } else {
        ++denies;
        ASSERT_TRUE(id.starts_with("deny-"));
        ASSERT_EQ(e.denied_commands.size(), 1u);
        EXPECT_TRUE(e.allowed_commands.empty());
        EXPECT_EQ(deny_permission(e.denied_commands[0]), id);
      }
    }
    EXPECT_EQ(allows, denies) << key;
  }
}

TEST(CatalogsTest, LookedUpEntries) {
  struct Case {
    std::string catalog, id;
    std::vector<std::string> allowed, denied;
  };
  const Case cases[] = {
      {"core:event", "deny-emit-to", {}, {"emit_to"}},
      {"core:menu", "allow-remove", {"remove"}, {}},
      {"core:menu", "allow-text", {"text"}, {}},
      {"core:tray", "allow-set-icon", {"set_icon"}, {}},
      {"core:tray", "deny-set-temp-dir-path", {}, {"set_temp_dir_path"}},
      {"core:webview", "allow-create-webview", {"create_webview"}, {}},
      {"core:webview", "allow-webview-position", {"webview_position"}, {}},
      {"core:webview", "deny-print", {}, {"print"}},
      {"core:window", "allow-start-dragging", {"start_dragging"}, {}},
      {"core:window", "allow-internal-toggle-maximize", {"internal_toggle_maximize"}, {}},
      {"core:window", "allow-toggle-maximize", {"toggle_maximize"}, {}},
      {"core:window", "deny-set-visible-on-all-workspaces", {}, {"set_visible_on_all_workspaces"}},
      {"shell", "allow-open", {"open"}, {}},
      {"shell", "deny-stdin-write", {}, {"stdin_write"}},
      {"updater", "allow-download-and-install", {"download_and_install"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog + " " + c.id);
    const auto& perms = catalogs().at(c.catalog).permissions;
    ASSERT_TRUE(perms.contains(c.id));
    EXPECT_EQ(perms.at(c.id).allowed_commands, c.allowed);
    EXPECT_EQ(perms.at(c.id).denied_commands, c.denied);
  }
  // Identifiers compare byte for byte.
  for (const auto& [catalog, id] : std::vector<std::pair<std::string, std::string>>{
           {"core:window", "allow-set_title"}, {"core:window", "Allow-set-title"},
           {"core:app", "allow-version "}, {"core:window", "default"}}) {
    // These four ids are absent: the underscore form, a capitalised prefix, a trailing space, and
    // "default", which names the set rather than an entry.
    EXPECT_FALSE(catalogs().at(catalog).permissions.contains(id)) << id;
  }
}

TEST(CatalogsTest, KeyOrderIsBytewise) {
  const auto app = permission_keys(catalogs().at("core:app"));
  auto pos = [](const std::vector<std::string>& keys, std::string_view k) {
    return std::find(keys.begin(), keys.end(), k) - keys.begin();
  };
  // 's' (0x73) sorts before 't' (0x74), and every "allow-" key precedes every "deny-" key because
  // 'a' sorts before 'd'. Hence "allow-version" is directly followed by "deny-app-hide".
  EXPECT_LT(pos(app, "allow-supports-multiple-windows"), pos(app, "allow-tether-version"));
  EXPECT_EQ(pos(app, "allow-tether-version") + 1, pos(app, "allow-version"));
  EXPECT_EQ(pos(app, "allow-version") + 1, pos(app, "deny-app-hide"));
  EXPECT_EQ(pos(app, "deny-tether-version") + 1, pos(app, "deny-version"));

  const auto menu = permission_keys(catalogs().at("core:menu"));
  // A key that is a prefix of another sorts first, and '-' (0x2D) sorts before 's', so
  // "window-menu" precedes "windows-menu".
  EXPECT_EQ(pos(menu, "allow-remove") + 1, pos(menu, "allow-remove-at"));
  EXPECT_EQ(pos(menu, "allow-set-as-window-menu") + 1, pos(menu, "allow-set-as-windows-menu-for-nsapp"));
  const auto tray = permission_keys(catalogs().at("core:tray"));
  // "allow-set-icon" is a prefix of the next key. After it, 'a' sorts before 'w', and "i" before
  // "m" places the icon entries before "allow-set-menu".
  EXPECT_EQ(pos(tray, "allow-set-icon") + 1, pos(tray, "allow-set-icon-as-template"));
  EXPECT_EQ(pos(tray, "allow-set-icon-as-template") + 1, pos(tray, "allow-set-icon-with-as-template"));
  EXPECT_EQ(pos(tray, "allow-set-icon-with-as-template") + 1, pos(tray, "allow-set-menu"));

  const auto window = permission_keys(catalogs().at("core:window"));
  // The 78 allow entries fill indexes 0 to 77, and "unminimize" is the last command bytewise
  // ("unma" sorts before "unmi").
  EXPECT_EQ(window[77], "allow-unminimize");
  EXPECT_EQ(window[78], "deny-activity-name");

  EXPECT_EQ(permission_keys(catalogs().at("process")),
            (std::vector<std::string>{"allow-exit", "allow-restart", "deny-exit", "deny-restart"}));
}

// Every default member of every catalog must resolve with nothing denied. Outside "core" and "fs",
// no member may name a deny entry; "fs" ends its set with "deny-default".
TEST(CatalogsTest, EveryDefaultMemberResolves) {
  for (const auto& [key, m] : catalogs()) {
    for (const std::string& member : m.default_set->permissions) {
      auto r = testing::resolve(catalogs(), key, member);
      ASSERT_TRUE(r.has_value()) << key << ": " << member;
      EXPECT_TRUE(r->denied.empty()) << key << ": " << member;
      if (key != "core" && key != "fs") {  // fs names its set "deny-default"
        EXPECT_FALSE(member.starts_with("deny-")) << key << ": " << member;
      }
    }
  }
  // "core" names the nine core default sets, nothing of its own.
  std::vector<std::string> named;
  for (const std::string& member : catalogs().at("core").default_set->permissions) {
    ASSERT_TRUE(member.ends_with(":default")) << member;
    // The suffix ":default" has 8 characters, so "core:app:default" becomes "core:app".
    named.push_back(member.substr(0, member.size() - 8));
  }
  // Sorting is needed because core's set lists the groups in its own order, starting with
  // "core:path:default".
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray",
                                             "core:webview", "core:window"}));
  // In the core groups and the plug-ins, each default member is an allow entry.
  EXPECT_EQ(testing::resolve(catalogs(), "sql", "default")->allowed,
            (std::vector<std::string>{"close", "load", "select"}));
  EXPECT_EQ(testing::resolve(catalogs(), "shell", "default")->allowed,
            (std::vector<std::string>{"open"}));
  EXPECT_EQ(testing::resolve(catalogs(), "process", "default")->allowed,
            (std::vector<std::string>{"exit", "restart"}));
  // The window default set reads values, plus the internal maximise toggle.
  const auto window = testing::resolve(catalogs(), "core:window", "default")->allowed;
  // These commands exist in the window catalog but are not reached through its default set.
  for (std::string_view absent : {"close", "minimize", "start_dragging", "toggle_maximize"}) {
    EXPECT_EQ(std::find(window.begin(), window.end(), absent), window.end()) << absent;
  }
}

}  // namespace
}  // namespace nimbo::config::access
