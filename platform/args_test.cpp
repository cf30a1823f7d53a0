/*
 * Checks how invocation arguments are read and how failures are worded: each failure names the
 * argument and the command, then gives a reason that describes the found value the way the JSON
 * reader does, along with what was expected.
 */
#include "platform/args.h"

#include <gtest/gtest.h>

namespace nimbo::platform {
namespace {

// Builds an invocation for a command key with the given payload; the key defaults to launch_app,
// so most expected messages name that command.
Invocation with_args(Payload args, std::string key = "launch_app") {
  Invocation inv;
  inv.key = std::move(key);
  inv.args = std::move(args);
  return inv;
}

TEST(Args, DescribesFoundValuesAsTheJsonReaderDoes) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-7, "integer `-7`"},
      {18446744073709551615ull, "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {"a\"b\\c\n", "string \"a\\\"b\\\\c\\n\""},
      {Json::array({1}), "sequence"},
      {Json::object({{"a", 1}}), "map"},
  };
  // Each value is dumped into the failure message so a mismatch names its case; strings are shown
  // quoted, with quote, backslash and newline escaped.
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text) << value.dump();
}

TEST(Args, RequiredArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    Payload args;
    std::string expected;
  };
  // An array payload fails like an object without the key, while a bytes payload gets a reason of
  // its own; every failure carries the same prefix naming path and launch_app.
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `path` for command `launch_app`: command launch_app missing required key path"},
      {Json::array({"path"}),
       "invalid args `path` for command `launch_app`: command launch_app missing required key path"},
      {Json{{"path", 5}},
       "invalid args `path` for command `launch_app`: invalid type: integer `5`, expected a string"},
      {Json{{"path", nullptr}}, "invalid args `path` for command `launch_app`: invalid type: null, expected a string"},
      {Json{{"path", Json::array()}},
       "invalid args `path` for command `launch_app`: invalid type: sequence, expected a string"},
      {Json{{"path", 1e300}},
       "invalid args `path` for command `launch_app`: invalid type: floating point `1e+300`, expected a string"},
      {Bytes{1, 2, 3},
       "invalid args `path` for command `launch_app`: command launch_app expected a value for key path but the IPC "
       "call used a bytes payload"},
  };
  for (const Case& c : cases) {
    const Result<std::string> r = read_arg<std::string>(with_args(c.args), "path");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  }
  // Keys other than the one asked for, here x, are ignored.
  const Result<std::string> ok = read_arg<std::string>(with_args(Json{{"path", "/usr/bin/true"}, {"x", 1}}), "path");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), "/usr/bin/true");
}

TEST(Args, ServiceCommandsAreNamedWithoutTheirService) {
  // For plugin:sql|load only the part after the bar, load, is named as the command.
  const Result<std::string> r = read_arg<std::string>(with_args(Json::object(), "plugin:sql|load"), "db");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `db` for command `load`: command load missing required key db");
}

TEST(Args, NumbersAreCheckedAgainstTheirRange) {
  // Out-of-range integers such as 65536 and -1 are invalid values, while a float (even 14.0) and a
  // numeric string are invalid types.
  const auto read16 = [](Json v) { return read_arg<std::uint16_t>(with_args(Json{{"directory", v}}, "x"), "directory"); };
  EXPECT_EQ(read16(14).value(), 14);
  EXPECT_EQ(read16(65536).error(), "invalid args `directory` for command `x`: invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read16(-1).error(), "invalid args `directory` for command `x`: invalid value: integer `-1`, expected u16");
  EXPECT_EQ(read16(14.0).error(),
            "invalid args `directory` for command `x`: invalid type: floating point `14.0`, expected u16");
  EXPECT_EQ(read16("14").error(), "invalid args `directory` for command `x`: invalid type: string \"14\", expected u16");
  const Result<std::int32_t> neg = read_arg<std::int32_t>(with_args(Json{{"code", -3}}, "exit"), "code");
  EXPECT_EQ(neg.value(), -3);
}

TEST(Args, OptionalArgumentsTreatNullAsAbsent) {
  EXPECT_FALSE(read_optional_arg<std::string>(with_args(Json::object()), "label").value().has_value());
  // A null label reads as no label, yet a label of the wrong type, like 3, is still an error.
  EXPECT_FALSE(read_optional_arg<std::string>(with_args(Json{{"label", nullptr}}), "label").value().has_value());
  EXPECT_EQ(*read_optional_arg<std::string>(with_args(Json{{"label", "main"}}), "label").value(), "main");
  EXPECT_FALSE(read_optional_arg<std::string>(with_args(Json{{"label", 3}}), "label").ok());
}

TEST(Args, ListsReportTheFirstBadElement) {
  // A list is read element by element and stops at the first wrong element, which it reports; a
  // value that is not a list is reported as expecting a sequence.
  const auto read = [](Json v) { return read_arg<std::vector<std::string>>(with_args(Json{{"paths", v}}, "join"), "paths"); };
  EXPECT_EQ(read(Json::array({"a", "b"})).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read(Json::array({"a", 2})).error(),
            "invalid args `paths` for command `join`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(read("a").error(), "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence");
}

}  // namespace
}  // namespace nimbo::platform
