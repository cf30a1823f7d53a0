#include "base/semver.h"

#include <gtest/gtest.h>

namespace nimbo {
namespace {

SemVer v(std::string_view text) {
  auto r = SemVer::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : SemVer{};
}

TEST(SemVerTest, ReadsTheRunningVersion) {
  SemVer current = v("0.2.12");
  EXPECT_EQ(current.major, 0u);
  EXPECT_EQ(current.minor, 2u);
  EXPECT_EQ(current.patch, 12u);
  EXPECT_TRUE(current.pre_release.empty());
  EXPECT_TRUE(current.build.empty());
  EXPECT_EQ(current.to_string(), "0.2.12");
  EXPECT_LT(current, v("0.2.13"));
  EXPECT_GT(current, v("0.2.11"));
  // Numbers compare as numbers, not as texts.
  EXPECT_GT(current, v("0.2.9"));
  EXPECT_LT(current, v("0.10.0"));
}

TEST(SemVerTest, CanonicalTextRoundTrips) {
  for (std::string_view text : {"1.0.0", "1.0.0-alpha", "1.0.0-rc.1+build.5", "10.20.30+exp.sha.5114f85",
                                "1.2.3-0.alpha-x.7", "18446744073709551615.0.0"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
}

TEST(SemVerTest, RefusesWhatIsNotOneVersion) {
  struct Case {
    std::string_view text;
    std::string_view why;
  };
  const Case cases[] = {
      {"", "empty"},
      {"v1.0.0", "leading v"},
      {" 1.0.0", "leading space"},
      {"1.0.0 ", "trailing space"},
      {"1.0", "missing patch"},
      {"1", "missing minor"},
      {"1.0.0.0", "four parts"},
      {"01.0.0", "leading zero"},
      {"1.00.0", "leading zero"},
      {"1.0.0-", "empty pre-release"},
      {"1.0.0-a..b", "empty identifier"},
      {"1.0.0-01", "leading zero in numeric pre-release"},
      {"1.0.0+", "empty build"},
      {"1.0.0-a_b", "bad character"},
      {"1.0.0+a+b", "second plus"},
      {"18446744073709551616.0.0", "over 64 bits"},
      {"a.b.c", "not numbers"},
  };
  for (const Case& c : cases) {
    auto r = SemVer::parse(c.text);
    EXPECT_FALSE(r.ok()) << "'" << c.text << "' (" << c.why << ")";
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  EXPECT_EQ(SemVer::parse("").error(), "empty string, expected a semver version");
  // Build identifiers may have leading zeros.
  EXPECT_TRUE(SemVer::parse("1.0.0+001").ok());
}

TEST(SemVerTest, PrecedenceFollowsTheStandard) {
  // Each ranks below the next.
  const std::string_view ladder[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
    EXPECT_LT(v(ladder[i]), v(ladder[i + 1])) << ladder[i] << " < " << ladder[i + 1];
    EXPECT_GT(v(ladder[i + 1]), v(ladder[i]));
  }
  // Numeric identifiers rank below alphanumeric ones.
  EXPECT_LT(v("1.0.0-999"), v("1.0.0-a"));
  EXPECT_LT(v("1.0.0-Z"), v("1.0.0-a"));  // ASCII order
}

TEST(SemVerTest, BuildMetadataCountsOnlyWhereAsked) {
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0"));
  EXPECT_TRUE(compare_including_build(v("1.0.0"), v("1.0.0+a")) < 0);
  EXPECT_TRUE(compare_including_build(v("1.0.0+a"), v("1.0.0+b")) < 0);
  EXPECT_TRUE(compare_including_build(v("1.0.0+2"), v("1.0.0+10")) < 0);
  EXPECT_TRUE(compare_including_build(v("1.0.0+1"), v("1.0.0+1.a")) < 0);
  EXPECT_FALSE(identical(v("1.0.0+01"), v("1.0.0+1")));
  EXPECT_TRUE(identical(v("1.0.0-rc.1+x"), v("1.0.0-rc.1+x")));
  // Build metadata never outranks the pre-release.
  EXPECT_TRUE(compare_including_build(v("1.0.0-rc.1+zzz"), v("1.0.0-rc.2")) < 0);
}

}  // namespace
}  // namespace nimbo
