/*
 * Tests the App that AppBuilder builds: the order in which services are registered, replaced, set
 * up and exited, the rule that a command row belongs to exactly one table, what the host and the
 * first window are given, how the data folder follows the environment, and how page messages are
 * routed, refused, dropped, answered and matched to listeners. Most tests build through
 * TestApp::build over a FakeHost. They then read answers through TestApp::answer, or look at the
 * host's delivered texts after draining it, so that work posted to the main thread has run.
 */
#include "platform/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <tuple>

#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::FakeHost;
using testing::TempDir;
using testing::TestApp;
using ::testing::HasSubstr;

// A service that records its set-up and exit; "boom" throws, "later" answers from a task.
class RecordingService : public Service {
 public:
  // rows(name) keys both commands by this instance's own name, and every instance writes to the
  // one shared log, so the log shows the order of set-up and exit across services.
  RecordingService(std::string name, std::vector<std::string>* log, bool fail_setup = false)
      : Service(name, rows(name)), log_(log), fail_setup_(fail_setup) {}
  // The line is logged before the failure is returned, so a failed set-up still leaves its entry
  // in the log.
  Status setup(App&) override {
    log_->push_back("setup " + name());
    if (fail_setup_) return make_error("no database engine");
    return ok_status();
  }
  void exit(App&) override { log_->push_back("exit " + name()); }

  // "boom" throws an InternalFault on the main thread; "later" runs as a runtime task, so its
  // "done" arrives from off the main thread.
  static CommandTable rows(const std::string& name) {
    return {
        {"plugin:" + name + "|boom", RunsOn::MainThread,
         [](Invocation&) -> Result<Json> { throw InternalFault("unexpected state", "test.cpp:1:1"); }},
        {"plugin:" + name + "|later", RunsOn::RuntimeTask, [](Invocation&) -> Result<Json> { return Json("done"); }},
    };
  }

 private:
  std::vector<std::string>* log_;
  bool fail_setup_;
};

// Registering "shell" again moves it from second place to last: sql, shell, fs, process, updater
// becomes sql, fs, process, updater, shell, and set-up and exit both follow that new order.
TEST(AppBuilder, ARegistrationUnderATakenNameReplacesTheOldService) {
  std::vector<std::string> log;
  AppBuilder b;
  for (const char* name : {"sql", "shell", "fs", "process", "updater"}) {
    b.service(std::make_unique<RecordingService>(name, &log));
  }
  EXPECT_EQ(b.service_names(), (std::vector<std::string>{"sql", "shell", "fs", "process", "updater"}));
  b.service(std::make_unique<RecordingService>("shell", &log));
  EXPECT_EQ(b.service_names(), (std::vector<std::string>{"sql", "fs", "process", "updater", "shell"}));

  TempDir dir;
  TestApp t = TestApp::build(std::move(b), testing::test_description(dir.path()));
  EXPECT_EQ(log, (std::vector<std::string>{"setup sql", "setup fs", "setup process", "setup updater", "setup shell"}));
  t.app->shutdown();
  // The first five log entries are the set-ups, so everything from index 5 on was written by
  // shutdown.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 5, log.end()),
            (std::vector<std::string>{"exit sql", "exit fs", "exit process", "exit updater", "exit shell"}));
}

// Each case gives one service a single row and expects build to throw this exact text: a key the
// platform's own "app" table already holds, another service's prefix, "sqlx" (which merely begins
// with "sql"), and a key with no plugin prefix at all.
TEST(AppBuilder, EveryRowOfAServiceIsItsOwnAndInNoOtherTable) {
  const auto one = [](Json value) {
    return [value](Invocation&) -> Result<Json> { return value; };
  };
  struct Case {
    std::string service, key, fault;
  };
  const Case cases[] = {
      {"app", "plugin:app|version", "the command plugin:app|version is in two tables"},
      {"sql", "plugin:fs|read_file", "the command plugin:fs|read_file is not one of the sql service"},
      {"sql", "plugin:sqlx|load", "the command plugin:sqlx|load is not one of the sql service"},
      {"sql", "read_catalog", "the command read_catalog is not one of the sql service"},
  };
  for (const Case& c : cases) {
    AppBuilder b;
    b.service(std::make_unique<Service>(c.service, CommandTable{{c.key, RunsOn::MainThread, one(1)}}));
    TempDir dir;
    try {
      std::ignore = std::move(b).build(testing::test_description(dir.path()), testing::fake_host_factory());
      // Reaching this line means build accepted a row it should have refused.
      ADD_FAILURE() << c.key << " was taken";
    } catch (const InternalFault& f) {
      EXPECT_EQ(std::string(f.what()), c.fault);
    }
  }

  // A service of any other name is reached: "menu" is no name of the platform's own.
  AppBuilder b;
  // A service named "menu" may own "plugin:menu|…" rows, so the build succeeds.
  b.service(std::make_unique<Service>("menu", CommandTable{{"plugin:menu|new", RunsOn::MainThread, one("made")}}));
  TempDir dir;
  AppDescription app_description = testing::test_description(dir.path());
  // Every request is allowed here, so "plugin:menu|remove" gets past the access check and reaches
  // the router's not-found reply for a key that no row has.
  app_description.access = [](const AccessRequest&) { return ok_status(); };
  TestApp t = TestApp::build(std::move(b), std::move(app_description));
  EXPECT_EQ(t.answer("plugin:menu|new"), "made");
  EXPECT_EQ(t.answer("plugin:menu|remove"), "error: Command plugin:menu|remove not found");
}

