// The copy's three commands as the page calls them through the router.
#include "shell/session/commands.h"

#include <gtest/gtest.h>

#include "platform/testing/test_app.h"
#include "shell/session/remembered_session.h"

namespace nimbo::shell::session {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using platform::testing::TestApp;

TestApp app_over(const fs::path& data_dir) {
  platform::AppBuilder b;
  b.commands(commands(std::make_shared<platform::SerialExecutor>()));
  return TestApp::build(std::move(b), platform::testing::test_description(data_dir));
}

const Json kAlice = {{"token", "alice.token"}, {"user", R"({"id":5,"login":"alice"})"}};

TEST(SessionCopyCommands, KeepReadAndForgetTheCopyInTheDataFolder) {
  TempDir dir;
  TestApp t = app_over(dir.path());
  EXPECT_EQ(t.answer("remembered_session"), nullptr);
  EXPECT_EQ(t.answer("remember_session", kAlice), nullptr);
  EXPECT_TRUE(fs::exists(dir.path() / kCopyFile));
  EXPECT_EQ(t.answer("remembered_session", {{"ignored", 1}}), kAlice);
  EXPECT_EQ(t.answer("forget_remembered_session"), nullptr);
  EXPECT_EQ(t.answer("remembered_session"), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / kCopyFile));
  EXPECT_EQ(t.answer("forget_remembered_session"), nullptr);  // nothing there: no error
}

TEST(SessionCopyCommands, RunInTheOrderThePageSentThem) {
  TempDir dir;
  TestApp t = app_over(dir.path());
  // A sign-in with a large user, a sign-out at once after it, and again:
  // whatever each takes, the last one sent decides.
  const Json large = {{"token", "alice.token"}, {"user", R"({"avatar_url":")" + std::string(1 << 20, 'A') + "\"}"}};
  for (int round = 0; round < 3; ++round) {
    t.app->on_page_message("main", platform::testing::kOwnPage, t.envelope(900 + 2 * round, "remember_session", large));
    t.app->on_page_message("main", platform::testing::kOwnPage,
                           t.envelope(901 + 2 * round, "forget_remembered_session", Json::object()));
  }
  EXPECT_EQ(t.answer("remembered_session"), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / kCopyFile));
}

TEST(SessionCopyCommands, RefuseBadArgumentsAndOtherPagesWithoutWriting) {
  TempDir dir;
  TestApp t = app_over(dir.path());
  const std::string args = "error: invalid args ";
  struct Case {
    std::string cmd;
    Json args;
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"remember_session", {{"user", "{}"}}, platform::testing::kOwnPage,
       "error: invalid args `token` for command `remember_session`: command remember_session missing required key token"},
      {"remember_session", {{"token", "t"}, {"user", Json::object()}}, platform::testing::kOwnPage,
       "error: invalid args `user` for command `remember_session`: invalid type: map, expected a string"},
      {"remember_session", {{"token", ""}, {"user", "{}"}}, platform::testing::kOwnPage,
       "error: the remembered session could not be kept: the token is empty"},
      {"remember_session", kAlice, "https://example.com/", "error: Command remember_session not allowed by ACL"},
      {"remembered_session", Json::object(), "https://example.com/",
       "error: Command remembered_session not allowed by ACL"},
      {"forget_remembered_session", Json::object(), "nimbo://localhost.evil.com/",
       "error: Command forget_remembered_session not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump() + " " + c.url);
    EXPECT_EQ(t.answer(c.cmd, c.args, c.url), c.error);
    EXPECT_FALSE(fs::exists(dir.path() / kCopyFile));
  }
  // A foreign page cannot remove the copy either.
  ASSERT_EQ(t.answer("remember_session", kAlice), nullptr);
  EXPECT_EQ(t.answer("forget_remembered_session", Json::object(), "https://example.com/"),
            "error: Command forget_remembered_session not allowed by ACL");
  EXPECT_EQ(t.answer("remembered_session"), kAlice);
}

TEST(SessionCopyCommands, WithoutAHomeFolderFailWithAText) {
  ScopedEnv no_home("HOME", nullptr);
  ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  ::testing::internal::CaptureStderr();  // the program says once that nothing is kept
  TestApp t = app_over(fs::path());
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(t.app->data_dir().empty());
  const std::string error = "error: the application data folder is unknown: the remembered session is not kept";
  EXPECT_EQ(t.answer("remembered_session"), error);
  EXPECT_EQ(t.answer("remember_session", kAlice), error);
  EXPECT_EQ(t.answer("forget_remembered_session"), error);
}

}  // namespace
}  // namespace nimbo::shell::session
