#include "updates/app_commands.h"
#include "updates/curl_http.h"
#include "base/echo.h"
#include "config/deployment_settings.h"
#include "platform/testing/test_app.h"
#include "updates/commands.h"
#include "updates/installer_runner.h"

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

TEST(CurlClient, ErrorsQuoteOnlyTheStartOfTheAddress) {
  // Addresses as long as a feed may name: a path of 3,000,000 characters, a host of 2 MB.
  const std::string long_path = "https://127.0.0.1:1/" + std::string(3'000'000, 'p');
  const std::string long_host = "https://" + std::string(2'000'000, 'h') + ".test/x";
  std::unique_ptr<HttpClient> http = make_curl_client("");
  for (const std::string& url : {long_path, long_host}) {
    Status s = http->get(HttpRequest{url, {}, user_agent(), feed_limits()}, [](const HttpHead&) { return true; },
                         [](std::span<const std::uint8_t>) { return true; });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with("error sending request for url (" + echo(url) + "): ")) << s.error().substr(0, 300);
    EXPECT_LT(s.error().size(), 3 * kEchoLength) << s.error().substr(0, 300);
  }
}

UpdateSettings settings_with(std::string_view feed, std::string ca_file = "") {
  return UpdateSettings{nimbo::HttpsUrl::of(nimbo::Url::parse(feed).value()).value(),
                        std::move(ca_file),
                        "",
                        nimbo::MinisignPublicKey(),
                        config::InstallMode::Passive,
                        "Nimbo",
                        nimbo::SemVer::parse("0.2.12").value()};
}

// The real rows through the router, over the settings and the pending update they are given.
TEST(CommandTable, TheRowsReadTheSettingsTheyAreGiven) {
  platform::testing::TempDir dir;
  const auto app_with = [&](UpdateSettings settings, std::shared_ptr<PendingUpdate> pending) {
    platform::AppBuilder b;
    b.commands(commands(std::move(settings), std::move(pending)));
    return platform::testing::TestApp::build(std::move(b),
                                             platform::testing::test_description(dir.path() / "com.tesvarn.app"));
  };
  // The CA file of the settings: the client cannot be built, nothing is sent.
  platform::testing::TestApp t = app_with(settings_with("https://127.0.0.1:1/latest.json", "/no/such/ca.pem"),
                                          std::make_shared<PendingUpdate>());
  EXPECT_EQ(t.answer("updater_configured"), true);
  EXPECT_EQ(t.answer("check_for_update"),
            "error: error building the HTTP client: the CA file /no/such/ca.pem cannot be read: No such file or "
            "directory (os error 2)");
  EXPECT_EQ(t.answer("download_pending_update"), "error: no pending update");
  EXPECT_EQ(t.answer("install_pending_update"), "error: no pending update");
  EXPECT_TRUE(t.host->calls.empty());  // no window was hidden

  // The feed of the settings is the address asked for.
  platform::testing::TestApp feed = app_with(settings_with("https://127.0.0.1:1/latest.json"),
                                             std::make_shared<PendingUpdate>());
  const std::string answer = feed.answer("check_for_update").get<std::string>();
  EXPECT_EQ(answer.rfind("error: error sending request for url (https://127.0.0.1:1/latest.json): ", 0), 0u)
      << answer;

  // The pending update handed in is the one the rows use.
  auto pending = std::make_shared<PendingUpdate>();
  ASSERT_TRUE(pending->with_lock([](PendingState& s) { s.found_update = FoundUpdate{}; }));
  platform::testing::TestApp held = app_with(settings_with("https://127.0.0.1:1/latest.json"), pending);
  EXPECT_EQ(held.answer("install_pending_update"), "error: update not downloaded");
  EXPECT_TRUE(pending->empty());
}

