/*
 * Checks Url::parse on addresses it accepts, on how it splits userinfo, query and fragment, and on
 * inputs it refuses, and checks to_string's canonical output for the accepted ones.
 */
#include "config/url.h"

#include <gtest/gtest.h>

namespace nimbo::config {
namespace {

TEST(UrlTest, ReadsAbsoluteAddresses) {
  struct Case {
    std::string_view text;
    std::string_view scheme, host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::string_view canonical;
  };
  // Each row pairs an input with its expected scheme, host, port, path and to_string form; the
  // second row shows case folding and the "/" added to an empty http(s) path, the last that other
  // schemes keep an empty path.
  const Case cases[] = {
      {"http://localhost:5173/", "http", "localhost", 5173, "/", "http://localhost:5173/"},
      {"HTTPS://Example.COM", "https", "example.com", std::nullopt, "/", "https://example.com/"},
      {"https://releases.tesvarn.app/public/Nimbo/latest.json", "https", "releases.tesvarn.app",
       std::nullopt, "/public/Nimbo/latest.json",
       "https://releases.tesvarn.app/public/Nimbo/latest.json"},
      {"http://127.0.0.1:8787/api", "http", "127.0.0.1", 8787, "/api", "http://127.0.0.1:8787/api"},
      {"http://[::1]:80/x", "http", "[::1]", 80, "/x", "http://[::1]:80/x"},
      {"nimbo://localhost", "nimbo", "localhost", std::nullopt, "", "nimbo://localhost"},
  };
  for (const Case& c : cases) {
    auto r = Url::parse(c.text);
    // ASSERT ends this test at the first failed parse and prints the parser's message.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r.value().scheme, c.scheme) << c.text;
    EXPECT_EQ(r.value().host, c.host) << c.text;
    EXPECT_EQ(r.value().port, c.port) << c.text;
    EXPECT_EQ(r.value().path, c.path) << c.text;
    EXPECT_EQ(r.value().to_string(), c.canonical) << c.text;
  }
}

TEST(UrlTest, KeepsUserInfoQueryAndFragmentApart) {
  auto r = Url::parse("https://user:pw@host.example:8443/p/q?a=1&b=2#top");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().userinfo, "user:pw");
  EXPECT_EQ(r.value().port, 8443);
  EXPECT_EQ(r.value().path, "/p/q");
  EXPECT_EQ(r.value().query, "a=1&b=2");
  EXPECT_EQ(r.value().fragment, "top");
  // "@" inside the path is not user information.
  auto p = Url::parse("https://host/a@b");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value().host, "host");
  EXPECT_EQ(p.value().path, "/a@b");
}

TEST(UrlTest, RefusesWhatIsNoAbsoluteAddress) {
  // Each text breaks one rule: no colon, no "//", an empty host or port, a port over 65535 or not
  // decimal, a space or tab, a scheme starting with a digit, an unclosed or empty bracket, empty
  // userinfo, or a character no host may hold.
  for (std::string_view text : {"", "localhost:5173", "/index.html", "index.html", "http:/x",
                                "http://", "http://:80/", "http://host:/", "http://host:65536/",
                                "http://host:8a/", "http://ho st/", "http://host/a b",
                                "http://host\t/", "1http://host/", "http://[::1/", "http://[]/",
                                "http://@host/", "http://ho<st/"}) {
    EXPECT_FALSE(Url::parse(text).ok()) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace nimbo::config
