#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/test_app.h"

namespace nimbo::shell {
namespace {

using platform::testing::TempDir;
using platform::testing::TestApp;

// Bodies that record where they ran.
struct Recorder {
  std::mutex m;
  std::vector<std::string> calls;
  std::thread::id main = std::this_thread::get_id();
  void note(const std::string& what) {
    std::lock_guard lock(m);
    calls.push_back(what + (std::this_thread::get_id() == main ? " on main" : " on worker"));
  }
};

AppCommands recording_commands(Recorder* r) {
  AppCommands c;
  c.read_catalog = [r](const std::filesystem::path& dir) -> Result<Json> {
    r->note("read_catalog " + dir.filename().string());
    return Json::array();
  };
  c.launch_app = [r](std::string_view path) -> Status {
    r->note("launch_app " + std::string(path));
    if (path == "/missing") return make_error("launch failed: No such file or directory (os error 2)");
    return ok_status();
  };
  c.updater_configured = [r] {
    r->note("updater_configured");
    return Json(true);
  };
  c.check_for_update = [r](platform::App&, updates::PendingUpdate& pending) -> Result<Json> {
    r->note(pending.empty() ? "check_for_update empty" : "check_for_update");
    return Json(nullptr);
  };
  c.download_pending_update = [r](platform::App&, updates::PendingUpdate&) -> Result<Json> {
    r->note("download_pending_update");
    return make_error("no pending update");
  };
  c.install_pending_update = [r](platform::App&, updates::PendingUpdate&) -> Result<Json> {
    r->note("install_pending_update");
    throw InternalFault("unexpected installer state", "updates/install.cpp:1:1");
  };
  return c;
}

TestApp app_with(const AppCommands& commands, const TempDir& dir, bool manage_pending = true) {
  platform::AppBuilder b;
  if (manage_pending) b.manage(std::make_shared<updates::PendingUpdate>());
  b.invoke_handler(make_dispatcher(commands));
  return TestApp::build(std::move(b), platform::testing::test_spec(dir.path() / "com.tesvarn.app"));
}

TEST(Dispatch, RunsEachCommandWhereItBelongs) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with(recording_commands(&r), dir);
  EXPECT_EQ(t.answer("read_catalog"), Json::array());
  EXPECT_EQ(t.answer("updater_configured", {{"ignored", 1}}), true);
  EXPECT_EQ(t.answer("launch_app", {{"path", "/usr/bin/true"}, {"extra", 1}}), nullptr);
  EXPECT_EQ(t.answer("check_for_update"), nullptr);
  EXPECT_EQ(t.answer("download_pending_update"), "error: no pending update");
  EXPECT_EQ(t.answer("launch_app", {{"path", "/missing"}}),
            "error: launch failed: No such file or directory (os error 2)");
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "read_catalog com.tesvarn.app on main", "updater_configured on main",
                         "launch_app /usr/bin/true on worker", "check_for_update empty on worker",
                         "download_pending_update on worker", "launch_app /missing on worker"}));
}

TEST(Dispatch, NamesMatchWholeAndCaseSensitively) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with(recording_commands(&r), dir);
  for (const std::string name : {"Read_catalog", "read_catalog ", "check_for_updates", "launch_ap", "launch_apps",
                                 "UPDATER_CONFIGURED", "install_pending_updatE", "download_pending_updates", ""}) {
    EXPECT_EQ(t.answer(name), "error: Command " + name + " not found") << name;
  }
  EXPECT_TRUE(r.calls.empty());
}

TEST(Dispatch, LaunchArgumentErrorsStartNothing) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with(recording_commands(&r), dir);
  const std::string prefix = "error: invalid args `path` for command `launch_app`: ";
  EXPECT_EQ(t.answer("launch_app"), prefix + "command launch_app missing required key path");
  EXPECT_EQ(t.answer("launch_app", {{"path", 5}}), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(t.answer("launch_app", {{"path", nullptr}}), prefix + "invalid type: null, expected a string");
  EXPECT_EQ(t.answer("launch_app", {{"Path", "/usr/bin/true"}}), prefix + "command launch_app missing required key path");
  EXPECT_TRUE(r.calls.empty());
}

TEST(Dispatch, RawBytesReachOnlyCommandsThatReadNoArgument) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with(recording_commands(&r), dir);
  const auto bytes_call = [&](std::string_view cmd) {
    Json m = {{"key", t.app->run_key()}, {"id", 77}, {"cmd", cmd}, {"bytes", "AQID"}};
    t.host->delivered.clear();
    t.app->on_page_message("main", platform::testing::kOwnPage, m.dump());
    EXPECT_TRUE(t.host->wait_for_deliveries(1));
    return Json::parse(t.host->delivered.at(0).text);
  };
  EXPECT_EQ(bytes_call("updater_configured")["value"], true);
  EXPECT_EQ(bytes_call("launch_app")["error"],
            "invalid args `path` for command `launch_app`: command launch_app expected a value for key path but the "
            "IPC call used a bytes payload");
}

TEST(Dispatch, AFaultInATaskEndsOnlyThatCommand) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with(recording_commands(&r), dir);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t.answer("install_pending_update"), "error: Command install_pending_update ended without an answer");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("updates/install.cpp:1:1: unexpected installer state"), std::string::npos) << err;
  EXPECT_EQ(t.answer("updater_configured"), true);
}

TEST(Dispatch, BodiesThatAreNotBuiltAreNotHandled) {
  TempDir dir;
  TestApp t = app_with(AppCommands{}, dir);
  for (const char* name : {"read_catalog", "updater_configured", "launch_app", "check_for_update",
                           "download_pending_update", "install_pending_update"}) {
    EXPECT_EQ(t.answer(name, {{"path", "/usr/bin/true"}}), "error: Command " + std::string(name) + " not found");
  }
}

TEST(Dispatch, ThisBuildHasTheCatalogAndTheUpdateCommands) {
  const AppCommands built = built_in_app_commands();
#if NIMBO_HAVE_CATALOG
  EXPECT_TRUE(built.read_catalog && built.launch_app);
#endif
#if NIMBO_HAVE_UPDATES
  EXPECT_TRUE(built.updater_configured && built.check_for_update && built.download_pending_update &&
              built.install_pending_update);
#endif
}

}  // namespace
}  // namespace nimbo::shell
