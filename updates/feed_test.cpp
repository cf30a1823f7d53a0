#include "updates/feed.h"

#include <gtest/gtest.h>

namespace nimbo::updates {
namespace {

nimbo::SemVer v(std::string_view text) { return nimbo::SemVer::parse(text).value(); }

TEST(VersionRule, NewerOnlyByPrecedenceThenBuild) {
  struct Case {
    const char* offered;
    const char* running;
    bool update;
  };
  const Case cases[] = {
      {"0.2.13", "0.2.12", true},        {"0.2.12", "0.2.12", false},
      {"0.2.11", "0.2.12", false},       {"0.10.0", "0.9.9", true},
      {"1.0.0", "0.99.99", true},        {"0.2.12-beta.1", "0.2.12", false},
      {"0.2.12", "0.2.12-beta.1", true}, {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric above numeric
      {"1.0.0-alpha.1", "1.0.0-alpha", true},       // longer list above its prefix
      {"1.0.0-beta", "1.0.0-Beta", true},           // ASCII order
      {"0.2.12+build.2", "0.2.12+build.1", true},   // build metadata counts here
      {"0.2.12+1", "0.2.12", true},                 {"0.2.12", "0.2.12+1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_update(v(c.offered), v(c.running)), c.update) << c.offered << " vs " << c.running;
  }
}

TEST(FeedDate, AnswerFormKeepsTheOffset) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-07T09:05:00Z", "2025-03-07 9:05:00.0 +00:00:00"},
      {"2025-03-07T21:30:15.120+03:00", "2025-03-07 21:30:15.12 +03:00:00"},
      {"2025-11-02T08:00:00.5-05:00", "2025-11-02 8:00:00.5 -05:00:00"},
      {"2024-02-29t00:00:00.123456789z", "2024-02-29 0:00:00.123456789 +00:00:00"},
      {"2025-01-01T23:59:59.0000000001+05:30", "2025-01-01 23:59:59.0 +05:30:00"},
      // A leap second is kept as written, in any offset.
      {"2025-06-30T23:59:60Z", "2025-06-30 23:59:60.0 +00:00:00"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31 23:59:60.5 +00:00:00"},
      {"1990-12-31T15:59:60-08:00", "1990-12-31 15:59:60.0 -08:00:00"},
      {"2025-07-01T05:29:60+05:30", "2025-07-01 5:29:60.0 +05:30:00"},
  };
  for (const auto& [in, out] : cases) {
    Result<FeedDate> d = parse_rfc3339(in);
    ASSERT_TRUE(d) << in << ": " << d.error();
    EXPECT_EQ(format_feed_date(d.value()), out);
  }
}

TEST(FeedDate, RefusesWhatIsNotAnRfc3339DateTime) {
  for (const char* bad : {"", "2025-03-07", "2025-03-07T09:05Z", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
                          "2025-03-07T24:00:00Z", "2025-03-07T09:05:00", "2025-03-07T09:05:00Zx",
                          "2025/03/07T09:05:00Z", "2025-03-07T09:05:00.Z", "2025-03-07T09:05:00+0300",
                          // Second 60 only where a leap second stands: 23:59:60 UTC at the end of a month.
                          "2025-03-07T09:05:60Z", "2025-06-29T23:59:60Z", "2025-06-30T23:59:61Z",
                          "2025-06-30T23:59:60+01:00", "2025-06-30T22:59:60Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(AddressTemplates, EveryFormAndOccurrenceIsReplaced) {
  const PlatformKind p{"windows", "x86_64", "nsis"};
  EXPECT_EQ(fill_address_templates("https://h/u/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}&t={{target}}",
                                   "0.2.12", p),
            "https://h/u/windows/x86_64/0.2.12?k=nsis&t=windows");
  EXPECT_EQ(fill_address_templates("https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
                                   "%7B%7Bbundle_type%7D%7D",
                                   "1.0.0", p),
            "https://h/windows-x86_64/1.0.0/nsis");
  // "+", control characters and non-ASCII bytes of the version are percent-encoded.
  EXPECT_EQ(fill_address_templates("https://h/?v={{current_version}}", "1.0.0+b\x01\xC3\xA9", p),
            "https://h/?v=1.0.0%2Bb%01%C3%A9");
  EXPECT_EQ(fill_address_templates("https://releases.example/public/Nimbo/latest.json", "0.2.12", p),
            "https://releases.example/public/Nimbo/latest.json");
}

TEST(PlatformChoice, TheWindowsKeysAndTheFirstPresentWins) {
  // What this host installs is the Windows installer, whatever it runs on.
  EXPECT_EQ(this_platform().target, "windows");
  EXPECT_EQ(platform_keys(this_platform()), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys({"windows", "x86_64", "unknown"}), (std::vector<std::string>{"windows-x86_64"}));

  const auto keys = platform_keys(this_platform());
  const auto feed_with = [](Json platforms) {
    Json doc = {{"version", "1.0.0"}, {"url", "https://top/x"}, {"signature", "top"}, {"platforms", platforms}};
    return read_release_feed(doc).value();
  };
  // Both keys: the nsis entry, wherever it stands.
  const Json both = {{"windows-x86_64", {{"url", "https://h/plain"}, {"signature", "p"}}},
                     {"windows-x86_64-nsis", {{"url", "https://h/nsis"}, {"signature", "n"}}}};
  EXPECT_EQ(choose_package(feed_with(both), keys).value().url.to_string(), "https://h/nsis");
  EXPECT_EQ(choose_package(feed_with(both), keys).value().signature, "n");
  const Json plain = {{"linux-x86_64-nsis", {{"url", "https://h/linux"}, {"signature", "l"}}},
                      {"windows-x86_64", {{"url", "https://h/plain"}, {"signature", "p"}}}};
  EXPECT_EQ(choose_package(feed_with(plain), keys).value().url.to_string(), "https://h/plain");
  const Json other = {{"linux-x86_64-nsis", {{"url", "https://h/l"}, {"signature", "l"}}},
                      {"linux-x86_64", {{"url", "https://h/l"}, {"signature", "l"}}}};
  EXPECT_EQ(choose_package(feed_with(other), keys).error(),
            "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
            "response `platforms` object");
  // Without "platforms" the top-level package serves every platform.
  const ReleaseFeed top = read_release_feed(Json{{"version", "1.0.0"}, {"url", "https://top/x"}, {"signature", "s"}}).value();
  EXPECT_EQ(choose_package(top, keys).value().url.to_string(), "https://top/x");
}

TEST(ReleaseFeedReader, TextsOfTheFailures) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"url":"https://h/x","signature":"s"})", "missing field `version`"},
      {R"({"version":"1.0.0","name":"1.0.0","url":"https://h/x","signature":"s"})", "duplicate field `version`"},
      {R"({"version":"vvv","url":"https://h/x","signature":"s"})", "empty string, expected a semver version"},
      {R"({"version":"1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://h/x"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":{"a":{"url":"https://h/x"}}})", "missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"a":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"a":{"url":"x","signature":"s"}}})", "relative URL without a base"},
      {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://h/x","signature":"s"})",
       "invalid value for `pub_date`: input contains invalid characters"},
      {R"({"version":5,"url":"https://h/x","signature":"s"})", "invalid type: integer `5`, expected a string"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct ReleaseFeed"},
  };
  for (const auto& [text, error] : cases) {
    Result<ReleaseFeed> feed = read_release_feed(Json::parse(text));
    ASSERT_FALSE(feed) << text;
    EXPECT_EQ(feed.error(), error) << text;
  }
}

TEST(ReleaseFeedReader, AcceptedForms) {
  // Leading "v"s go, "name" is the version, other keys are ignored, the last of a repeated key counts.
  Result<ReleaseFeed> f = read_release_feed(Json::parse(
      R"({"name":"vv0.2.13","notes":"n","extra":{"x":[1]},"url":"https://h/a","url":"https://h/b","signature":"s"})"));
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f.value().version.to_string(), "0.2.13");
  EXPECT_EQ(f.value().notes, "n");
  EXPECT_EQ(f.value().url->to_string(), "https://h/b");
  // Package addresses are absolute URLs, kept as parsed.
  Result<ReleaseFeed> u = read_release_feed(Json::parse(
      R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https:HOST/a b.exe","signature":"s"}}})"));
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u.value().platforms->at(0).second.url.to_string(), "https://host/a%20b.exe");
  // Platforms given: the top-level package is not needed.
  EXPECT_TRUE(read_release_feed(Json::parse(R"({"version":"1.0.0","platforms":{}})")));
  // The six-value array form.
  Result<ReleaseFeed> a = read_release_feed(
      Json::parse(R"(["1.2.3", null, "2025-03-07T09:05:00Z", null, "https://h/a", "s"])"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a.value().version.to_string(), "1.2.3");
  EXPECT_TRUE(a.value().pub_date);
}

TEST(UpdateInfoWriter, KeysInOrderAndNullsWritten) {
  EXPECT_EQ(write_update_info(std::nullopt), "null");
  EXPECT_EQ(write_update_info(UpdateInfo{"0.2.13", "0.2.12", std::nullopt, std::nullopt}),
            R"({"version":"0.2.13","currentVersion":"0.2.12","notes":null,"date":null})");
  EXPECT_EQ(write_update_info(UpdateInfo{"1.0.0", "0.2.12", "line\n\"q\"", "2025-03-07 9:05:00.0 +00:00:00"}),
            R"({"version":"1.0.0","currentVersion":"0.2.12","notes":"line\n\"q\"","date":"2025-03-07 9:05:00.0 +00:00:00"})");
}

}  // namespace
}  // namespace nimbo::updates
