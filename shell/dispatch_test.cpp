// The application's own commands through the router: where each row runs,
// how names match, argument errors, faults in tasks, and this build's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "config/app_context.h"
#include "platform/args.h"
#include "platform/services/services.h"
#include "platform/testing/test_app.h"
#include "shell/catalog/commands.h"
#include "updates/pending_update.h"
#include "shell/start_app.h"

namespace nimbo::shell {
namespace {

using platform::Invocation;
using platform::RunsOn;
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

// The six commands' shapes: two on the main thread, four as tasks.
platform::CommandTable recording_table(Recorder* r) {
  auto pending = std::make_shared<updates::PendingUpdate>();  // the update rows' shared state, empty
  return {
      {"read_catalog", RunsOn::MainThread,
       [r](Invocation& inv) -> Result<Json> {
         r->note("read_catalog " + inv.app->data_dir().filename().string());
         return Json::array();
       }},
      {"updater_configured", RunsOn::MainThread,
       [r](Invocation&) -> Result<Json> {
         r->note("updater_configured");
         return Json(true);
       }},
      {"launch_app", RunsOn::RuntimeTask,
       [r](Invocation& inv) -> Result<Json> {
         Result<std::string> path = platform::read_arg<std::string>(inv, "path");
         if (!path) return path.failure();
         r->note("launch_app " + path.value());
         if (path.value() == "/missing") return make_error("launch failed: No such file or directory (os error 2)");
         return Json(nullptr);
       }},
      {"check_for_update", RunsOn::RuntimeTask,
       [r, pending](Invocation&) -> Result<Json> {
         r->note(pending->empty() ? "check_for_update empty" : "check_for_update");
         return Json(nullptr);
       }},
      {"download_pending_update", RunsOn::RuntimeTask,
       [r](Invocation&) -> Result<Json> {
         r->note("download_pending_update");
         return make_error("no pending update");
       }},
      {"install_pending_update", RunsOn::RuntimeTask,
       [r](Invocation&) -> Result<Json> {
         r->note("install_pending_update");
         throw InternalFault("unexpected installer state", "updates/install.cpp:1:1");
       }},
  };
}

TestApp app_with(std::vector<platform::CommandTable> tables, const TempDir& dir) {
  platform::AppBuilder b;
  for (platform::CommandTable& t : tables) b.commands(std::move(t));
  return TestApp::build(std::move(b), platform::testing::test_description(dir.path() / "com.tesvarn.app"));
}

TEST(Dispatch, RunsEachCommandWhereItBelongs) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with({recording_table(&r)}, dir);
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
  TestApp t = app_with({recording_table(&r)}, dir);
  for (const std::string name : {"Read_catalog", "read_catalog ", "check_for_updates", "launch_ap", "launch_apps",
                                 "UPDATER_CONFIGURED", "install_pending_updatE", "download_pending_updates", ""}) {
    EXPECT_EQ(t.answer(name), "error: Command " + name + " not found") << name;
  }
  EXPECT_TRUE(r.calls.empty());
}

TEST(Dispatch, LaunchArgumentErrorsStartNothing) {
  TempDir dir;
  TestApp t = app_with({catalog::commands()}, dir);  // the real row: an argument error starts no program
  const std::string prefix = "error: invalid args `path` for command `launch_app`: ";
  EXPECT_EQ(t.answer("launch_app"), prefix + "command launch_app missing required key path");
  EXPECT_EQ(t.answer("launch_app", {{"path", 5}}), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(t.answer("launch_app", {{"path", nullptr}}), prefix + "invalid type: null, expected a string");
  EXPECT_EQ(t.answer("launch_app", {{"Path", "/usr/bin/true"}}), prefix + "command launch_app missing required key path");
}

TEST(Dispatch, ErrorsEchoOnlyTheStartOfWhatThePageSent) {
  // The program's own services, commands and access rules.
  TempDir dir;
  platform::AppBuilder b;
  b.service(platform::make_sql_service());
  b.service(platform::make_child_process_service());
  b.service(platform::make_fs_service());
  auto pending = std::make_shared<updates::PendingUpdate>();
  config::AppContext context = config::build_app_context(nimbo::AssetTable());
  for (platform::CommandTable& table : app_command_tables(context, pending, std::make_shared<platform::SerialExecutor>()))
    b.commands(std::move(table));
  platform::AppDescription app_description = app_description_from_context(context);
  app_description.data_dir = dir.path() / "com.tesvarn.app";
  TestApp t = TestApp::build(std::move(b), std::move(app_description));

  const std::string long_text(100000, 'x');
  const std::string cut = long_text.substr(0, 200) + "\u2026";
  const std::string service_key = "plugin:sql|" + long_text;
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"launch_app", {{"path", long_text}}, "launch failed: " + cut + " is not a program of the application catalog"},
      {long_text, Json::object(), "Command " + cut + " not found"},
      {service_key, Json::object(), "Command " + service_key.substr(0, 200) + "\u2026 not allowed by ACL"},
      {"plugin:fs|read_file", {{"path", long_text}}, "forbidden path: " + cut},
      {"plugin:fs|read_file", {{"path", Json::array({long_text})}}, "forbidden path: [\"" + long_text.substr(0, 198) + "\u2026"},
      {"plugin:shell|spawn", {{"program", long_text}}, "program not allowed on the configured shell scope: " + cut},
      {"plugin:path|resolve_directory", {{"directory", long_text}},
       "invalid args `directory` for command `resolve_directory`: invalid type: string \"" + cut + "\", expected u16"},
      {"plugin:sql|load", {{"db", long_text}},
       "invalid database name \"" + cut + "\": it must start with \"sqlite:\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd.substr(0, 40));
    EXPECT_EQ(t.answer(c.cmd, c.args), "error: " + c.error);
  }

  // Arguments that are not JSON: the reader's message quotes the token it
  // stopped in, cut.
  const Json bad_args = {{"key", t.app->run_key()}, {"id", 900}, {"cmd", "launch_app"}, {"args", "\"" + long_text}};
  t.host->delivered.clear();
  t.app->on_page_message("main", platform::testing::kOwnPage, bad_args.dump());
  ASSERT_TRUE(t.host->wait_for_deliveries(1));
  EXPECT_EQ(Json::parse(t.host->delivered.at(0).text)["error"],
            "invalid args for command `launch_app`: the arguments are not valid JSON ([json.exception.parse_error.101] "
            "parse error at line 1, column 100002: syntax error while parsing value - invalid string: missing closing "
            "quote; last read: '\"" + long_text.substr(0, 199) + "\u2026')");

  // A call with a wrong run key gets no answer, and its line on standard
  // error names only the start of the command.
  ::testing::internal::CaptureStderr();
  t.host->delivered.clear();
  t.app->on_page_message("main", platform::testing::kOwnPage,
                         t.envelope(901, long_text, Json::object(), std::string(t.app->run_key().size(), 'k')));
  // A long message is read off the main thread: the call after it is
  // answered in its turn, once the dropped one has been read.
  EXPECT_EQ(t.answer("updater_configured"), true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "nimbo: dropped command \"" + cut + "\" from window main: wrong run key\n");
  EXPECT_EQ(t.host->delivered.size(), 1u);  // that answer alone
}

TEST(Dispatch, RawBytesReachOnlyCommandsThatReadNoArgument) {
  TempDir dir;
  Recorder r;
  TestApp t = app_with({recording_table(&r)}, dir);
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
  TestApp t = app_with({recording_table(&r)}, dir);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t.answer("install_pending_update"), "error: Command install_pending_update ended without an answer");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("updates/install.cpp:1:1: unexpected installer state"), std::string::npos) << err;
  EXPECT_EQ(t.answer("updater_configured"), true);
}

