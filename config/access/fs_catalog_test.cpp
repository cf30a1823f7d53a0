/*
 * Checks the "fs" manifest that build_catalogs makes: its default set and how that set resolves,
 * the rows that depart from the naming rule, the sorted key order and entry counts, the generated
 * scope paths, and the named sets. fs() builds the catalogs once into a function-local static, so
 * every test reads one shared manifest. entry() and paths() are lookup helpers that record a
 * failure instead of crashing when an identifier is missing or a scope value has the wrong shape.
 */
#include <gtest/gtest.h>

#include "config/access/access_rules.h"
#include "config/access/resolve_for_test.h"

namespace nimbo::config::access {
namespace {

// The static is initialised on the first call only; at() throws if build_catalogs returns no "fs"
// catalog.
const PermissionManifest& fs() {
  static const PermissionManifest m = build_catalogs().at("fs");
  return m;
}

// A missing identifier records a non-fatal failure and returns an empty default entry, so the
// caller's checks fail without dereferencing end().
const PermissionEntry& entry(const std::string& id) {
  static const PermissionEntry none{};
  auto it = fs().permissions.find(id);
  EXPECT_NE(it, fs().permissions.end()) << id;
  return it == fs().permissions.end() ? none : it->second;
}

// An entry with no allowed_scope gives an empty list; otherwise the paths come back in stored
// order, after a check that each value is an object whose only key is the string "path".
std::vector<std::string> paths(const PermissionEntry& e) {
  std::vector<std::string> out;
  if (!e.allowed_scope) return out;
  for (const Json& v : *e.allowed_scope) {
    EXPECT_TRUE(v.is_object() && v.size() == 1 && v.contains("path") && v["path"].is_string()) << v;
    out.push_back(v["path"].get<std::string>());
  }
  return out;
}

using Names = std::vector<std::string>;

// The resolved list is the allowed commands of create-app-specific-dirs followed by those of
// read-app-specific-dirs-recursive. "deny-default" adds nothing because both of its member rows
// are empty.
TEST(FsCatalogTest, DefaultSetAndItsCommands) {
  ASSERT_TRUE(fs().default_set);
  EXPECT_EQ(fs().default_set->permissions,
            (Names{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(fs().default_set->description, "");
  EXPECT_FALSE(fs().global_scope_schema);

  // Resolution runs on a fresh copy of all catalogs, not on the cached fs() manifest.
  auto all = build_catalogs();
  auto r = testing::resolve(all, "fs", "default");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->allowed, (Names{"mkdir", "scope-app-index", "read_dir", "read_file", "read_text_file",
                               "read_text_file_lines", "read_text_file_lines_next", "exists",
                               "scope-app-recursive"}));
  EXPECT_TRUE(r->denied.empty());
}

// Rule-made entries are listed next to the rows for contrast: deny-read-text-file-lines denies
// only its own command while the row allow-read-text-file-lines allows two, and
// allow-start-accessing-security-scoped-resource shows dashes in the identifier where the command
// has underscores.
TEST(FsCatalogTest, EntriesThatDepartFromTheRule) {
  struct Case {
    std::string id;
    Names allowed, denied;
  };
  const Case cases[] = {
      {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}},
      {"deny-read-text-file-lines", {}, {"read_text_file_lines"}},
      {"allow-write-file", {"write_file", "open", "write"}, {}},
      {"deny-write-file", {}, {"write_file"}},
      {"create-app-specific-dirs", {"mkdir", "scope-app-index"}, {}},
      {"deny-webview-data-linux", {}, {}},
      {"deny-webview-data-windows", {}, {}},
      {"read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"},
       {}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "exists", "scope-app-recursive"},
       {}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}, {}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"},
       {}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}, {}},
      {"scope", {}, {}},
      {"allow-start-accessing-security-scoped-resource",
       {"start_accessing_security_scoped_resource"}, {}},
      {"write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
        "write_file", "write_text_file"},
       {}},
      {"write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const PermissionEntry& e = entry(c.id);
    EXPECT_EQ(e.identifier, c.id);
    EXPECT_EQ(e.allowed_commands, c.allowed);
    EXPECT_EQ(e.denied_commands, c.denied);
    // None of these entries may set any of the five optional fields.
    EXPECT_FALSE(e.allowed_scope || e.denied_scope || e.description || e.platforms || e.version);
  }
}