TEST(AppBuilder, AFailedServiceSetUpFailsTheBuild) {
  std::vector<std::string> log;
  AppBuilder b;
  // Because sql's set-up fails, the build stops there: fs is never set up, and the error names the
  // service and its reason.
  b.service(std::make_unique<RecordingService>("sql", &log, /*fail_setup=*/true));
  b.service(std::make_unique<RecordingService>("fs", &log));
  TempDir dir;
  Result<std::unique_ptr<App>> built = std::move(b).build(testing::test_description(dir.path()), testing::fake_host_factory());
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "the sql service could not be set up: no database engine");
  EXPECT_EQ(log, (std::vector<std::string>{"setup sql"}));
}

TEST(AppBuilder, HandsTheHostTheDataFolderAndTheWindowsTheirBridge) {
  TempDir dir;
  FakeHost* host = nullptr;
  Result<std::unique_ptr<App>> built = AppBuilder().build(testing::test_description(dir.path()), testing::fake_host_factory(&host));
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(host->options.data_dir, dir.path());
  EXPECT_EQ(host->options.identifier, "com.tesvarn.app");
  // on_ready creates the description's one window. Its boot data carries the label, the origin,
  // the API base and the same 32-character run key that the App reports.
  built.value()->on_ready();
  ASSERT_EQ(host->created.size(), 1u);
  EXPECT_EQ(host->created[0].url, "nimbo://localhost/index.html");
  EXPECT_EQ(host->created[0].settings.min_width, 900);
  EXPECT_EQ(host->created[0].boot.window_label, "main");
  EXPECT_EQ(host->created[0].boot.origin, "nimbo://localhost");
  EXPECT_EQ(host->created[0].boot.api_base_url, "http://127.0.0.1:8787");
  EXPECT_EQ(host->created[0].boot.run_key, built.value()->run_key());
  EXPECT_EQ(built.value()->run_key().size(), 32u);
}

// With both variables unset and an empty data_dir in the description, the build still succeeds.
// The App and the host get an empty folder, so the profile stays in memory, and a single line goes
// to stderr.
TEST(AppBuilder, WithoutAHomeFolderThereIsNoDataFolderAndTheProgramSaysSoOnce) {
  using testing::ScopedEnv;
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  AppDescription app_description = testing::test_description({});
  FakeHost* host = nullptr;
  ::testing::internal::CaptureStderr();
  Result<std::unique_ptr<App>> built = AppBuilder().build(app_description, testing::fake_host_factory(&host));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_TRUE(built.value()->data_dir().empty());
  EXPECT_TRUE(host->options.data_dir.empty());
  EXPECT_EQ(said,
            "nimbo: no home folder (HOME and XDG_DATA_HOME are unset); nothing will be kept after this session\n");

  // Either variable alone is enough, and then nothing is said.
  for (const auto& [name, value, folder] :
       {std::tuple{"XDG_DATA_HOME", "/srv/data", "/srv/data/com.tesvarn.app"},
        std::tuple{"HOME", "/home/ann", "/home/ann/.local/share/com.tesvarn.app"}}) {
    // Only one variable is set in each pass, while the other stays unset from above. XDG_DATA_HOME
    // gives <value>/<identifier>, and HOME gives <value>/.local/share/<identifier>.
    ScopedEnv given(name, value);
    ::testing::internal::CaptureStderr();
    Result<std::unique_ptr<App>> with = AppBuilder().build(app_description, testing::fake_host_factory(&host));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_EQ(with.value()->data_dir(), folder);
    EXPECT_EQ(host->options.data_dir, folder);
  }
}

