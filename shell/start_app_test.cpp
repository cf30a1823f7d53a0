#include "shell/start_app.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "config/deployment_settings.h"
#include "platform/startup.h"
#include "updates/pending_update.h"
#include "platform/testing/test_app.h"

namespace nimbo::shell {
namespace {

using platform::testing::FakeHost;
using platform::testing::TempDir;

// Start-up over the fake host, with the real configuration; `on_host` may
// script the run.
StartupParts fake_parts(const TempDir& dir, std::function<void(FakeHost&)> on_host = {}) {
  StartupParts parts;
  parts.assets = [] { return nimbo::AssetTable(); };
  parts.build_context = [](nimbo::AssetTable assets) { return config::build_app_context(std::move(assets)); };
  parts.make_host = platform::testing::fake_host_factory(
      nullptr, [on_host, marker = dir.path() / "host-made"](FakeHost& host) {
        std::ofstream(marker) << "made";
        if (on_host) on_host(host);
      });
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  return parts;
}

// As the program runs it: inside the main thread's fault frame.
void run(StartupParts parts) {
  platform::run_main_guarded([&] {
    start_app_with(std::move(parts));
    return 0;
  });
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  TempDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(StartUp, AFaultWhileTheContextIsBuiltEndsWithExitCode101) {
  StartupParts parts = fake_parts(dir_);
  parts.build_context = [](nimbo::AssetTable) -> config::AppContext {
    throw InternalFault("called a parse that failed: unexpected character", "src\\lib:295:14");
  };
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(101),
              "internal fault on thread app-context at src\\\\lib:295:14: called a parse that failed: unexpected "
              "character\nnimbo: the generated application context failed during its creation\n");
  // Neither the web view nor any service was started.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "host-made"));
}

TEST_F(StartUp, AnApplicationThatCannotBeBuiltEndsWithExitCode101) {
  StartupParts parts = fake_parts(dir_);
  parts.make_host = platform::testing::failing_host_factory("could not connect to display :99");
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(101),
              "internal fault on thread main at shell/start_app.cpp:[0-9]+: an error occurred while running the "
              "application: the web view could not be started: could not connect to display :99");
}

TEST_F(StartUp, AWindowThatCannotBeSetUpEndsWithExitCode101) {
  StartupParts parts = fake_parts(dir_, [](FakeHost& h) { h.window_refused = true; });
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(101),
              "an error occurred while setting up the window main: no window system");
}

TEST_F(StartUp, RegistersTheServicesInOrderAndAnEmptyPendingUpdate) {
  StartupParts parts = fake_parts(dir_, [](FakeHost& h) {
    h.after_ready = [&h](platform::HostEvents& events) {
      auto& app = dynamic_cast<platform::App&>(events);
      std::string names;
      for (const std::string& n : app.service_names()) names += n + ",";
      // The pending update as the page meets it: a download finds nothing to fetch.
      Json m = {{"key", app.run_key()}, {"id", 1}, {"cmd", "download_pending_update"}, {"args", "{}"}};
      app.on_page_message("main", platform::testing::kOwnPage, m.dump());
      if (!h.wait_for_deliveries(1, std::chrono::seconds(30))) std::_Exit(3);
      const Json answer = Json::parse(h.delivered[0].text);
      const bool empty = answer.value("error", Json()) == "no pending update";
      std::fprintf(stderr, "services %s pending %s\n", names.c_str(), empty ? "empty" : "full");
    };
  });
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0),
              "services sql,shell,fs,process, pending empty");
}

TEST_F(StartUp, TheUpdateRowsReadTheContextsSettings) {
  // The environment's feed reaches the update commands; the real row asks it.
  ::setenv("NIMBO_UPDATE_MANIFEST_URL", "https://127.0.0.1:1/feed.json", 1);
  StartupParts parts = fake_parts(dir_, [](FakeHost& h) {
    h.after_ready = [&h](platform::HostEvents& events) {
      auto& app = dynamic_cast<platform::App&>(events);
      Json m = {{"key", app.run_key()}, {"id", 1}, {"cmd", "check_for_update"}, {"args", "{}"}};
      app.on_page_message("main", platform::testing::kOwnPage, m.dump());
      if (!h.wait_for_deliveries(1, std::chrono::seconds(30))) std::_Exit(3);
      std::fprintf(stderr, "answer %s\n", Json::parse(h.delivered[0].text)["error"].get<std::string>().c_str());
    };
  });
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0),
              "answer error sending request for url \\(https://127.0.0.1:1/feed.json\\): ");
  ::unsetenv("NIMBO_UPDATE_MANIFEST_URL");
}