// std::map iterates in byte order, so positions follow sorting and not insertion. "scope" comes
// before "scope-app" because it is a prefix of it. 140 = 63 command entries (indexes 0 to 62) + 75
// scope entries + 2 write entries.
TEST(FsCatalogTest, MapOrderAndCounts) {
  std::vector<std::string> keys;
  for (const auto& [k, e] : fs().permissions) keys.push_back(k);
  ASSERT_EQ(keys.size(), 140u);
  EXPECT_EQ(keys.front(), "allow-copy-file");
  EXPECT_EQ(keys[62], "scope");  // the last of the command permissions
  EXPECT_EQ(keys[63], "scope-app");
  EXPECT_EQ(keys[137], "scope-video-recursive");
  EXPECT_EQ(keys[138], "write-all");
  EXPECT_EQ(keys.back(), "write-files");
  // Returns the key that follows k, or an empty string when k is last.
  auto after = [&](std::string_view k) {
    auto it = std::find(keys.begin(), keys.end(), k);
    return it + 1 < keys.end() ? *(it + 1) : std::string();
  };
  // '-' sorts before letters, so "scope-app-recursive" precedes "scope-appcache", and
  // "scope-temp-recursive" precedes "scope-template".
  EXPECT_EQ(after("scope-app-recursive"), "scope-appcache");
  EXPECT_EQ(after("scope-temp-recursive"), "scope-template");

  // rule counts entries shaped exactly as the naming rule makes them: 27 commands × 2 = 54, minus
  // the two identifiers the rows supply, gives 52. scope_entries for "app" is 5 + 10 + 10 = 25;
  // each of the other 24 words gives 1 + 2 + 2 = 5. The total is 25 + 120 = 145.
  std::size_t rule = 0, scopes = 0, scope_entries = 0, longest = 0;
  for (const auto& [id, e] : fs().permissions) {
    EXPECT_EQ(e.identifier, id);
    // No identifier may contain an underscore, even though many commands do.
    EXPECT_EQ(id.find('_'), std::string::npos) << id;
    if (e.allowed_scope) {
      ++scopes;
      // Entries with a scope must carry no commands and no denied scope.
      EXPECT_TRUE(e.allowed_commands.empty() && e.denied_commands.empty()) << id;
      EXPECT_FALSE(e.denied_scope) << id;
      for (const std::string& p : paths(e)) longest = std::max(longest, p.size());
      scope_entries += e.allowed_scope->size();
    } else if ((e.allowed_commands.size() == 1 && allow_permission(e.allowed_commands[0]) == id &&
                e.denied_commands.empty()) ||
               (e.denied_commands.size() == 1 && deny_permission(e.denied_commands[0]) == id &&
                e.allowed_commands.empty())) {
      ++rule;
    }
  }
  EXPECT_EQ(rule, 52u);
  EXPECT_EQ(scopes, 75u);
  EXPECT_EQ(scope_entries, 145u);
  EXPECT_EQ(longest, std::string("$APPLOCALDATA/**").size());
  EXPECT_EQ(longest, 16u);
}