// Each test gets the "test" service plus a bare read_catalog command that records the key of every
// call reaching its body.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b;
    b.service(std::make_unique<RecordingService>("test", &log_));
    b.commands({{"read_catalog", RunsOn::MainThread, [this](Invocation& inv) -> Result<Json> {
                   handled_.push_back(inv.key);
                   return Json::array();
                 }}});
    t_ = TestApp::build(std::move(b), testing::test_description(dir_.path()));
  }

  // Named, so that a death test's child process uses its parent's folder.
  TempDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::vector<std::string> log_;
  std::vector<std::string> handled_;
  TestApp t_;
};

// The description's access check refuses other origins, a look-alike host and another port. For
// unknown or miscased keys the reply depends on that check: "plugin:App|version" and
// "plugin:process|exit" are refused, while "Read_catalog" and "plugin:app|bundle_type" pass it and
// are then not found.
TEST_F(RouterTest, DecidesEachRequestAndWordsTheRefusals) {
  struct Case {
    std::string cmd;
    std::string url;
    Json expected;
  };
  const std::string own = testing::kOwnPage;
  const std::string foreign = "https://example.com/";
  const std::vector<Case> cases = {
      {"plugin:app|version", own, "0.2.12"},
      {"plugin:app|tether_version", own, "tether test (fake engine 1.0)"},
      {"plugin:app|version", foreign, "error: Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "nimbo://localhost.evil.com/", "error: Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "nimbo://localhost:8080/", "error: Command plugin:app|version not allowed by ACL"},
      {"plugin:process|exit", own, "error: Command plugin:process|exit not allowed by ACL"},
      {"plugin:App|version", own, "error: Command plugin:App|version not allowed by ACL"},
      {"plugin:app|bundle_type", own, "error: Command plugin:app|bundle_type not found"},
      {"plugin:test|later", own, "done"},
      {"read_catalog", own, Json::array()},
      {"read_catalog", foreign, "error: Command read_catalog not allowed by ACL"},
      {"Read_catalog", own, "error: Command Read_catalog not found"},
      {"check_for_updates", own, "error: Command check_for_updates not found"},
  };
  // The command and URL are printed so that a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(t_.answer(c.cmd, Json::object(), c.url), c.expected) << c.cmd << " " << c.url;
  // A refused command never reaches a body; names that no row has reach none.
  EXPECT_EQ(handled_, (std::vector<std::string>{"read_catalog"}));
}

TEST_F(RouterTest, AWrongRunKeyGetsNoAnswerAndOneLine) {
  ::testing::internal::CaptureStderr();
  // "0123" is not the App's run key. The message is dropped, nothing is delivered, and one stderr
  // line names the command and the window.
  t_.app->on_page_message("main", testing::kOwnPage, t_.envelope(1, "plugin:app|version", Json::object(), "0123"));
  t_.host->drain();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(t_.host->delivered.empty());
  EXPECT_EQ(err, "nimbo: dropped command \"plugin:app|version\" from window main: wrong run key\n");
}

TEST_F(RouterTest, MalformedMessagesAreDroppedWithoutHarm) {
  ::testing::internal::CaptureStderr();
  // These are five malformed texts: unfinished JSON, null, a non-string key, invalid UTF-8, and 1
  // MiB of '['. The last is over the 64 KiB threshold, so it is read on the reader thread, and
  // every shorter message queued behind it waits in the inbox until it has been read.
  for (const std::string& text : {std::string("{"), std::string("null"), std::string(1 << 20, '['),
                                  std::string(R"({"key":5,"id":1,"cmd":"x"})"), std::string("\xFF\xFE")}) {
    t_.app->on_page_message("main", testing::kOwnPage, text);
  }
  // A call after them is answered in its turn, once they have been read.
  EXPECT_EQ(t_.answer("plugin:app|version"), "0.2.12");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t_.host->delivered.size(), 1u);  // that answer alone
  // Each of the five dropped messages writes exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5);
}

TEST_F(RouterTest, BadArgumentTextIsAnsweredNamingTheCommand) {
  const std::uint64_t id = 99;
  // "args" is a string holding unfinished JSON rather than an object. The reply names the command
  // by the part after '|', which is `join`.
  Json m = {{"key", t_.app->run_key()}, {"id", id}, {"cmd", "plugin:path|join"}, {"args", "{\"paths\": ["}};
  t_.app->on_page_message("main", testing::kOwnPage, m.dump());
  // The answer may be posted rather than delivered at once, so the test waits for it.
  ASSERT_TRUE(t_.host->wait_for_deliveries(1));
  const Json reply = Json::parse(t_.host->delivered[0].text);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_THAT(reply["error"].get<std::string>(),
              HasSubstr("invalid args for command `join`: the arguments are not valid JSON"));
}

