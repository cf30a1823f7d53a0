/*
 * Checks build_access_rules against the catalogs. The set of command keys must equal exactly what
 * the application's granted permissions resolve to, and the tests also check per-group counts,
 * sorted order, the shape and repeat count of every record, and that denials and scopes stay
 * empty. rules() builds the rules once into a static that all tests share.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/access/access_rules.h"
#include "config/access/resolve_for_test.h"

namespace nimbo::config::access {
namespace {

const AccessRules& rules() {
  static const AccessRules r = build_access_rules();
  return r;
}

// Keys come out in the map's sorted order.
std::vector<std::string> keys_of(const std::map<std::string, std::vector<CommandGrant>>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// The granted permissions, as the application declares them; resolving them
// through the catalogs must give exactly the table of grants.
TEST(GrantsTest, GrantedPermissionsResolveToExactlyTheGrants) {
  struct Granted {
    std::string catalog, member;
  };
  const Granted granted[] = {
      {"core", "default"},
      {"core:window", "allow-minimize"},
      {"core:window", "allow-close"},
      {"core:window", "allow-start-dragging"},
      {"core:window", "allow-toggle-maximize"},
      {"fs", "default"},
      {"sql", "default"},
      {"sql", "allow-execute"},
      {"shell", "allow-execute"},
      {"shell", "allow-spawn"},
      {"updater", "default"},
      {"process", "allow-restart"},
  };
  std::set<std::string> expected;
  for (const Granted& g : granted) {
    // "core:default" resolves into the nine core catalogs: resolve each of
    // its members in its own catalog, so that the command keys name the
    // catalog that allows them.
    std::vector<std::pair<std::string, std::string>> leaves{{g.catalog, g.member}};
    // A core default member written as "<catalog>:<name>" is resolved in <catalog>, the text
    // before its last ':'.
    if (g.catalog == "core") {
      leaves.clear();
      for (const std::string& m : rules().catalogs.at("core").default_set->permissions) {
        leaves.emplace_back(m.substr(0, m.rfind(':')), m);
      }
    }
    for (const auto& [catalog, member] : leaves) {
      auto r = testing::resolve(rules().catalogs, catalog, member);
      ASSERT_TRUE(r) << catalog << " " << member;
      EXPECT_TRUE(r->denied.empty()) << catalog << " " << member;
      // The set drops commands reached through several permissions; the table instead records such
      // overlaps as repeated records. The set is sorted, like the map, so the vectors compare in
      // the same order.
      for (const std::string& command : r->allowed) {
        expected.insert("plugin:" + testing::group_of(catalog) + "|" + command);
      }
    }
  }
  const auto actual = keys_of(rules().allowed);
  EXPECT_EQ(actual, std::vector<std::string>(expected.begin(), expected.end()));
  ASSERT_EQ(actual.size(), 116u);
  EXPECT_EQ(actual.front(), "plugin:app|bundle_type");
  EXPECT_EQ(actual.back(), "plugin:window|toggle_maximize");
}

TEST(GrantsTest, KeysPerGroupAndOrder) {
  std::map<std::string, int> per_group;
  for (const auto& [key, records] : rules().allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // 7 is the length of "plugin:"; for "plugin:sql|load", find('|') is 10 and substr(7, 3) gives
    // "sql".
    per_group[key.substr(7, key.find('|') - 7)]++;
  }
  const std::map<std::string, int> expected = {
      {"app", 8},   {"event", 4},     {"fs", 9},   {"image", 5},   {"menu", 22},
      {"path", 8},  {"process", 1},   {"resources", 1}, {"shell", 2}, {"sql", 4},
      {"tray", 12}, {"updater", 4},   {"webview", 4}, {"window", 32},
  };
  EXPECT_EQ(per_group, expected);

  const auto keys = keys_of(rules().allowed);
  auto next_after = [&](std::string_view key) {
    auto it = std::find(keys.begin(), keys.end(), key);
    // Returns an empty string when the key is missing or last.
    return (it == keys.end() || it + 1 == keys.end()) ? std::string() : *(it + 1);
  };
  // A prefix sorts first ("remove" before "remove_at"), and "is_maximizable" comes before
  // "is_maximized" because 'b' < 'e'.
  EXPECT_EQ(next_after("plugin:menu|remove"), "plugin:menu|remove_at");
  EXPECT_EQ(next_after("plugin:window|is_maximizable"), "plugin:window|is_maximized");
  EXPECT_EQ(next_after("plugin:app|supports_multiple_windows"), "plugin:app|tether_version");
  EXPECT_EQ(next_after("plugin:app|tether_version"), "plugin:app|version");
  for (std::string_view key : {"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
                               "plugin:path|resolve_directory", "plugin:path|join",
                               "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select",
                               "plugin:window|internal_toggle_maximize", "plugin:event|listen",
                               "plugin:event|unlisten", "plugin:app|version"}) {
    EXPECT_TRUE(rules().allowed.contains(std::string(key))) << key;
  }
  // Commands from these groups that no granted permission allows.
  for (std::string_view key : {"plugin:shell|open", "plugin:shell|kill", "plugin:shell|stdin_write",
                               "plugin:process|exit", "plugin:fs|write_file", "plugin:fs|remove",
                               "plugin:fs|rename", "plugin:window|maximize", "plugin:window|hide",
                               "plugin:window|set_size"}) {
    EXPECT_FALSE(rules().allowed.contains(std::string(key))) << key;
  }
}

TEST(GrantsTest, EveryRecordIsTheMainWindowFromOwnPages) {
  std::map<std::string, std::size_t> repeated;
  for (const auto& [key, records] : rules().allowed) {
    ASSERT_FALSE(records.empty()) << key;
    for (const CommandGrant& g : records) {
      ASSERT_EQ(g.window_patterns.size(), 1u) << key;
      EXPECT_EQ(g.window_patterns[0].text(), "main");
      EXPECT_TRUE(g.webview_patterns.empty());
      EXPECT_EQ(g.origin.kind, CommandOrigin::Kind::Local);
      EXPECT_FALSE(g.scope_key.has_value());
      // Repeated records must all equal the first one.
      EXPECT_EQ(g, records.front());
    }
    if (records.size() != 1) repeated[key] = records.size();
  }
  const std::map<std::string, std::size_t> expected = {
      {"plugin:sql|close", 4},  {"plugin:sql|execute", 2},         {"plugin:sql|load", 4},
      {"plugin:sql|select", 4}, {"plugin:window|is_maximized", 2},
  };
  EXPECT_EQ(repeated, expected);
}

TEST(GrantsTest, DenialsScopesAndFlag) {
  EXPECT_TRUE(rules().denied.empty());
  EXPECT_TRUE(rules().command_scopes.empty());
  ASSERT_EQ(rules().global_scopes.size(), 1u);
  const ScopeLists* fs = global_scope(rules(), "fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_TRUE(fs->allowed_scope.empty());
  EXPECT_TRUE(fs->denied_scope.empty());
  // Lookup is exact: case and trailing spaces matter.
  for (std::string_view other : {"sql", "shell", "__app-acl__", "FS", "fs "}) {
    EXPECT_EQ(global_scope(rules(), other), nullptr) << other;
  }
  // The first record has no scope key, so no command scope is found.
  EXPECT_EQ(command_scope(rules(), rules().allowed.begin()->second.front()), nullptr);
  EXPECT_FALSE(rules().app_commands_need_grant);
}

}  // namespace
}  // namespace nimbo::config::access
