#include "shell/catalog/app_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbo::shell {
namespace {

AppEntry entry(std::string id, std::string name, std::optional<std::string> description,
               std::optional<std::string> icon, std::string path) {
  return AppEntry{std::move(id), std::move(name), std::move(description), std::move(icon), std::move(path)};
}

struct ReadCase {
  const char* text;
  const char* error;                // empty when the list reads
  std::vector<AppEntry> entries{};  // the list when it reads
};

// One row per behaviour of the reader; error rows give the whole text.
const ReadCase kReadCases[] = {
    // The list around the entries.
    {"[]", "", {}},
    {" \t\r\n[ \n ] \n", "", {}},
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
    {"\f[]", "expected value at line 1 column 1"},
    {"{\"id\":\"a\"}", "invalid type: map, expected a sequence at line 1 column 1"},
    {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
    {"12", "invalid type: integer `12`, expected a sequence at line 1 column 2"},
    {"null", "invalid type: null, expected a sequence at line 1 column 4"},
    {"[] x", "trailing characters at line 1 column 4"},
    {"[]\n\n  ]", "trailing characters at line 3 column 3"},
    {"[", "EOF while parsing a list at line 1 column 1"},
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"}", "EOF while parsing a list at line 1 column 33"},
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"},", "EOF while parsing a value at line 1 column 34"},
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"} ,\n ]", "trailing comma at line 2 column 2"},
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"} {}]", "expected `,` or `]` at line 1 column 35"},
    {"[}", "expected value at line 1 column 2"},
    {"[\"notepad\"]", "invalid type: string \"notepad\", expected struct AppEntry at line 1 column 10"},
    {"[true]", "invalid type: boolean `true`, expected struct AppEntry at line 1 column 5"},
    {"[-7]", "invalid type: integer `-7`, expected struct AppEntry at line 1 column 3"},
    {"[1.5]", "invalid type: floating point `1.5`, expected struct AppEntry at line 1 column 4"},
    {"[1e3]", "invalid type: floating point `1000.0`, expected struct AppEntry at line 1 column 4"},
    {"[18446744073709551616]",
     "invalid type: floating point `18446744073709551616.0`, expected struct AppEntry at line 1 column 21"},
    {"[18446744073709551615]",
     "invalid type: integer `18446744073709551615`, expected struct AppEntry at line 1 column 21"},
    {"[1e400]", "number out of range at line 1 column 6"},

    // The object form.
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"}]", "", {entry("a", "b", {}, {}, "c")}},
    {"[{\"path\":\"c\",\"icon\":\"i\",\"name\":\"b\",\"description\":\"d\",\"id\":\"a\"}]", "",
     {entry("a", "b", "d", "i", "c")}},
    {"[{\"id\":\"a\",\"name\":\"b\",\"description\":null,\"icon\":null,\"path\":\"c\"}]", "",
     {entry("a", "b", {}, {}, "c")}},
    {"[{\"id\":\"\",\"name\":\"\",\"path\":\"\"}]", "", {entry("", "", {}, {}, "")}},
    {"[{\"x\":1,\"id\":\"a\",\"x\":[{\"deep\":[[],{}]},null,true,\"s\",-0.5E+2],\"name\":\"b\",\"x\":{},\"path\":\"c\"}]",
     "",
     {entry("a", "b", {}, {}, "c")}},
    {"[{\"\\u0069d\":\"a\",\"name\":\"b\",\"path\":\"c\"}]", "", {entry("a", "b", {}, {}, "c")}},
    {"[{\"ID\":\"a\",\"name\":\"b\",\"path\":\"c\"}]", "missing field `id` at line 1 column 33"},
    {"[{\"name\":\"b\"}]", "missing field `id` at line 1 column 13"},
    {"[{\"id\":\"a\",\"name\":\"b\"}]", "missing field `path` at line 1 column 22"},
    {"[{}]", "missing field `id` at line 1 column 3"},
    {"[{\"id\":\"a\",\"id\":5}]", "duplicate field `id` at line 1 column 15"},
    {"[{\"description\":null,\"description\":\"d\"}]", "duplicate field `description` at line 1 column 34"},
    {"[{\"id\":5}]", "invalid type: integer `5`, expected a string at line 1 column 8"},
    {"[{\"id\":null}]", "invalid type: null, expected a string at line 1 column 11"},
    {"[{\"icon\":false}]", "invalid type: boolean `false`, expected a string at line 1 column 14"},
    {"[{\"name\":[\"b\"]}]", "invalid type: sequence, expected a string at line 1 column 10"},
    {"[{\"path\":{}}]", "invalid type: map, expected a string at line 1 column 10"},
    {"[{\"id\" \"a\"}]", "expected `:` at line 1 column 8"},
    {"[{\"id\":\"a\" \"name\":\"b\"}]", "expected `,` or `}` at line 1 column 12"},
    {"[{\"id\":\"a\",}]", "trailing comma at line 1 column 12"},
    {"[{id:\"a\"}]", "key must be a string at line 1 column 3"},
    {"[{\"id\":\"a\",5:1}]", "key must be a string at line 1 column 12"},
    {"[{\"id\":\"a\"", "EOF while parsing an object at line 1 column 10"},
    {"[{\"id\":\"a\",", "EOF while parsing an object at line 1 column 11"},
    {"[{\"id\":", "EOF while parsing a value at line 1 column 7"},
    {"[{\"x\":[1,]}]", "trailing comma at line 1 column 10"},
    {"[{\"x\":[1 2]}]", "expected `,` or `]` at line 1 column 10"},
    {"[{\"x\":{\"k\":1,}}]", "trailing comma at line 1 column 14"},
    {"[{\"x\":{\"k\" 1}}]", "expected `:` at line 1 column 12"},
    {"[{\"x\":{\"k\":1 \"j\":2}}]", "expected `,` or `}` at line 1 column 14"},
    {"[{\"x\":[[[", "EOF while parsing a list at line 1 column 9"},
    {"[{\"x\":{\"k\":{", "EOF while parsing an object at line 1 column 12"},
    {"[{\"x\":}]", "expected value at line 1 column 7"},
    {"[{\"x\":tru}]", "expected ident at line 1 column 10"},
    {"[{\"x\":nul", "EOF while parsing a value at line 1 column 9"},
    {"[{\"x\":-}]", "invalid number at line 1 column 8"},
    {"[{\"x\":01}]", "invalid number at line 1 column 8"},
    {"[{\"x\":1.}]", "invalid number at line 1 column 9"},
    {"[{\"x\":1e+}]", "invalid number at line 1 column 10"},
    {"[{\"x\":+1}]", "expected value at line 1 column 7"},
    {"[{\"x\":1e400,\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"}]", "", {entry("a", "b", {}, {}, "c")}},

    // Strings.
    {"[{\"id\":\"\\ud83d\\udcdd \\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9\",\"name\":\"\xF0\x9F\x93\x9D\",\"path\":\"c\"}]", "",
     {entry("\xF0\x9F\x93\x9D \" \\ / \b\f\n\r\t \xC3\xA9", "\xF0\x9F\x93\x9D", {}, {}, "c")}},
    {"[{\"id\":\"a\\q\"}]", "invalid escape at line 1 column 11"},
    {"[{\"id\":\"\\u12G4\"}]", "invalid escape at line 1 column 13"},
    {"[{\"id\":\"\\u12", "unexpected end of hex escape at line 1 column 12"},
    {"[{\"id\":\"\\ud83d\"}]", "lone leading surrogate in hex escape at line 1 column 14"},
    {"[{\"id\":\"\\ud83d\\u0041\"}]", "lone leading surrogate in hex escape at line 1 column 20"},
    {"[{\"id\":\"\\udcdd\"}]", "invalid unicode code point at line 1 column 14"},
    {"[{\"id\":\"a\nb\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
    {"[{\"id\":\"abc", "EOF while parsing a string at line 1 column 11"},
    {"[{\"id\":\"\\", "EOF while parsing a string at line 1 column 9"},
    {"[{\"id\":[\"a\\\"\\\\\\n\"]}]", "invalid type: sequence, expected a string at line 1 column 8"},
    {"[\"a\\\"\\\\\\u0001\"]",
     "invalid type: string \"a\\\"\\\\\\u0001\", expected struct AppEntry at line 1 column 14"},

    // The array form.
    {"[[\"a\",\"b\",null,null,\"c\"]]", "", {entry("a", "b", {}, {}, "c")}},
    {"[ [ \"a\" , \"b\" , \"d\" , \"i\" , \"c\" ] ]", "", {entry("a", "b", "d", "i", "c")}},
    {"[[]]", "invalid length 0, expected struct AppEntry with 5 elements at line 1 column 3"},
    {"[[\"a\",\"b\"]]", "invalid length 2, expected struct AppEntry with 5 elements at line 1 column 10"},
    {"[[\"a\",\"b\",null,null]]", "invalid length 4, expected struct AppEntry with 5 elements at line 1 column 20"},
    {"[[\"a\",\"b\",null,null,\"c\",\"x\"]]", "trailing characters at line 1 column 25"},
    {"[[\"a\",\"b\",null,null,\"c\",]]", "trailing comma at line 1 column 25"},
    {"[[\"a\",\"b\",]]", "trailing comma at line 1 column 11"},
    {"[[\"a\" \"b\"]]", "expected `,` or `]` at line 1 column 7"},
    {"[[null,\"b\",null,null,\"c\"]]", "invalid type: null, expected a string at line 1 column 6"},
    {"[[\"a\",\"b\",3,null,\"c\"]]", "invalid type: integer `3`, expected a string at line 1 column 11"},
    {"[[\"a\",\"b\",null,null,\"c\"", "EOF while parsing a list at line 1 column 23"},

    // A bad entry fails the whole list.
    {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"},\n {\"id\":\"d\"},\n {\"id\":\"e\",\"name\":\"f\",\"path\":\"g\"}]",
     "missing field `name` at line 2 column 11"},
    {"[[\"a\",\"b\",null,null,\"c\"],{\"id\":\"d\",\"name\":\"e\",\"path\":\"f\"},[\"g\",\"h\",\"i\",\"j\",\"k\"]]", "",
     {entry("a", "b", {}, {}, "c"), entry("d", "e", {}, {}, "f"), entry("g", "h", "i", "j", "k")}},
};