// What an install killed in an earlier run left: its folder, still marked unfinished, locked by nobody.
fs::path killed_install_folder(const fs::path& root, std::string_view random) {
  const fs::path folder = root / ("Nimbo-0.2.13-updater-" + std::string(random));
  fs::create_directories(folder);
  std::ofstream(folder / ".unfinished");
  std::ofstream(folder / "data-1.bin") << "half";
  return folder;
}

TEST(CommandTable, TheRunsFirstUpdateCommandRemovesWhatKilledInstallsLeft) {
  platform::testing::TempDir dir;
  platform::testing::TempDir root;
  const platform::testing::ScopedEnv tmpdir("TMPDIR", root.path().c_str());
  const fs::path first = killed_install_folder(root.path(), "aB3dE9");
  const fs::path other = root.path() / "Other-0.2.13-updater-aB3dE9";
  fs::create_directories(other);
  std::ofstream(other / ".unfinished");

  platform::AppBuilder b;
  b.commands(commands(settings_with("https://127.0.0.1:1/latest.json"), std::make_shared<PendingUpdate>()));
  platform::testing::TestApp t =
      platform::testing::TestApp::build(std::move(b), platform::testing::test_description(dir.path() / "com.tesvarn.app"));
  EXPECT_EQ(t.answer("updater_configured"), true);
  EXPECT_TRUE(fs::exists(first)) << "the set-up answer looks at nothing";
  EXPECT_EQ(t.answer("download_pending_update"), "error: no pending update");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(other)) << "only this program's install folders";

  // Once a run: a later command leaves what appeared since to the installs.
  const fs::path later = killed_install_folder(root.path(), "Zz0Yy1");
  EXPECT_EQ(t.answer("download_pending_update"), "error: no pending update");
  EXPECT_TRUE(fs::exists(later));
}

// A progress event reaches the page byte for byte as it did when its payload
// was read back into a JSON value and the event written whole.
TEST(ProgressEvents, ThePageGetsThePayloadAsWritten) {
  platform::testing::TempDir dir;
  platform::testing::TestApp t = platform::testing::TestApp::build(
      platform::AppBuilder(), platform::testing::test_description(dir.path() / "com.tesvarn.app"));
  const Json progress_id = t.answer("plugin:event|listen", {{"event", kProgressEvent}, {"handler", 7}});
  const Json finished_id = t.answer("plugin:event|listen", {{"event", kFinishedEvent}, {"handler", 8}});
  ASSERT_TRUE(progress_id.is_number() && finished_id.is_number());
  // The event as the page got it before: the payload parsed, the event written as one value.
  const auto as_before = [](std::uint32_t handler, std::string_view event, const Json& id, std::string_view payload) {
    Json m = Json::object();
    m["kind"] = "event";
    m["handler"] = handler;
    m["event"] = event;
    m["id"] = id;
    m["payload"] = Json::parse(payload);
    return m.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  const auto delivered = [&](std::string_view event, std::string_view payload) {
    const std::size_t before = t.host->delivered.size();
    t.app->emit_json_text(std::string(event), std::string(payload));
    EXPECT_EQ(t.host->delivered.size(), before + 1);
    return t.host->delivered.back().text;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::pair<std::uint64_t, std::optional<std::uint64_t>> cases[] = {
      {300, 1000}, {1, 3}, {1000, 1000}, {5, 3}, {7, std::nullopt}, {7, 0},
      {max, max},  {123456789, 987654321987}, {1, 16777217}, {0, 1},
  };
  for (const auto& [downloaded, total] : cases) {
    const auto [event, payload] =
        make_progress_event(kProgressEvent, DownloadProgress{downloaded, total, progress_percent(downloaded, total)});
    EXPECT_EQ(delivered(event, payload), as_before(7, event, progress_id, payload));
  }
  EXPECT_EQ(delivered(kFinishedEvent, "null"), as_before(8, kFinishedEvent, finished_id, "null"));
}

TEST(ProcessArguments, TheProgramPathComesFirst) {
  const std::vector<std::string> args = process_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("nimbo_updates_tests"), std::string::npos);
}

}  // namespace
}  // namespace nimbo::updates