TEST(UpdateSettings, ComeFromTheContext) {
  ::setenv("NIMBO_UPDATE_MANIFEST_URL", "https://releases.example/feed.json", 1);
  const config::AppContext context = config::build_app_context(nimbo::AssetTable());
  ::unsetenv("NIMBO_UPDATE_MANIFEST_URL");
  const updates::UpdateSettings s = update_settings(context);
  EXPECT_EQ(s.feed.to_string(), "https://releases.example/feed.json");
  EXPECT_EQ(s.pubkey, context.settings.updater_pubkey);
  EXPECT_EQ(s.pubkey.base64(), context.configuration.updater().pubkey);
  EXPECT_EQ(s.install_mode, config::InstallMode::Passive);
  EXPECT_TRUE(context.configuration.updater().endpoints.empty());
  EXPECT_EQ(s.ca_file, "");
  EXPECT_EQ(s.installer_runner, "");
  EXPECT_EQ(s.product_name, "Nimbo");
  EXPECT_TRUE(identical(s.version, nimbo::SemVer::parse("0.2.12").value()));
}

TEST_F(StartUp, ATerminationSignalEndsLikeClosingTheWindow) {
  const std::filesystem::path db = dir_.path() / "com.tesvarn.app" / "nimbo-local.db";
  StartupParts parts = fake_parts(dir_, [](FakeHost& h) {
    h.after_ready = [&h](platform::HostEvents& events) {
      auto& app = dynamic_cast<platform::App&>(events);
      Json m = {{"key", app.run_key()}, {"id", 1}, {"cmd", "plugin:sql|load"},
                {"args", Json{{"db", "sqlite:nimbo-local.db"}}.dump()}};
      app.on_page_message("main", platform::testing::kOwnPage, m.dump());
      if (!h.wait_for_deliveries(1)) std::_Exit(3);
      events.on_termination_request(SIGTERM);
      if (!h.quit_called) std::_Exit(4);
    };
  });
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
}

TEST_F(StartUp, ClosingTheWindowEndsWithExitCode0AfterTheDatabasesClose) {
  const std::filesystem::path db = dir_.path() / "com.tesvarn.app" / "nimbo-local.db";
  StartupParts parts = fake_parts(dir_, [](FakeHost& h) {
    h.after_ready = [&h](platform::HostEvents& events) {
      auto& app = dynamic_cast<platform::App&>(events);
      const auto send = [&](std::uint64_t id, const char* cmd, Json args) {
        Json m = {{"key", app.run_key()}, {"id", id}, {"cmd", cmd}, {"args", args.dump()}};
        app.on_page_message("main", platform::testing::kOwnPage, m.dump());
      };
      send(1, "plugin:sql|load", {{"db", "sqlite:nimbo-local.db"}});
      send(2, "plugin:sql|execute", {{"db", "sqlite:nimbo-local.db"}, {"query", "CREATE TABLE t (v)"}});
      send(3, "plugin:sql|execute", {{"db", "sqlite:nimbo-local.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {7}}});
      if (!h.wait_for_deliveries(3)) std::_Exit(3);
      for (const auto& d : h.delivered) {
        if (!Json::parse(d.text)["ok"].get<bool>()) {
          std::fprintf(stderr, "%s\n", d.text.c_str());
          std::_Exit(4);
        }
      }
    };
  });
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0), "");
  // The connection was closed at exit: the write-ahead log is checkpointed away.
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
}

TEST(AppDescription, ComesFromTheGeneratedContext) {
  config::AppContext context = config::build_app_context(nimbo::AssetTable());
  const platform::AppDescription app_description = app_description_from_context(context);
  EXPECT_EQ(app_description.identifier, "com.tesvarn.app");
  EXPECT_EQ(app_description.product_name, "Nimbo");
  EXPECT_EQ(app_description.version, "0.2.12");
  ASSERT_EQ(app_description.windows.size(), 1u);
  const config::WindowSettings& w = app_description.windows[0];
  EXPECT_EQ(w, context.configuration.app.windows[0]);  // the context's own description, whole
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Nimbo");
  EXPECT_EQ(platform::start_url(w), "nimbo://localhost/index.html");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.center);
  EXPECT_EQ(app_description.window_icon.width, 32u);
  EXPECT_EQ(app_description.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(app_description.window_icon.rgba.data(), context.default_window_icon.rgba.data());
}

TEST(AppDescription, AccessFollowsTheGeneratedRules) {
  config::AppContext context = config::build_app_context(nimbo::AssetTable());
  const platform::AppDescription app_description = app_description_from_context(context);
  const auto check = [&](std::string_view key, bool own, std::string_view window = "main") {
    const Status s = app_description.access(
        platform::AccessRequest{key, window, window, own, own ? "nimbo://localhost/" : "https://x.test/"});
    return s ? std::string("allowed") : s.error();
  };
  EXPECT_EQ(check("plugin:sql|load", true), "allowed");
  EXPECT_EQ(check("plugin:window|start_dragging", true), "allowed");
  EXPECT_EQ(check("read_catalog", true), "allowed");
  EXPECT_EQ(check("plugin:fs|write_file", true), "Command plugin:fs|write_file not allowed by ACL");
  EXPECT_EQ(check("plugin:sql|load", false), "Command plugin:sql|load not allowed by ACL");
  EXPECT_EQ(check("read_catalog", false), "Command read_catalog not allowed by ACL");
  EXPECT_EQ(check("plugin:sql|load", true, "Main"), "Command plugin:sql|load not allowed by ACL");
}

}  // namespace
}  // namespace nimbo::shell
