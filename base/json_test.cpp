#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nimbo {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"a":{"a":...{"a":1}...}}
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

TEST(Json, NestingIsMeasuredOutsideStrings) {
  EXPECT_FALSE(json_nesting_exceeds("[[[]]]", 3));
  EXPECT_TRUE(json_nesting_exceeds("[[[[]]]]", 3));
  EXPECT_FALSE(json_nesting_exceeds(R"({"a":"[[[[[[[[","b":"\"[[[["})", 1));
  EXPECT_TRUE(json_nesting_exceeds(std::string(100000, '['), kMaxJsonNesting));
  const Result<Json> deep = parse_json(nested_arrays(100000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON nested deeper than 128 levels");
}

TEST(Json, OneHundredTwentyEightLevelsAreReadAndOneMoreIsRefused) {
  for (const auto& nested : {nested_arrays, nested_objects}) {
    const Result<Json> at_limit = parse_json(nested(128));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    const Result<Json> over = parse_json(nested(129));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "JSON nested deeper than 128 levels");
  }
  // Brackets inside strings do not count, brackets beside each other do not add up.
  EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\"]").ok());
  std::string siblings = "[";
  for (int i = 0; i < 1000; ++i) siblings += (i ? "," : "") + nested_arrays(100);
  EXPECT_TRUE(parse_json(siblings + "]").ok());
}

// {"k0":0,"k1":1,...} with the keys in the given order.
std::string object_text(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(Json, ObjectsOfAnyWidthKeepTheirOrderAndTheDuplicateRule) {
  // Below, at and far past the width where members are found through the index.
  for (const std::size_t width : {3, 8, 9, 40000}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < width; ++i) keys.push_back("k" + std::to_string((i * 7919) % width));
    // A key written again: it keeps its first place and takes the later value.
    keys.push_back(keys[width / 2]);
    const Result<Json> read = parse_json(object_text(keys));
    ASSERT_TRUE(read.ok()) << read.error();
    Json object = read.value();
    ASSERT_EQ(object.size(), width);
    std::size_t at = 0;
    for (const auto& [key, value] : object.items()) {
      ASSERT_EQ(key, keys[at]) << "width " << width;
      ASSERT_EQ(value, key == keys[width / 2] ? width : at) << key;
      ++at;
    }
    for (std::size_t i = 0; i < width; ++i) ASSERT_TRUE(object.contains(keys[i])) << keys[i];
    EXPECT_FALSE(object.contains("k" + std::to_string(width)));

    // Taken out of the middle: the others keep their order and are still found.
    const std::string gone = keys[1];
    ASSERT_EQ(object.erase(gone), 1u);
    EXPECT_FALSE(object.contains(gone));
    EXPECT_EQ(object.size(), width - 1);
    EXPECT_EQ(object.begin().key(), keys[0]);
    for (std::size_t i = 2; i < width; ++i) ASSERT_EQ(object[keys[i]], keys[i] == keys[width / 2] ? width : i);
    object[gone] = "back";
    EXPECT_EQ((--object.end()).key(), gone);
    EXPECT_EQ(object.size(), width);
  }
  // Equal objects hold the same members in the same order.
  EXPECT_EQ(parse_json(R"({"a":1,"b":2})").value(), parse_json(R"({"a":1,"b":2})").value());
  EXPECT_NE(parse_json(R"({"a":1,"b":2})").value(), parse_json(R"({"b":2,"a":1})").value());
}

TEST(Json, TheWholeTextIsReadPastANulByte) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> refused[] = {
      {"{\"version\":\"1.0.0\"}\0{\"version\":\"9.0.0\"}"s, "parse error at line 1, column 20: a NUL byte outside a string"},
      {"123\0"s, "parse error at line 1, column 4: a NUL byte outside a string"},
      {"\0"s, "parse error at line 1, column 1: a NUL byte outside a string"},
      {"[1,\n\0 2]"s, "parse error at line 2, column 1: a NUL byte outside a string"},
      {"{\"a\":\0 1}"s, "parse error at line 1, column 6: a NUL byte outside a string"},
  };
  for (const auto& [text, error] : refused) {
    const Result<Json> read = parse_json(text);
    ASSERT_FALSE(read.ok()) << read.value().dump();
    EXPECT_EQ(read.error(), error);
  }
  // Raw inside a string it is the reader's own fault; escaped it is a character like any other.
  const Result<Json> raw = parse_json("[\"a\0b\"]"s);
  ASSERT_FALSE(raw.ok());
  EXPECT_NE(raw.error().find("U+0000"), std::string::npos) << raw.error();
  const Result<Json> escaped = parse_json(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped.ok()) << escaped.error();
  EXPECT_EQ(escaped.value()[0].get<std::string>(), "a\0b"s);
  EXPECT_FALSE(parse_json("123 4").ok());
}

TEST(Json, ReaderFaultsKeepTheirDescription) {
  const Result<Json> bad = parse_json("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
  EXPECT_FALSE(parse_json("").ok());
  EXPECT_EQ(parse_json(R"({"b":2,"a":[1]})").value().dump(), R"({"b":2,"a":[1]})");
}

}  // namespace
}  // namespace nimbo
