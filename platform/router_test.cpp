#include "platform/router.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::TempDir;
using testing::TestApp;

TEST(CommandKey, IsTakenApartOnce) {
  struct Case {
    std::string_view key;
    bool of_service;
    std::string_view service, name;
  };
  const Case cases[] = {
      {"plugin:sql|load", true, "sql", "load"},
      {"plugin:window|internal_toggle_maximize", true, "window", "internal_toggle_maximize"},
      {"plugin:|x", true, "", "x"},
      {"plugin:sql", true, "", "plugin:sql"},
      {"plugin:a|b|c", true, "a", "b|c"},
      {"read_catalog", false, "", "read_catalog"},
      {"Plugin:sql|load", false, "", "Plugin:sql|load"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const CommandKey k = parse_command_key(c.key);
    EXPECT_EQ(k.of_service, c.of_service) << c.key;
    EXPECT_EQ(k.service, c.service) << c.key;
    EXPECT_EQ(k.name, c.name) << c.key;
  }
}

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
