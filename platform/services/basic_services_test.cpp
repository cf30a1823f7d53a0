/*
 * Tests the four services through a test app that routes page messages. The fs and shell rows
 * refuse every path and program, argument errors come first with exact texts, and keys in no table
 * are not found. One fixture keeps the test access rules, under which ungranted keys are refused
 * by the access check. The other allows every key, so each service's own answer reaches the page,
 * and it records whether the reply came during on_page_message or only after the host drained.
 * Running its cases in order also takes one SQL database through load, statements and close.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process_launch.h"
#include "platform/services/services.h"
#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::TempDir;
using testing::TestApp;

// A builder with the platform's four services, in their start-up order.
AppBuilder with_every_service() {
  // service_names() reports the services in this registration order, as the test further down
  // checks.
  AppBuilder b;
  b.service(make_sql_service());
  b.service(make_child_process_service());
  b.service(make_fs_service());
  b.service(make_process_service());
  return b;
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b = with_every_service();
    // Each test gets a fresh app over its own temporary folder.
    t_ = TestApp::build(std::move(b), testing::test_description(dir_.path()));
  }
  TempDir dir_;
  TestApp t_;
};

TEST_F(ServicesTest, TheEmptyFileScopeAllowsNoPath) {
  // A file that exists in the test folder is refused just like an outside path or a relative one.
  const std::string inside = (dir_.path() / "catalog.json").string();
  std::ofstream(inside) << "[]";
  for (const std::string& path : {inside, std::string("/etc/passwd"), std::string("../x")}) {
    EXPECT_EQ(t_.answer("plugin:fs|read_file", {{"path", path}}), "error: forbidden path: " + path);
    EXPECT_EQ(t_.answer("plugin:fs|exists", {{"path", path}}), "error: forbidden path: " + path);
  }
  // With no path given, the argument error comes before the refusal.
  EXPECT_EQ(t_.answer("plugin:fs|read_file", Json::object()),
            "error: invalid args `path` for command `read_file`: command read_file missing required key path");
}

TEST_F(ServicesTest, ThePageMayStartNoProgram) {
  EXPECT_EQ(t_.answer("plugin:shell|spawn", {{"program", "sh"}, {"args", {"-c", "touch /tmp/x"}}}),
            "error: program not allowed on the configured shell scope: sh");
  EXPECT_EQ(t_.answer("plugin:shell|execute", {{"program", "/bin/true"}}),
            "error: program not allowed on the configured shell scope: /bin/true");
  // A mistyped program fails in read_arg before any scope check.
  EXPECT_EQ(t_.answer("plugin:shell|spawn", {{"program", 1}}),
            "error: invalid args `program` for command `spawn`: invalid type: integer `1`, expected a string");
}

TEST_F(ServicesTest, TheUpdateCommandsAreTheApplicationsOwnNotAService) {
  EXPECT_EQ(t_.app->service_names(), (std::vector<std::string>{"sql", "shell", "fs", "process"}));
  // Not granted in the test rules; with every key allowed it is not found (EveryServiceCommand).
  EXPECT_EQ(t_.answer("plugin:updater|check"), "error: Command plugin:updater|check not allowed by ACL");
}

// Every command of every service, with what it answers and whether the
// answer is given before the router returns (on the main thread) or later
// (the SQL service answers from its own threads). Every key is allowed here,
// so that what the page gets is the services' own answer.
class EveryServiceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b = with_every_service();
    AppDescription app_description = testing::test_description(dir_.path());
    // Every access request passes, so the replies below come from the services rather than from
    // the access check.
    app_description.access = [](const AccessRequest&) { return ok_status(); };
    t_ = TestApp::build(std::move(b), std::move(app_description));
  }
  void TearDown() override { t_.app->shutdown(); }

  struct Said {
    Json answer;
    bool at_once = false;  // delivered before on_page_message returned
  };
  Said say(std::string_view cmd, const Json& args) {
    // Deliveries before this index belong to earlier commands; only later ones are searched.
    const std::size_t before = t_.host->delivered.size();
    const std::uint64_t id = 100000 + t_.next_id;
    t_.app->on_page_message("main", testing::kOwnPage, t_.envelope(id, cmd, args));
    Said said;
    // Anything with this id delivered before draining was sent during on_page_message itself,
    // which is what at_once records.
    for (std::size_t i = before; i < t_.host->delivered.size(); ++i) {
      if (Json::parse(t_.host->delivered[i].text)["id"] == id) said.at_once = true;
    }
    // Drains the host, scans new deliveries for the reply with this id, and otherwise waits for
    // one more delivery. If that wait fails, the answer stays null.
    for (std::size_t seen = before;;) {
      t_.host->drain();
      for (; seen < t_.host->delivered.size(); ++seen) {
        const Json m = Json::parse(t_.host->delivered[seen].text);
        if (m["kind"] != "reply" || m["id"] != id) continue;
        // An error becomes the string "error: " plus its message, so each case compares a success
        // value or an error as a single Json.
        said.answer = m["ok"].get<bool>() ? m["value"] : Json("error: " + m["error"].get<std::string>());
        return said;
      }
      if (!t_.host->wait_for_deliveries(seen + 1)) return said;
    }
  }

  TempDir dir_;
  TestApp t_;
};

TEST_F(EveryServiceCommand, AnswersAsItAlwaysHas) {
  const std::string invalid = "error: invalid args ";
  struct Case {
    std::string cmd;
    Json args;
    Json answer;
    bool at_once;
  };
  // One database name runs through the whole table, so the cases depend on their order. The insert
  // comes before the selects that expect [{"v":7}], and close answers true only for the loaded
  // database.
  const std::string db = "sqlite:every.db";
  std::vector<Case> cases = {
      // sql: arguments are read in this order, and their errors answered at once.
      {"plugin:sql|load", Json::object(), invalid + "`db` for command `load`: command load missing required key db", true},
      {"plugin:sql|load", {{"db", "every.db"}}, "error: invalid database name \"every.db\": it must start with \"sqlite:\"", true},
      {"plugin:sql|load", {{"db", db}}, db, false},
      {"plugin:sql|execute", {{"query", 1}}, invalid + "`db` for command `execute`: command execute missing required key db", true},
      {"plugin:sql|execute", {{"db", db}, {"values", 1}}, invalid + "`query` for command `execute`: command execute missing required key query", true},
      {"plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE t (v)"}, {"values", 1}},
       invalid + "`values` for command `execute`: invalid type: integer `1`, expected a sequence", true},
      {"plugin:sql|execute", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}, "error: database sqlite:other.db is not loaded", true},
      {"plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE t (v)"}}, {{"rowsAffected", 0}, {"lastInsertId", 0}}, false},
      {"plugin:sql|execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {7}}},
       {{"rowsAffected", 1}, {"lastInsertId", 1}}, false},
      {"plugin:sql|select", {{"query", 1}}, invalid + "`db` for command `select`: command select missing required key db", true},
      {"plugin:sql|select", {{"db", db}}, invalid + "`query` for command `select`: command select missing required key query", true},
      {"plugin:sql|select", {{"db", db}, {"query", "SELECT v FROM t"}, {"values", "x"}},
       invalid + "`values` for command `select`: invalid type: string \"x\", expected a sequence", true},
      {"plugin:sql|select", {{"db", db}, {"query", "SELECT v FROM t"}, {"values", nullptr}}, Json::parse(R"([{"v":7}])"), false},
      {"plugin:sql|select", {{"db", db}, {"query", "SELECT v FROM t"}}, Json::parse(R"([{"v":7}])"), false},
      {"plugin:sql|close", {{"db", 5}}, invalid + "`db` for command `close`: invalid type: integer `5`, expected a string", true},
      {"plugin:sql|close", {{"db", "sqlite:other.db"}}, false, true},
      {"plugin:sql|close", {{"db", db}}, true, false},
      {"plugin:sql|close", Json::object(), false, true},
      // shell
      {"plugin:shell|spawn", Json::object(), invalid + "`program` for command `spawn`: command spawn missing required key program", true},
      {"plugin:shell|spawn", {{"program", "sh"}}, "error: program not allowed on the configured shell scope: sh", true},
      {"plugin:shell|execute", {{"program", true}},
       invalid + "`program` for command `execute`: invalid type: boolean `true`, expected a string", true},
      {"plugin:shell|execute", {{"program", "/bin/true"}}, "error: program not allowed on the configured shell scope: /bin/true", true},
      {"plugin:shell|open", Json::object(), invalid + "`path` for command `open`: command open missing required key path", true},
      {"plugin:shell|open", {{"path", "https://example.com/"}}, "error: path not allowed on the configured scope: https://example.com/", true},
      // fs (the path commands follow below)
      {"plugin:fs|read_text_file_lines_next", Json::object(),
       invalid + "`rid` for command `read_text_file_lines_next`: command read_text_file_lines_next missing required key rid", true},
      {"plugin:fs|read_text_file_lines_next", {{"rid", 5}}, "error: resource id 5 is invalid", true},
      // process (the answer comes before the program is told to end)
      {"plugin:process|exit", {{"code", "x"}}, invalid + "`code` for command `exit`: invalid type: string \"x\", expected i32", true},
      {"plugin:process|exit", {{"code", 3}}, nullptr, true},
      {"plugin:process|exit", Json::object(), nullptr, true},
      {"plugin:process|restart", {{"code", "x"}}, nullptr, true},
  };
  // Lists the same commands and keys as kPathCommands. Each entry yields three cases: the key
  // missing, a string path, and an array echoed as compact JSON.
  struct PathCommand {
    const char* command;
    const char* key;
  };
  for (const PathCommand pc : {PathCommand{"exists", "path"}, {"mkdir", "path"}, {"read_dir", "path"},
                               {"read_file", "path"}, {"read_text_file", "path"}, {"read_text_file_lines", "path"},
                               {"stat", "path"}, {"lstat", "path"}, {"open", "path"}, {"write_file", "path"},
                               {"write_text_file", "path"}, {"remove", "path"}, {"truncate", "path"},
                               {"create", "path"}, {"watch", "paths"}, {"rename", "oldPath"},
                               {"copy_file", "fromPath"}, {"size", "path"}}) {
    const std::string cmd = std::string("plugin:fs|") + pc.command;
    cases.push_back({cmd, Json::object(),
                     invalid + "`" + pc.key + "` for command `" + pc.command + "`: command " + pc.command +
                         " missing required key " + pc.key,
                     true});
    cases.push_back({cmd, {{pc.key, "/etc/passwd"}}, "error: forbidden path: /etc/passwd", true});
    // An array under the key is echoed as compact JSON rather than rejected as a wrong type.
    cases.push_back({cmd, {{pc.key, {"/a", 1}}}, "error: forbidden path: [\"/a\",1]", true});
  }
  // A command that no service has, a service that does not exist, keys that
  // name no service, and the platform's own services: nothing handles them.
  for (const std::string cmd :
       {"plugin:sql|drop", "plugin:sql|Load", "plugin:sql|load ", "plugin:sql|load|x", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:fs|scope-app", "plugin:fs|read_text_file_lines_nex", "plugin:process|quit",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:SQL|load", "plugin:nothing|at_all",
        "plugin:sql", "plugin:|load", "plugin:", "plugin:app|bundle_type", "plugin:menu|new", "plugin:tray|new",
        "plugin:image|new", "plugin:resources|close", "plugin:webview|print", "plugin:window|set_size",
        "plugin:event|x", "plugin:path|x"}) {
    // Keys must match exactly: a changed case, a trailing space, an extra segment or a truncated
    // name all miss, as do the keys of the platform's own services.
    cases.push_back({cmd, Json::object(), "error: Command " + cmd + " not found", true});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    const Said said = say(c.cmd, c.args);
    EXPECT_EQ(said.answer, c.answer);
    // at_once separates the rows answered on the main thread from the SQL statements answered
    // later from a database's thread.
    EXPECT_EQ(said.at_once, c.at_once);
  }
  // The exit cases reached the host's quit, and their null replies were still delivered first.
  EXPECT_TRUE(t_.host->quit_called);
}

TEST(ChildProcess, NativeCallersStartDetachedPrograms) {
  // A bare program name starts, and the result is a positive value.
  const Result<int> ok = spawn_detached("true");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_GT(ok.value(), 0);
  const Result<int> missing = spawn_detached("/nonexistent/program");
  ASSERT_FALSE(missing.ok());
  // A missing program reports the system's error text along with its number.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // An empty path fails with its own message.
  EXPECT_EQ(spawn_detached("").error(), "program path has no file name");
}

}  // namespace
}  // namespace nimbo::platform
