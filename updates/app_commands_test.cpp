#include "updates/app_commands.h"
#include "updates/curl_http.h"
#include "config/deployment_settings.h"
#include "platform/testing/test_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace nimbo::updates {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/nimbo-runner-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

fs::path write_script(const fs::path& dir, const fs::path& out, mode_t mode) {
  const fs::path script = dir / "runner.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".part' && mv '" << out.string()
                        << ".part' '" << out.string() << "'\n";
  ::chmod(script.c_str(), mode);
  return script;
}

TEST(RunnerLauncher, StartsTheRunnerWithTheInstallerAndItsParameters) {
  TempDir dir;
  const fs::path out = dir.path / "args";
  RunnerLauncher launcher(write_script(dir.path, out, 0755).string());
  ASSERT_TRUE(launcher.launch("/tmp/x/Nimbo-0.2.13-installer.exe", "/P /R /UPDATE /ARGS \"a b\""));
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/tmp/x/Nimbo-0.2.13-installer.exe|/P /R /UPDATE /ARGS \"a b\"|");
}

TEST(RunnerLauncher, ARunnerThatCannotStartIsAnError) {
  TempDir dir;
  const fs::path out = dir.path / "args";
  const std::string not_executable = write_script(dir.path, out, 0644).string();
  const std::pair<std::string, std::string> cases[] = {
      {"", "the installer cannot be started: no installer runner is set (NIMBO_INSTALLER_RUNNER)"},
      {not_executable, "the installer runner `" + not_executable + "` cannot be started: Permission denied (os error 13)"},
      {"/no/such/runner", "the installer runner `/no/such/runner` cannot be started: No such file or directory (os error 2)"},
      {"no-such-runner-program", "the installer runner `no-such-runner-program` cannot be started: program not found"},
  };
  for (const auto& [runner, error] : cases) {
    Status s = RunnerLauncher(runner).launch("/tmp/i.exe", "/P /R /UPDATE /ARGS");
    ASSERT_FALSE(s) << runner;
    EXPECT_EQ(s.error(), error);
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(CurlClient, AnUnreadableCaFileIsAnErrorBeforeAnythingIsSent) {
  std::unique_ptr<HttpClient> http = make_curl_client("/no/such/ca.pem");
  bool head = false;
  Status s = http->get(HttpRequest{"https://127.0.0.1:1/x", {}, user_agent(), feed_limits()},
                       [&](const HttpHead&) { return head = true; }, [](std::span<const std::uint8_t>) { return true; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "error building the HTTP client: the CA file /no/such/ca.pem cannot be read: No such file or directory (os "
            "error 2)");
  EXPECT_FALSE(head);
}

TEST(CurlClient, OnlyHttpsIsFetched) {
  std::unique_ptr<HttpClient> http = make_curl_client("");
  Status s = http->get(HttpRequest{"http://127.0.0.1:1/x", {}, user_agent(), feed_limits()},
                       [](const HttpHead&) { return true; }, [](std::span<const std::uint8_t>) { return true; });
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("error sending request for url (http://127.0.0.1:1/x): "), std::string::npos) << s.error();
}

// The real rows through the router, over the managed settings as start-up registers them.
TEST(CommandTable, TheRowsReadTheManagedSettings) {
  platform::testing::TempDir dir;
  platform::AppBuilder b;
  b.manage(std::make_shared<PendingUpdate>());
  b.manage(std::make_shared<config::DeploymentSettings>(
      config::DeploymentSettings{"", "http://127.0.0.1:1/latest.json", "", "", ""}));
  b.manage(std::make_shared<config::UpdaterSettings>());
  b.commands(commands());
  platform::testing::TestApp t =
      platform::testing::TestApp::build(std::move(b), platform::testing::test_spec(dir.path() / "com.tesvarn.app"));
  EXPECT_EQ(t.answer("updater_configured"), true);
  EXPECT_EQ(t.answer("check_for_update"),
            "error: The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_EQ(t.answer("download_pending_update"), "error: no pending update");
  EXPECT_EQ(t.answer("install_pending_update"), "error: no pending update");
  EXPECT_TRUE(t.host->calls.empty());  // no window was hidden
}

TEST(ProcessArguments, TheProgramPathComesFirst) {
  const std::vector<std::string> args = process_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("nimbo_updates_tests"), std::string::npos);
}

}  // namespace
}  // namespace nimbo::updates