TEST_F(RouterTest, AnInternalFaultWhileRoutingAborts) {
  // The threadsafe style re-runs the test binary in the child process, which is why the fixture's
  // TempDir is named.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The boom row's InternalFault must abort the process, with a message naming the routing step,
  // the fault's source location and its text.
  EXPECT_EXIT(t_.answer("plugin:test|boom"), ::testing::KilledBySignal(SIGABRT),
              "internal fault on the main thread while routing a command at test.cpp:1:1: unexpected state");
}

// Two listeners on one event, with handlers 1 and 2. Each listen call answers with that listener's
// event id.
TEST_F(RouterTest, EventsReachEveryListenerBeforeTheReplyThatFollows) {
  const Json first = t_.answer("plugin:event|listen", {{"event", "app-update-download-progress"}, {"handler", 1}});
  const Json second = t_.answer("plugin:event|listen", {{"event", "app-update-download-progress"}, {"handler", 2}});
  ASSERT_TRUE(first.is_number() && second.is_number());
  t_.host->delivered.clear();

  // A task emits two events and then answers: the page sees them in that order.
  std::thread worker([app = t_.app.get(), host = t_.host] {
    // Off the main thread, emit posts its send. The two events and the reply below therefore run
    // in post order when the host is drained. "other-event" has no listener and adds nothing,
    // which leaves 3 deliveries.
    app->emit("app-update-download-progress", Json{{"downloaded", 10}, {"total", nullptr}, {"percent", nullptr}});
    app->emit("other-event", 1);
    app->post([host] { host->delivered.push_back({"main", "reply"}); });
  });
  worker.join();
  t_.host->drain();
  ASSERT_EQ(t_.host->delivered.size(), 3u);
  const Json a = Json::parse(t_.host->delivered[0].text);
  const Json b = Json::parse(t_.host->delivered[1].text);
  EXPECT_EQ(a["handler"], 1);
  // The event message carries the listener's id under "id", the same value that listen returned.
  EXPECT_EQ(a["id"], first);
  EXPECT_EQ(b["handler"], 2);
  EXPECT_EQ(b["payload"]["downloaded"], 10);
  EXPECT_EQ(t_.host->delivered[2].text, "reply");

  // Unlisten matches both the event name and the id, so only handler 1's listener is removed.
  EXPECT_EQ(t_.answer("plugin:event|unlisten", {{"event", "app-update-download-progress"}, {"eventId", first}}),
            nullptr);
  t_.host->delivered.clear();
  t_.app->emit("app-update-download-progress", 1);
  t_.host->drain();
  ASSERT_EQ(t_.host->delivered.size(), 1u);
  EXPECT_EQ(Json::parse(t_.host->delivered[0].text)["handler"], 2);
}

TEST_F(RouterTest, ANewDocumentDropsTheOldListenersAndLateAnswers) {
  ASSERT_TRUE(t_.answer("plugin:event|listen", {{"event", "window-resized"}, {"handler", 1}}).is_number());
  t_.host->delivered.clear();
  // A task is under way when the page reloads; its answer must not reach the new page.
  t_.app->on_page_message("main", testing::kOwnPage, t_.envelope(500, "plugin:test|later", Json::object()));
  t_.app->on_document_created("main");
  // The reload also removed main's listeners, so this resize reaches nobody.
  t_.app->on_window_resized("main", 1280, 800);
  // The 300 ms wait gives the task time to answer, so the empty check below is meaningful.
  t_.host->wait_for_deliveries(1, std::chrono::milliseconds(300));
  EXPECT_TRUE(t_.host->delivered.empty());
  EXPECT_EQ(t_.app->listener_count(), 0u);
  // The new page's own calls are answered.
  EXPECT_EQ(t_.answer("plugin:test|later"), "done");
}

TEST_F(RouterTest, WindowResizesGoToListenersInPhysicalPixels) {
  ASSERT_TRUE(t_.answer("plugin:event|listen", {{"event", "window-resized"}, {"handler", 4}}).is_number());
  t_.host->delivered.clear();
  // The physical size is passed straight through as the payload, with no scaling: 1600×1000
  // arrives as width 1600 and height 1000.
  t_.app->on_window_resized("main", 1600, 1000);
  t_.host->drain();
  ASSERT_EQ(t_.host->delivered.size(), 1u);
  const Json e = Json::parse(t_.host->delivered[0].text);
  EXPECT_EQ(e["event"], "window-resized");
  EXPECT_EQ(e["payload"], (Json{{"width", 1600}, {"height", 1000}}));
}

}  // namespace
}  // namespace nimbo::platform
