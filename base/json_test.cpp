#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(Json, ReaderFaultsKeepTheirDescription) {
  const Result<Json> bad = parse_json("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
  EXPECT_FALSE(parse_json("").ok());
  EXPECT_EQ(parse_json(R"({"b":2,"a":[1]})").value().dump(), R"({"b":2,"a":[1]})");
}

}  // namespace
}  // namespace nimbo
