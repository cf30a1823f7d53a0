#include "config/glob.h"

#include <gtest/gtest.h>

namespace nimbo::config {
namespace {

TEST(GlobTest, MatchesShellStyle) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},  // letter case counts
      {"main", "MAIN", false},
      {"main", "main ", false},
      {"main", " main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main-2", true},
      {"*-view", "settings-view", true},
      {"*-view", "settings-view2", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a**c", "abc", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "cain", false},
      {"[!m]ain", "main", false},
      {"[^m]ain", "rain", true},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error();
    EXPECT_EQ(g.value().matches(c.text), c.match) << "'" << c.pattern << "' vs '" << c.text << "'";
    EXPECT_EQ(g.value().text(), c.pattern);
  }
}

TEST(GlobTest, RefusesMalformedPatterns) {
  for (std::string_view pattern : {"[", "[abc", "ma[in", "[z-a]", "trailing\\", "[!"}) {
    auto g = Glob::compile(pattern);
    EXPECT_FALSE(g.ok()) << pattern;
    if (!g.ok()) {
      EXPECT_FALSE(g.error().empty());
    }
  }
}

}  // namespace
}  // namespace nimbo::config