TEST(Dispatch, CommandsWithoutARowAreNotHandled) {
  TempDir dir;
  TestApp t = app_with({}, dir);
  for (const char* name : {"read_catalog", "updater_configured", "launch_app", "check_for_update",
                           "download_pending_update", "install_pending_update"}) {
    EXPECT_EQ(t.answer(name, {{"path", "/usr/bin/true"}}), "error: Command " + std::string(name) + " not found");
  }
}

TEST(Dispatch, AKeyInTwoTablesIsAnInternalFault) {
  Recorder r;
  platform::AppBuilder b;
  b.commands(catalog::commands());
  EXPECT_THROW(b.commands(recording_table(&r)), InternalFault);
  EXPECT_THROW(b.commands({{"plugin:app|version", RunsOn::MainThread, [](Invocation&) -> Result<Json> { return Json(1); }}}),
               InternalFault);
}

TEST(Dispatch, ThisBuildHasTheCatalogTheSessionCopyAndTheUpdateCommands) {
  std::vector<std::string> keys;
  const config::AppContext context = config::build_app_context(nimbo::AssetTable());
  for (const platform::CommandTable& table :
       app_command_tables(context, std::make_shared<updates::PendingUpdate>(), std::make_shared<platform::SerialExecutor>())) {
    for (const platform::Command& row : table) keys.push_back(row.key + (row.runs_on == RunsOn::MainThread ? " main" : " task"));
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"check_for_update task", "download_pending_update task",
                                            "forget_remembered_session main", "install_pending_update task",
                                            "launch_app task", "read_catalog main", "remember_session main",
                                            "remembered_session main", "updater_configured main"}));
}

}  // namespace
}  // namespace nimbo::shell
