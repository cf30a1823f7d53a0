#include <gtest/gtest.h>

#include "config/access/access_rules.h"

namespace nimbo::config::access {
namespace {

const AccessRules& rules() {
  static const AccessRules r = build_access_rules();
  return r;
}

constexpr std::string_view kOwnUrl = "nimbo://localhost/index.html";
constexpr std::string_view kForeignUrl = "https://evil.example/";

AccessRequest own(std::string_view key, std::string_view window = "main") {
  return AccessRequest{key, window, window, true, kOwnUrl};
}
AccessRequest foreign(std::string_view key) {
  return AccessRequest{key, "main", "main", false, kForeignUrl};
}

TEST(AccessCheckTest, DecisionTable) {
  struct Case {
    AccessRequest request;
    bool allowed;
    std::size_t records;  // when allowed
  };
  const Case cases[] = {
      // Granted keys from the window "main" and an own page.
      {own("plugin:sql|execute"), true, 2},
      {own("plugin:sql|load"), true, 4},
      {own("plugin:process|restart"), true, 1},
      {own("plugin:window|toggle_maximize"), true, 1},
      {own("plugin:window|minimize"), true, 1},
      {own("plugin:window|internal_toggle_maximize"), true, 1},
      {own("plugin:shell|spawn"), true, 1},
      {own("plugin:updater|download_and_install"), true, 1},
      {own("plugin:app|tether_version"), true, 1},
      // Passes the rules although no file-system command has this name.
      {own("plugin:fs|scope-app-index"), true, 1},
      {own("plugin:fs|scope-app-recursive"), true, 1},
      // Not granted.
      {own("plugin:process|exit"), false, 0},
      {own("plugin:window|unmaximize"), false, 0},
      {own("plugin:window|maximize"), false, 0},
      {own("plugin:shell|open"), false, 0},
      {own("plugin:fs|write_file"), false, 0},
      {own("plugin:fs|scope-app"), false, 0},
      {own("plugin:nothing|at_all"), false, 0},
      {own("plugin:"), false, 0},
      // Keys compare byte for byte.
      {own("plugin:SQL|execute"), false, 0},
      {own("plugin:sql|Execute"), false, 0},
      {own("plugin:sql|execute "), false, 0},
      {own("plugin:sql| execute"), false, 0},
      // Another window, one that differs only in letter case included.
      {own("plugin:sql|execute", "Main"), false, 0},
      {own("plugin:sql|execute", "main2"), false, 0},
      {own("plugin:sql|execute", ""), false, 0},
      // Any platform command from a foreign page.
      {foreign("plugin:sql|execute"), false, 0},
      {foreign("plugin:app|version"), false, 0},
      // Application commands: from own pages without a grant, never otherwise.
      {own("check_for_update"), true, 0},
      {own("read_catalog"), true, 0},
      // Without the exact prefix a key names an application command: it passes
      // here with no records, and only the application's dispatcher sees it.
      {own(" plugin:sql|execute"), true, 0},
      {own("PLUGIN:sql|execute"), true, 0},
      {own(""), true, 0},
      {foreign("check_for_update"), false, 0},
      {foreign("launch_app"), false, 0},
      {foreign(""), false, 0},
      // The channel-fetch command needs no grant.
      {own(kChannelFetchCommand), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + std::string(c.request.key) + "' window '" +
                 std::string(c.request.window_label) + "' own " + std::to_string(c.request.own_page));
    AccessDecision d = check_access(rules(), c.request);
    EXPECT_EQ(d.allowed, c.allowed);
    if (c.allowed) {
      EXPECT_EQ(d.grants.size(), c.records);
      EXPECT_EQ(d.refusal, "");
      for (const CommandGrant& g : d.grants) EXPECT_EQ(g.window_patterns.at(0).text(), "main");
    } else {
      EXPECT_TRUE(d.grants.empty());
      EXPECT_EQ(d.refusal, "Command " + std::string(c.request.key) + " not allowed by ACL");
    }
  }
}

TEST(AccessCheckTest, EveryGrantedKeyPassesOnlyForMainAndOwnPages) {
  for (const auto& [key, records] : rules().allowed) {
    EXPECT_TRUE(check_access(rules(), own(key)).allowed) << key;
    EXPECT_FALSE(check_access(rules(), own(key, "settings")).allowed) << key;
    EXPECT_FALSE(check_access(rules(), foreign(key)).allowed) << key;
  }
}

TEST(AccessCheckTest, RefusalNamesTheKeyAsSent) {
  EXPECT_EQ(check_access(rules(), own("plugin:fs|write_file")).refusal,
            "Command plugin:fs|write_file not allowed by ACL");
  EXPECT_EQ(check_access(rules(), foreign("")).refusal, "Command  not allowed by ACL");
  EXPECT_EQ(refusal_text("x y"), "Command x y not allowed by ACL");
}

// The steps that this program's data never reach, on rules made for the test.
TEST(AccessCheckTest, DenialsFlagsWebviewsAndRemoteOrigins) {
  AccessRules r;
  CommandGrant webview_only;
  webview_only.webview_patterns.push_back(Glob::compile("panel-*").value());
  CommandGrant remote;
  remote.window_patterns.push_back(Glob::compile("*").value());
  remote.origin.kind = CommandOrigin::Kind::Remote;
  remote.origin.url_pattern = Glob::compile("https://trusted.example/*").value();
  r.allowed["plugin:a|webview"] = {webview_only};
  r.allowed["plugin:a|remote"] = {remote};
  r.allowed["plugin:a|both"] = {webview_only};
  r.denied["plugin:a|both"] = {webview_only};

  auto ask = [&](std::string_view key, std::string_view window, std::string_view webview,
                 bool own_page, std::string_view url) {
    return check_access(r, AccessRequest{key, window, webview, own_page, url}).allowed;
  };
  EXPECT_TRUE(ask("plugin:a|webview", "main", "panel-1", true, kOwnUrl));
  EXPECT_FALSE(ask("plugin:a|webview", "main", "main", true, kOwnUrl));
  EXPECT_FALSE(ask("plugin:a|webview", "main", "panel-1", false, kForeignUrl));
  EXPECT_TRUE(ask("plugin:a|remote", "w", "w", false, "https://trusted.example/page"));
  EXPECT_FALSE(ask("plugin:a|remote", "w", "w", false, "https://other.example/page"));
  EXPECT_FALSE(ask("plugin:a|both", "main", "panel-1", true, kOwnUrl));  // denied wins

  // With the flag set, application commands need a grant like any other.
  r.app_commands_need_grant = true;
  EXPECT_FALSE(ask("check_for_update", "main", "main", true, kOwnUrl));
  r.allowed["check_for_update"] = {CommandGrant{{Glob::compile("main").value()}, {}, {}, {}}};
  EXPECT_TRUE(ask("check_for_update", "main", "main", true, kOwnUrl));
}

}  // namespace
}  // namespace nimbo::config::access
