#include "base/utf8.h"

#include <gtest/gtest.h>

namespace nimbo {
namespace {

constexpr char32_t R = kReplacementCharacter;

// Each input with the code points it reads as; an input is valid exactly
// when no U+FFFD appears that the input did not spell out.
struct Case {
  std::string_view bytes;
  std::u32string code_points;
  bool valid;
};

const Case kCases[] = {
    // Well-formed, at the edges of each length.
    {"", U"", true},
    {"a\x7F", U"a\x7F", true},
    {"\xC2\x80\xDF\xBF", U"\u0080\u07FF", true},
    {"\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF", true},
    {"\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000", true},
    {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF", true},
    {"\xEF\xBF\xBD", U"\uFFFD", true},
    // Overlong forms: their lead bytes start nothing, or their second byte is out of range.
    {"\xC0\xAF", {R, R}, false},
    {"\xC1\xBF", {R, R}, false},
    {"\xE0\x80\xAF", {R, R, R}, false},
    {"\xE0\x9F\xBF", {R, R, R}, false},
    {"\xF0\x8F\xBF\xBF", {R, R, R, R}, false},
    // Surrogates.
    {"\xED\xA0\x80", {R, R, R}, false},
    {"\xED\xBF\xBF", {R, R, R}, false},
    // Past U+10FFFF.
    {"\xF4\x90\x80\x80", {R, R, R, R}, false},
    {"\xF5\x80\x80\x80", {R, R, R, R}, false},
    {"\xFF", {R}, false},
    // Cut short: what there is of the sequence is one part.
    {"\xC3", {R}, false},
    {"\xE2\x82", {R}, false},
    {"\xF0\x9F\x98", {R}, false},
    {"\xE2\x82z", {R, U'z'}, false},
    {"\xF0\x9F\x98\xF0\x9F\x98\x80", {R, U'\U0001F600'}, false},
    // A lone continuation byte.
    {"a\x80" "b", {U'a', R, U'b'}, false},
    // The standard's examples of maximal subparts.
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}, false},
    {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", {R, R, R, R, R, R, R, R, U'A'}, false},
    {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", {R, R, R, R, R, R, R, R, U'A'}, false},
    {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", {R, R, R, R, R, U'A', R, R, U'B'}, false},
    {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", {R, R, R, R, U'A'}, false},
};

std::string utf8_of(const std::u32string& code_points) {
  std::string out;
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

TEST(Utf8Test, ReadsEachIllFormedPartAsOneReplacement) {
  for (const Case& c : kCases) {
    const std::string shown = ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points) << shown;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << shown;
    // Mending writes the same code points, and valid text comes back unchanged.
    EXPECT_EQ(to_valid_utf8(c.bytes), utf8_of(c.code_points)) << shown;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes))) << shown;
  }
}

TEST(Utf8Test, TellsWhereEachPartEnds) {
  // The length of what starts at the first byte, read alone.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"\xF0\x9F\x98\x80", 4}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F" "a", 2}, {"\xE0\x9F", 1}, {"\x80", 1},
  };
  for (const auto& [bytes, length] : cases) {
    EXPECT_EQ(read_utf8(bytes, 0).length, length) << ::testing::PrintToString(std::string(bytes));
  }
}

}  // namespace
}  // namespace nimbo
