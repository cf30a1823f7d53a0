#include "platform/messages.h"

#include <gtest/gtest.h>

namespace nimbo::platform {
namespace {

TEST(Messages, DeepArgumentsAreRefusedBeforeParsing) {
  PageRequest request;
  request.args = std::string(100000, '[') + std::string(100000, ']');
  const Result<Payload> deep = request_payload(request);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "the arguments are not valid JSON (JSON nested deeper than 128 levels)");
  request.args = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(request_payload(request).ok());
}

TEST(Messages, EnvelopeNeedsKeyIdAndCommand) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"not json", "not JSON"},
      {"[1]", "not an object"},
      {R"({"id":1,"cmd":"x"})", "no run key"},
      {R"({"key":"k","cmd":"x"})", "no call number"},
      {R"({"key":"k","id":-1,"cmd":"x"})", "no call number"},
      {R"({"key":"k","id":1.5,"cmd":"x"})", "no call number"},
      {R"({"key":"k","id":1})", "no command name"},
      {R"({"key":"k","id":1,"cmd":"x","args":{}})", "arguments are not JSON text"},
  };
  for (const auto& [text, reason] : bad) {
    const Result<PageRequest> r = parse_page_request(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().starts_with(reason)) << text << " -> " << r.error();
  }
  const Result<PageRequest> ok = parse_page_request(R"({"key":"k","id":7,"cmd":"plugin:app|version","args":"{}"})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().id, 7u);
  EXPECT_EQ(ok.value().cmd, "plugin:app|version");
}

TEST(Messages, PayloadIsParsedArgumentsOrDecodedBytes) {
  PageRequest r;
  Result<Payload> none = request_payload(r);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(std::get<Json>(none.value()), Json::object());

  r.args = R"({"db":"sqlite:x.db"})";
  EXPECT_EQ(std::get<Json>(request_payload(r).value())["db"], "sqlite:x.db");

  r.args = "{broken";
  EXPECT_TRUE(request_payload(r).error().starts_with("the arguments are not valid JSON"));

  r.args.reset();
  r.bytes = "AQID";
  EXPECT_EQ(std::get<Bytes>(request_payload(r).value()), (Bytes{1, 2, 3}));
  r.bytes = "not base64!";
  EXPECT_EQ(request_payload(r).error(), "the bytes payload is not valid base64");
}

TEST(Messages, RunKeysCompareWhole) {
  EXPECT_TRUE(same_run_key("abcd", "abcd"));
  EXPECT_FALSE(same_run_key("abcd", "abce"));
  EXPECT_FALSE(same_run_key("abcd", "abc"));
  EXPECT_FALSE(same_run_key("", ""));
}

TEST(Messages, RepliesNeverFailOnInvalidText) {
  const std::string text = reply_message(3, Json(std::string("bad \xFF byte")));
  const Json m = Json::parse(text);
  EXPECT_EQ(m["kind"], "reply");
  EXPECT_EQ(m["id"], 3);
  EXPECT_EQ(m["ok"], true);
  EXPECT_EQ(m["value"], "bad \xEF\xBF\xBD byte");
  const Json e = Json::parse(reply_message(4, make_error("Command x not found")));
  EXPECT_EQ(e["ok"], false);
  EXPECT_EQ(e["error"], "Command x not found");
  const Json ev = Json::parse(event_message(2, "window-resized", 9, Json{{"width", 10}, {"height", 20}}));
  EXPECT_EQ(ev, (Json{{"kind", "event"}, {"handler", 2}, {"event", "window-resized"}, {"id", 9},
                      {"payload", {{"width", 10}, {"height", 20}}}}));
}

// An event's text, written whole from one JSON value as every event was before
// payloads could come already written.
std::string event_as_one_value(std::uint32_t handler, std::string_view event, std::uint32_t id, const Json& payload) {
  Json m = Json::object();
  m["kind"] = "event";
  m["handler"] = handler;
  m["event"] = event;
  m["id"] = id;
  m["payload"] = payload;
  return to_page_json(m);
}

TEST(Messages, AnEventWithAWrittenPayloadIsTheSameText) {
  const std::pair<std::string, Json> cases[] = {
      {"window-resized", Json{{"width", 10}, {"height", 20}}},
      {"app-update-download-progress", Json::parse(R"({"downloaded":300,"total":1000,"percent":30.000002})")},
      {"app-update-download-progress", Json::parse(R"({"downloaded":7,"total":null,"percent":null})")},
      {"app-update-download-finished", nullptr},
      {"bad \xFF name", Json{{"text", "bad \xFF byte"}, {"list", {1, "\u00e9", nullptr}}}},
      {"e", Json::array()},
  };
  for (const auto& [event, payload] : cases) {
    const std::string expected = event_as_one_value(4294967295u, event, 12, payload);
    EXPECT_EQ(event_message(4294967295u, event, 12, payload), expected);
    EXPECT_EQ(event_message_text(4294967295u, event, 12, to_page_json(payload)), expected);
  }
  EXPECT_EQ(event_message_text(1, "app-update-download-finished", 2, "null"),
            R"({"kind":"event","handler":1,"event":"app-update-download-finished","id":2,"payload":null})");
}

}  // namespace
}  // namespace nimbo::platform
