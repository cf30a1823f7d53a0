#include "platform/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::TempDir;
using testing::TestApp;

TEST(Router, ARowHasExactlyOneBodyAndAnswersItselfOnlyOnTheMainThread) {
  const CommandBody body = [](Invocation&) -> Result<Json> { return Json(1); };
  const AnsweringBody answers = [](Invocation& inv) { inv.responder.resolve(1); };
  Router router;
  EXPECT_THROW(router.add({{"plugin:x|none", RunsOn::MainThread}}), InternalFault);
  EXPECT_THROW(router.add({{"plugin:x|both", RunsOn::MainThread, body, answers}}), InternalFault);
  EXPECT_THROW(router.add({{"plugin:x|task", RunsOn::RuntimeTask, nullptr, answers}}), InternalFault);
  EXPECT_THROW(router.add({{"", RunsOn::MainThread, body}}), InternalFault);
  EXPECT_NO_THROW(router.add({{"plugin:x|one", RunsOn::RuntimeTask, body}, {.key = "plugin:x|two", .answers = answers}}));
}

class RouterAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b;
    b.commands({{"read_catalog", RunsOn::MainThread, [](Invocation&) -> Result<Json> { return Json::array(); }}});
    t_ = TestApp::build(std::move(b), testing::test_description(dir_.path()));
  }

  // Sends raw text as the page and returns what came back within a second.
  std::vector<Json> send(const std::string& text) {
    t_.host->delivered.clear();
    t_.app->on_page_message("main", testing::kOwnPage, text);
    t_.host->wait_for_deliveries(1, std::chrono::seconds(1));
    std::vector<Json> replies;
    for (const auto& d : t_.host->delivered) replies.push_back(Json::parse(d.text));
    return replies;
  }
  std::string key() const { return t_.app->run_key(); }

  TempDir dir_;
  TestApp t_;
};

