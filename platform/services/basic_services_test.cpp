#include <gtest/gtest.h>

#include <fstream>

#include "platform/process_launch.h"
#include "platform/services/services.h"
#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::TempDir;
using testing::TestApp;

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b;
    b.plugin(make_sql_service());
    b.plugin(make_child_process_service());
    b.plugin(make_fs_service());
    b.plugin(make_process_service());
    b.plugin(make_updater_service());
    t_ = TestApp::build(std::move(b), testing::test_spec(dir_.path()));
  }
  TempDir dir_;
  TestApp t_;
};

TEST_F(ServicesTest, TheEmptyFileScopeAllowsNoPath) {
  const std::string inside = (dir_.path() / "catalog.json").string();
  std::ofstream(inside) << "[]";
  for (const std::string& path : {inside, std::string("/etc/passwd"), std::string("../x")}) {
    EXPECT_EQ(t_.answer("plugin:fs|read_file", {{"path", path}}), "error: forbidden path: " + path);
    EXPECT_EQ(t_.answer("plugin:fs|exists", {{"path", path}}), "error: forbidden path: " + path);
  }
  EXPECT_EQ(t_.answer("plugin:fs|read_file", Json::object()),
            "error: invalid args `path` for command `read_file`: command read_file missing required key path");
}

TEST_F(ServicesTest, ThePageMayStartNoProgram) {
  EXPECT_EQ(t_.answer("plugin:shell|spawn", {{"program", "sh"}, {"args", {"-c", "touch /tmp/x"}}}),
            "error: program not allowed on the configured shell scope: sh");
  EXPECT_EQ(t_.answer("plugin:shell|execute", {{"program", "/bin/true"}}),
            "error: program not allowed on the configured shell scope: /bin/true");
  EXPECT_EQ(t_.answer("plugin:shell|spawn", {{"program", 1}}),
            "error: invalid args `program` for command `spawn`: invalid type: integer `1`, expected a string");
}

TEST_F(ServicesTest, TheUpdaterHandlesNothingYet) {
  EXPECT_EQ(t_.app->plugin_names(), (std::vector<std::string>{"sql", "shell", "fs", "process", "updater"}));
  // Granted in the test rules only for the window commands above; an update command answers the ACL or not-found text.
  EXPECT_EQ(t_.answer("plugin:updater|check"), "error: Command plugin:updater|check not allowed by ACL");
}

TEST(ChildProcess, NativeCallersStartDetachedPrograms) {
  const Result<int> ok = spawn_detached("true");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_GT(ok.value(), 0);
  const Result<int> missing = spawn_detached("/nonexistent/program");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(spawn_detached("").error(), "program path has no file name");
}

}  // namespace
}  // namespace nimbo::platform
