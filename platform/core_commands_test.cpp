/*
 * Drives the core command table through a TestApp built from a plain AppBuilder and a test
 * description rooted in a fresh temporary folder. The tests cover folder resolution as HOME and
 * the XDG variables change, path joining, the window commands against a host that records each
 * call, and listen's checks of its arguments. Each answer is the command's Json result, or an
 * "error: …" string when the command fails.
 */
#include "platform/core_commands.h"

#include <gtest/gtest.h>

#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

// t_ is declared after dir_, so it is destroyed first: the application goes before its temporary
// folder.
class CoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { t_ = TestApp::build(AppBuilder(), testing::test_description(dir_.path())); }
  TempDir dir_;
  TestApp t_;
};

TEST_F(CoreCommandsTest, ResolvesTheApplicationDataFolder) {
  {
    // ScopedEnv sets the variable only until the end of its block, so each block sees only its own
    // environment.
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 14}}), "/srv/data/com.tesvarn.app");
    EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 14}, {"path", "nimbo-local.db"}}),
              "/srv/data/com.tesvarn.app/nimbo-local.db");
  }
  {
    // A relative XDG_DATA_HOME is ignored, so the answer falls back to HOME with ".local/share"
    // appended.
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 14}}),
              "/home/ann/.local/share/com.tesvarn.app");
  }
  // A missing key is reported with the argument name and the command name, in the same shape as
  // the type errors below.
  EXPECT_EQ(t_.answer("plugin:path|resolve_directory", Json::object()),
            "error: invalid args `directory` for command `resolve_directory`: command resolve_directory missing "
            "required key directory");
  EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 99}}), "error: unknown folder 99");
}

TEST_F(CoreCommandsTest, WithoutAHomeFolderTheFoldersBelowItAreClearErrors) {
  // A null value unsets the variable for the rest of the test.
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  // Each folder names exactly the variables it consulted; folder 14 adds that nothing is kept in
  // this session.
  const struct {
    int directory;
    const char* answer;
  } cases[] = {
      {14, "error: the application data folder is unknown: no home folder (HOME and XDG_DATA_HOME are unset); "
           "nothing is kept in this session"},
      {4, "error: no home folder (HOME and XDG_DATA_HOME are unset)"},
      {16, "error: no home folder (HOME and XDG_CACHE_HOME are unset)"},
      {21, "error: no home folder (HOME is unset)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", c.directory}}), c.answer) << c.directory;
  }
  {
    // A relative value counts as unset, and the message says why it was not used.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 4}}),
              "error: no home folder (HOME is unset and XDG_DATA_HOME is not an absolute path)");
  }
  // A folder of its own variable needs no home; the temporary folder needs neither.
  ScopedEnv absolute("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 14}}), "/srv/data/com.tesvarn.app");
  // Only the first character is checked, because the temporary folder's answer depends on the
  // machine.
  EXPECT_EQ(t_.answer("plugin:path|resolve_directory", {{"directory", 12}}).get<std::string>().front(), '/');
}

TEST_F(CoreCommandsTest, JoinsPaths) {
  EXPECT_EQ(t_.answer("plugin:path|join", {{"paths", {"/root/.local/share/com.tesvarn.app", "nimbo-local.db"}}}),
            "/root/.local/share/com.tesvarn.app/nimbo-local.db");
  // Empty parts and "." drop out and ".." removes the part before it: "a", then "a/b", then "a/c".
  EXPECT_EQ(t_.answer("plugin:path|join", {{"paths", {"a", "", "./b", "../c"}}}), "a/c");
  // An empty list joins to ".", not to an empty string.
  EXPECT_EQ(t_.answer("plugin:path|join", {{"paths", Json::array()}}), ".");
  EXPECT_EQ(t_.answer("plugin:path|join", {{"paths", "a"}}),
            "error: invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence");
}

TEST_F(CoreCommandsTest, WindowCommandsDriveTheNamedWindow) {
  EXPECT_EQ(t_.answer("plugin:window|is_maximized", {{"label", "main"}}), false);
  EXPECT_EQ(t_.answer("plugin:window|toggle_maximize", {{"label", "main"}}), nullptr);
  EXPECT_EQ(t_.answer("plugin:window|is_maximized", {{"label", "main"}}), true);
  EXPECT_EQ(t_.answer("plugin:window|internal_toggle_maximize", {{"label", "main"}}), nullptr);
  // With no label, the command acts on the window that made the call, which is "main" here.
  EXPECT_EQ(t_.answer("plugin:window|is_maximized"), false);  // no label: the caller's window
  EXPECT_EQ(t_.answer("plugin:window|minimize", {{"label", "main"}}), nullptr);
  EXPECT_EQ(t_.answer("plugin:window|start_dragging", {{"label", "main"}}), nullptr);
  // Labels are matched case-sensitively.
  EXPECT_EQ(t_.answer("plugin:window|minimize", {{"label", "Main"}}), "error: window not found");
  EXPECT_EQ(t_.answer("plugin:window|minimize", {{"label", 1}}),
            "error: invalid args `label` for command `minimize`: invalid type: integer `1`, expected a string");
  // The refused drag still reaches the host and is recorded, which is why "start_dragging main"
  // appears twice below.
  t_.host->dragging_refused = true;
  EXPECT_EQ(t_.answer("plugin:window|start_dragging", {{"label", "main"}}),
            "error: the window system did not start moving the window");
  EXPECT_EQ(t_.answer("plugin:window|close", {{"label", "main"}}), nullptr);
  // Queries, unknown labels and badly typed arguments never reach the host, so they leave no entry
  // here.
  EXPECT_EQ(t_.host->calls,
            (std::vector<std::string>{"toggle_maximize main", "toggle_maximize main", "minimize main",
                                      "start_dragging main", "start_dragging main", "close main"}));
}

TEST_F(CoreCommandsTest, ListenChecksTheEventName) {
  EXPECT_EQ(t_.answer("plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}),
            "error: invalid args `event` for command `listen`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`.");
  // The handler must fit an unsigned 32-bit value, so -1 fails even though the event name is
  // valid.
  EXPECT_EQ(t_.answer("plugin:event|listen", {{"event", "ok"}, {"handler", -1}}),
            "error: invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32");
  // Listening twice with the same event and handler returns two distinct ids.
  const Json a = t_.answer("plugin:event|listen", {{"event", "a:b/c_d-e"}, {"handler", 1}});
  const Json b = t_.answer("plugin:event|listen", {{"event", "a:b/c_d-e"}, {"handler", 1}});
  ASSERT_TRUE(a.is_number() && b.is_number());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace nimbo::platform