// A sample across words and variants. Paths follow variable order, with each variable followed by
// its wildcard path. "app" expands to its five folders in kAppFolders order.
TEST(FsCatalogTest, ScopePermissions) {
  struct Case {
    std::string id;
    Names paths;
  };
  const Case cases[] = {
      {"scope-app-index", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
      {"scope-app",
       {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
        "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
      {"scope-app-recursive",
       {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
        "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}},
      {"scope-appcache", {"$APPCACHE", "$APPCACHE/*"}},
      {"scope-audio", {"$AUDIO", "$AUDIO/*"}},
      {"scope-audio-index", {"$AUDIO"}},
      {"scope-audio-recursive", {"$AUDIO", "$AUDIO/**"}},
      {"scope-exe-recursive", {"$EXE", "$EXE/**"}},
      {"scope-localdata", {"$LOCALDATA", "$LOCALDATA/*"}},
      {"scope-template-index", {"$TEMPLATE"}},
      {"scope-video-recursive", {"$VIDEO", "$VIDEO/**"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const PermissionEntry& e = entry(c.id);
    ASSERT_TRUE(e.allowed_scope.has_value());
    EXPECT_EQ(paths(e), c.paths);
    EXPECT_TRUE(e.allowed_commands.empty());
    EXPECT_TRUE(e.denied_commands.empty());
    EXPECT_FALSE(e.denied_scope || e.description || e.platforms || e.version);
  }
  // Lookup is exact and case-sensitive: no trimming, no prefix match.
  for (std::string_view id : {"Scope-app", "scope-APP", "scope-appx", "scope-app "}) {
    EXPECT_FALSE(fs().permissions.contains(std::string(id))) << id;
  }
}

// 25 words × 6 variants + "deny-default" = 151 sets. Indexes 0 to 5 are the six "app" variants in
// sorted order, and "appcache" comes next.
TEST(FsCatalogTest, NamedSets) {
  const auto& sets = fs().permission_sets;
  std::vector<std::string> keys;
  for (const auto& [k, s] : sets) keys.push_back(k);
  ASSERT_EQ(keys.size(), 151u);
  EXPECT_EQ(keys[0], "allow-app-meta");
  EXPECT_EQ(keys[5], "allow-app-write-recursive");
  EXPECT_EQ(keys[6], "allow-appcache-meta");
  EXPECT_EQ(keys.back(), "deny-default");
  auto after = [&](std::string_view k) {
    auto it = std::find(keys.begin(), keys.end(), k);
    return it + 1 < keys.end() ? *(it + 1) : std::string();
  };
  EXPECT_EQ(after("allow-temp-write-recursive"), "allow-template-meta");

  struct Case {
    std::string id;
    Names members;
  };
  const Case cases[] = {
      {"allow-app-meta", {"read-meta", "scope-app-index"}},
      {"allow-app-meta-recursive", {"read-meta", "scope-app-recursive"}},
      {"allow-app-read", {"read-all", "scope-app"}},
      {"allow-app-read-recursive", {"read-all", "scope-app-recursive"}},
      {"allow-app-write", {"write-all", "scope-app"}},
      {"allow-app-write-recursive", {"write-all", "scope-app-recursive"}},
      {"allow-appcache-read", {"read-all", "scope-appcache"}},
      {"allow-video-write-recursive", {"write-all", "scope-video-recursive"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sets.contains(c.id)) << c.id;
    EXPECT_EQ(sets.at(c.id).permissions, c.members) << c.id;
  }

  // Every set: two members, each an entry and never a set; empty description.
  std::map<std::string, int> named;
  // Expected counts: each collective is used by 2 variants × 25 words = 50 sets. A "-index" scope
  // is used only by meta (1), a plain scope by read and write (2), and a "-recursive" scope by
  // three variants (3). The 80 distinct members are 3 collectives + 75 scopes + 2 deny rows.
  for (const auto& [id, s] : sets) {
    EXPECT_EQ(s.identifier, id);
    EXPECT_EQ(s.description, "");
    ASSERT_EQ(s.permissions.size(), 2u) << id;
    for (const std::string& m : s.permissions) {
      EXPECT_TRUE(fs().permissions.contains(m)) << id << ": " << m;
      EXPECT_FALSE(sets.contains(m)) << id << ": " << m;
      named[m]++;
    }
    // A set identifier must never also be an entry identifier.
    EXPECT_FALSE(fs().permissions.contains(id)) << id;
  }
  EXPECT_EQ(named.size(), 80u);
  EXPECT_EQ(named["read-meta"], 50);
  EXPECT_EQ(named["read-all"], 50);
  EXPECT_EQ(named["write-all"], 50);
  EXPECT_EQ(named["scope-home-index"], 1);
  EXPECT_EQ(named["scope-home"], 2);
  EXPECT_EQ(named["scope-home-recursive"], 3);
  EXPECT_FALSE(named.contains("write-files"));
  // Sets match only by their full, case-exact identifier.
  for (std::string_view id : {"allow-app", "Allow-app-meta", "allow-app-META"}) {
    EXPECT_FALSE(sets.contains(std::string(id))) << id;
  }
}

}  // namespace
}  // namespace nimbo::config::access