TEST_F(RouterAnswers, EveryCallWithTheRunKeyAndANumberIsAnswered) {
  ::testing::internal::CaptureStderr();
  const std::string k = key();
  struct Case {
    std::string text;
    std::string error_begins;
  };
  // As the page's bridge writes them: JSON.stringify escapes a lone surrogate.
  const Case cases[] = {
      {R"({"key":")" + k + R"(","id":7,"cmd":"plugin:app|version\ud800","args":"{}"})",
       "malformed message: the text holds a lone surrogate (\\ud800), which is not valid Unicode"},
      {R"({"key":")" + k + R"(","id":7,"cmd":"read_catalog\udc00x","args":"{}"})",
       "malformed message: the text holds a lone surrogate (\\udc00)"},
      {R"({"key":")" + k + R"(","id":7,"cmd":"a\ud800\ud800","args":"{}"})", "malformed message: the text holds a lone"},
      {R"({"key":")" + k + R"(","id":7,"args":"{}"})", "malformed message: no command name"},
      {R"({"key":")" + k + R"(","id":7,"cmd":5})", "malformed message: no command name"},
      {R"({"key":")" + k + R"(","id":7,"cmd":"read_catalog","args":5})", "malformed message: arguments are not JSON"},
      {R"({"key":")" + k + R"(","id":7,"cmd":"x)" + std::string("\xC3\x28") + R"("})", "malformed message: not JSON"},
  };
  for (const Case& c : cases) {
    const std::vector<Json> replies = send(c.text);
    ASSERT_EQ(replies.size(), 1u) << c.text;
    EXPECT_EQ(replies[0]["id"], 7) << c.text;
    EXPECT_EQ(replies[0]["ok"], false) << c.text;
    EXPECT_EQ(replies[0]["error"].get<std::string>().rfind(c.error_begins, 0), 0u)
        << c.text << " -> " << replies[0]["error"];
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(RouterAnswers, SurrogatePairsAndEscapedBackslashesAreText) {
  // A whole pair is a character; "\\ud800" is a backslash and five letters.
  const std::string k = key();
  std::vector<Json> r = send(R"({"key":")" + k + R"(","id":8,"cmd":"read_catalog\ud83d\ude00","args":"{}"})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["error"], "Command read_catalog\xF0\x9F\x98\x80 not found");
  r = send(R"({"key":")" + k + R"(","id":9,"cmd":"read_catalog\\ud800","args":"{}"})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["error"], "Command read_catalog\\ud800 not found");
}

TEST_F(RouterAnswers, WithoutTheRunKeyNothingIsAnswered) {
  ::testing::internal::CaptureStderr();
  for (const std::string& text : {std::string(R"({"key":"0123","id":7,"cmd":"x\ud800"})"),
                                  std::string(R"({"id":7,"cmd":"x\ud800"})"),
                                  std::string(R"({"key":")") + key() + R"(","cmd":"x\ud800"})"}) {
    EXPECT_TRUE(send(text).empty()) << text;
  }
  ::testing::internal::GetCapturedStderr();
}

// Messages as the page sends them, long and short, through an application
// whose "read_catalog" notes the "n" of each call it handles.
class RouterInbox : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder b;
    b.commands({{"read_catalog", RunsOn::MainThread, [this](Invocation& inv) -> Result<Json> {
                   handled_.push_back(std::get<Json>(inv.args).value("n", -1));
                   return Json(handled_.back());
                 }}});
    t_ = TestApp::build(std::move(b), testing::test_description(dir_.path()));
  }

  // Arguments of about 1.1 MB: 80,000 members besides "n".
  static Json wide_args(int n) {
    Json args = {{"n", n}};
    for (int i = 0; i < 80000; ++i) args["m" + std::to_string(i)] = i;
    return args;
  }
  void send(const Json& args) { t_.app->on_page_message("main", testing::kOwnPage, t_.envelope(next_++, "read_catalog", args)); }
  void send_text(std::uint64_t id, std::string_view cmd, const std::string& args_text) {
    const Json m = {{"key", t_.app->run_key()}, {"id", id}, {"cmd", cmd}, {"args", args_text}};
    t_.app->on_page_message("main", testing::kOwnPage, m.dump());
  }
  // The replies' ids in the order they reached the page, once `count` came.
  std::vector<Json> replies(std::size_t count) {
    EXPECT_TRUE(t_.host->wait_for_deliveries(count));
    std::vector<Json> got;
    for (const auto& d : t_.host->delivered) got.push_back(Json::parse(d.text));
    return got;
  }

  TempDir dir_;
  TestApp t_;
  std::vector<int> handled_;
  std::uint64_t next_ = 1;
};

TEST_F(RouterInbox, ALongMessageIsReadAwayFromTheMainThreadAndEveryCallKeepsItsTurn) {
  send(wide_args(1));
  // Not read on the spot: the main thread is free at once.
  EXPECT_TRUE(handled_.empty());
  send({{"n", 2}});
  send(wide_args(3));
  send({{"n", 4}});
  const std::vector<Json> got = replies(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(handled_, (std::vector<int>{1, 2, 3, 4}));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]["id"], i + 1);
    EXPECT_EQ(got[i]["value"], i + 1);
  }
  // With nothing waiting, a short message is handled where it comes.
  t_.host->delivered.clear();
  send({{"n", 5}});
  EXPECT_EQ(t_.host->delivered.size(), 1u);
}

TEST_F(RouterInbox, LongMessagesAreAnsweredAsShortOnesAre) {
  ::testing::internal::CaptureStderr();
  const std::string padding(100000, ' ');
  send_text(1, "read_catalog", "{\"n\":1," + padding);  // cut short
  t_.app->on_page_message("main", testing::kOwnPage,
                          R"({"key":")" + t_.app->run_key() + R"(","id":2,"cmd":"read_catalog)" + "\xED\xA0\x80" +
                              R"(","args":"{})" + padding + R"("})");
  send_text(3, "plugin:nothing|here", "{}" + padding);
  send_text(4, "read_catalog", "{\"n\":4}" + padding);
  t_.app->on_page_message("main", testing::kOwnPage, "[" + padding);  // no call to answer
  send({{"n", 6}});
  const std::vector<Json> got = replies(5);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_THAT(got[0]["error"].get<std::string>(),
              ::testing::StartsWith("invalid args for command `read_catalog`: the arguments are not valid JSON"));
  EXPECT_THAT(got[1]["error"].get<std::string>(), ::testing::StartsWith("malformed message: not JSON"));
  EXPECT_EQ(got[2]["error"], "Command plugin:nothing|here not allowed by ACL");
  EXPECT_EQ(got[3]["value"], 4);
  EXPECT_EQ(got[4]["value"], 6);
}

TEST_F(RouterInbox, ACallWhoseDocumentWentWhileItWaitedRunsUnansweredAndListensToNothing) {
  send(wide_args(1));
  const Json listen = {{"key", t_.app->run_key()}, {"id", 50}, {"cmd", "plugin:event|listen"},
                       {"args", Json{{"event", "window-resized"}, {"handler", 1}}.dump()}};
  t_.app->on_page_message("main", testing::kOwnPage, listen.dump());
  t_.app->on_document_created("main");
  send({{"n", 3}});
  const std::vector<Json> got = replies(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["value"], 3);
  EXPECT_EQ(handled_, (std::vector<int>{1, 3}));
  EXPECT_EQ(t_.app->listener_count(), 0u);
}

TEST(MessageText, LoneSurrogatesAreFoundOnlyInsideStrings) {
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"x\ud800"})"), "\\ud800");
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"x\uDBFF\u0041"})"), "\\uDBFF");
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"\ud83d\ude00"})"), "");
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"\\ud800"})"), "");
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"\"\ude00"})"), "\\ude00");
  EXPECT_EQ(lone_surrogate_escape(R"({"a":"\ud800)"), "\\ud800");  // cut short
  ASSERT_TRUE(page_call_of(R"({"key":"k","id":3,"cmd":"\ud800"})"));
  EXPECT_EQ(page_call_of(R"({"key":"k","id":3,"cmd":"\ud800"})")->id, 3u);
  EXPECT_FALSE(page_call_of(R"({"key":"k","id":-3})"));
  EXPECT_FALSE(page_call_of("["));
}

}  // namespace
}  // namespace nimbo::platform