TEST(AppEntryReader, ReadsListsAndEntriesWithTheirErrorTexts) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.text);
    auto list = read_app_entry_list(c.text);
    if (*c.error == '\0') {
      ASSERT_TRUE(list.ok()) << list.error();
      EXPECT_EQ(list.value(), c.entries);
    } else {
      ASSERT_FALSE(list.ok());
      EXPECT_EQ(list.error(), c.error);
    }
  }
}

TEST(AppEntryReader, NestsSkippedValuesDeeperThanTheStackWouldAllow) {
  const std::size_t depth = 1'000'000;
  std::string text = "[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\",\"x\":";
  text.append(depth, '[');
  text.append(depth, ']');
  text += "}]";
  auto list = read_app_entry_list(text);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list.value().size(), 1u);
}

TEST(AppEntryReader, ReadsOneEntryAtTheCursor) {
  JsonCursor in(" [\"a\",\"b\",null,\"i\",\"c\"] , rest");
  auto e = read_app_entry(in);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.value(), entry("a", "b", {}, "i", "c"));
  EXPECT_EQ(in.offset(), 23u);
}

TEST(AppEntryWriter, WritesAllFiveKeysCompactlyAndReadsBack) {
  const std::vector<AppEntry> entries = {
      entry("a", "b", {}, {}, "c"),
      entry("\"quoted\" \\ / \x01\x1f\x7f", "\xF0\x9F\x93\x9D", std::string(), "\n\t\r\b\f", "C:\\Windows"),
      entry(std::string("nul\0inside", 10), "n", "d", "i", "p"),
  };
  std::string one;
  write_app_entry(entries[0], one);
  EXPECT_EQ(one, R"({"id":"a","name":"b","description":null,"icon":null,"path":"c"})");

  std::string written;
  write_app_entry_list(entries, written);
  EXPECT_EQ(written,
            "[" + one +
                R"(,{"id":"\"quoted\" \\ / \u0001\u001f)" "\x7f" R"(","name":")" "\xF0\x9F\x93\x9D"
                R"(","description":"","icon":"\n\t\r\b\f","path":"C:\\Windows"})"
                R"(,{"id":"nul\u0000inside","name":"n","description":"d","icon":"i","path":"p"}])");

  auto back = read_app_entry_list(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), entries);

  // The JSON value that the command answers dumps to the same text.
  Json values = Json::array();
  for (const auto& e : entries) values.push_back(app_entry_json(e));
  EXPECT_EQ(values.dump(), written);

  std::string empty;
  write_app_entry_list({}, empty);
  EXPECT_EQ(empty, "[]");

  std::string described;
  describe_app_entry(described);
  EXPECT_EQ(described, "struct AppEntry");
}

}  // namespace
}  // namespace nimbo::shell
