#include "base/url.h"

#include <gtest/gtest.h>

namespace nimbo {
namespace {

TEST(UrlTest, ReadsAbsoluteAddresses) {
  struct Case {
    std::string_view text;
    std::string_view scheme;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::string_view canonical;
  };
  const Case cases[] = {
      {"http://localhost:5173/", "http", "localhost", 5173, "/", "http://localhost:5173/"},
      {"HTTPS://Example.COM", "https", "example.com", std::nullopt, "/", "https://example.com/"},
      {"https://releases.tesvarn.app/public/Nimbo/latest.json", "https", "releases.tesvarn.app",
       std::nullopt, "/public/Nimbo/latest.json",
       "https://releases.tesvarn.app/public/Nimbo/latest.json"},
      {"http://127.0.0.1:8787/api", "http", "127.0.0.1", 8787, "/api", "http://127.0.0.1:8787/api"},
      // 80 is the default port of http: it is dropped.
      {"http://[::1]:80/x", "http", "[::1]", std::nullopt, "/x", "http://[::1]/x"},
      {"nimbo://localhost", "nimbo", "localhost", std::nullopt, "", "nimbo://localhost"},
      {"mailto:someone@example.org", "mailto", std::nullopt, std::nullopt, "someone@example.org",
       "mailto:someone@example.org"},
  };
  for (const Case& c : cases) {
    auto r = Url::parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r.value().scheme, c.scheme) << c.text;
    EXPECT_EQ(r.value().host, c.host) << c.text;
    EXPECT_EQ(r.value().port, c.port) << c.text;
    EXPECT_EQ(r.value().path, c.path) << c.text;
    EXPECT_EQ(r.value().to_string(), c.canonical) << c.text;
  }
}

TEST(UrlTest, KeepsCredentialsQueryAndFragmentApart) {
  auto r = Url::parse("https://user:pw@host.example:8443/p/q?a=1&b=2#top");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().username, "user");
  EXPECT_EQ(r.value().password, "pw");
  EXPECT_TRUE(r.value().includes_credentials());
  EXPECT_EQ(r.value().port, 8443);
  EXPECT_EQ(r.value().path, "/p/q");
  EXPECT_EQ(r.value().query, "a=1&b=2");
  EXPECT_EQ(r.value().fragment, "top");
  // "@" inside the path is not user information.
  auto p = Url::parse("https://host/a@b");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value().host, "host");
  EXPECT_EQ(p.value().path, "/a@b");
  EXPECT_FALSE(p.value().includes_credentials());
}

// The standard's own forms: what each input serializes to, or the text it is
// refused with.
TEST(UrlTest, SerializesAsTheStandardSays) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Special schemes: slashes optional, backslashes as slashes, as many as given.
      {"https:example.org", "https://example.org/"},
      {"https:host/x", "https://host/x"},
      {"http:/x", "http://x/"},
      {"https://////example.com///", "https://example.com///"},
      {"https:\\\\host\\a\\b", "https://host/a/b"},
      {"https:/\\host/a", "https://host/a"},
      // Tabs and newlines go anywhere; C0 controls and spaces around the text.
      {"ht\ttps://ho\nst/p\ra", "https://host/pa"},
      {" \x01https://host/x \x1f\n", "https://host/x"},
      // Ports: the default one dropped, an empty one ignored, leading zeros read.
      {"https://host:443/", "https://host/"},
      {"http://host:80", "http://host/"},
      {"wss://host:443/s", "wss://host/s"},
      {"http://host:0443/", "http://host:443/"},
      {"http://host:/", "http://host/"},
      {"http://host:65535/", "http://host:65535/"},
      // Path segments: "." and ".." (also percent-encoded) resolved.
      {"https://example.com/././foo", "https://example.com/foo"},
      {"https://EXAMPLE.com/../x", "https://example.com/x"},
      {"https://h/a/./b/../c", "https://h/a/c"},
      {"https://h/a/%2e%2E/b", "https://h/b"},
      {"https://h/.%2e/x", "https://h/x"},
      {"https://h/a/..", "https://h/"},
      {"https://h/a/b/./", "https://h/a/b/"},
      {"https://example.org//", "https://example.org//"},
      // Percent-encoding of the path, the query and the fragment.
      {"https://example.org/foo bar", "https://example.org/foo%20bar"},
      {"https://host/a b.exe", "https://host/a%20b.exe"},
      {"https://h/\"<>`{}^|", "https://h/%22%3C%3E%60%7B%7D%5E|"},
      {"https://h/é", "https://h/%C3%A9"},
      // Bytes that are not UTF-8: one U+FFFD for each ill-formed part.
      {"https://h/\xE2\x82|\xC0\xAF", "https://h/%EF%BF%BD|%EF%BF%BD%EF%BF%BD"},
      {"https://h/?a b\"'<>`{}", "https://h/?a%20b%22%27%3C%3E`{}"},
      {"nimbo://h/?a'b", "nimbo://h/?a'b"},
      {"https://h/#a b\"<>`{}", "https://h/#a%20b%22%3C%3E%60{}"},
      {"https://example.com/[]?[]#[]", "https://example.com/[]?[]#[]"},
      {"https://example/%?%#%", "https://example/%?%#%"},
      {"https://example/%25?%25#%25", "https://example/%25?%25#%25"},
      {"https://us er:p@ss@host/", "https://us%20er:p%40ss@host/"},
      {"http://@host/", "http://host/"},
      // Hosts: lower case, IDNA, IPv4 in every form, IPv6 written short.
      {"https://EXAMPLE.org/", "https://example.org/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://faß.example/", "https://xn--fa-hia.example/"},
      // An ASCII label in Punycode is lower-cased, nothing more.
      {"http://XN--Mnchen-3yA.example/", "http://xn--mnchen-3ya.example/"},
      {"http://ab--c.xn--zca.example/", "http://ab--c.xn--zca.example/"},
      {"https://ＥＸＡＭＰＬＥ．com/", "https://example.com/"},
      {"https://exam%70le.org/", "https://example.org/"},
      {"https://①.②.③.④/", "https://1.2.3.4/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://1.2.3/", "http://1.2.0.3/"},
      {"http://0xffffffff/", "http://255.255.255.255/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://[0:0::1]/", "http://[::1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[0:f:0:0:f:f:0:0]/", "http://[0:f::f:f:0:0]/"},
      // file: the empty host, localhost as none, drive letters.
      {"file:///C|/demo", "file:///C:/demo"},
      {"file://localhost/", "file:///"},
      {"file://loc%61lhost/", "file:///"},
      {"file:///ada/Analytical%20Engine/README.md", "file:///ada/Analytical%20Engine/README.md"},
      {"file:c:\\x\\..\\y", "file:///c:/y"},
      // Other schemes: opaque hosts and paths, kept as written.
      {"nimbo://LocalHost/x", "nimbo://LocalHost/x"},
      {"sc://ñ/", "sc://%C3%B1/"},
      {"urn:isbn:9780307476463", "urn:isbn:9780307476463"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      {"localhost:5173", "localhost:5173"},
      {"sc:", "sc:"},
      {"sc://", "sc://"},
  };
  for (const auto& [text, href] : cases) {
    Result<Url> r = Url::parse(text);
    ASSERT_TRUE(r.ok()) << "'" << text << "': " << r.error();
    EXPECT_EQ(r.value().to_string(), href) << "'" << text << "'";
    // Serializing is idempotent: the href reads back as itself.
    Result<Url> again = Url::parse(r.value().to_string());
    ASSERT_TRUE(again.ok()) << href;
    EXPECT_EQ(again.value(), r.value()) << href;
  }
}

TEST(UrlTest, RefusesWhatTheStandardRefuses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "relative URL without a base"},
      {"example", "relative URL without a base"},
      {"/index.html", "relative URL without a base"},
      {"1http://host/", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://:443", "empty host"},
      {"https://user:pass@", "empty host"},
      {"http://@/", "empty host"},
      {"https://#fragment", "empty host"},
      {"http://:80/", "empty host"},
      {"https://example.com:demo", "invalid port number"},
      {"http://host:65536/", "invalid port number"},
      {"http://host:8a/", "invalid port number"},
      {"http://host:99999999999999999999/", "invalid port number"},
      {"https://ex ample.org/", "invalid domain character"},
      {"https://exa%23mple.org", "invalid domain character"},
      {"http://ho<st/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"http://exa%25mple/", "invalid domain character"},
      {"http://exa%00mple/", "invalid domain character"},
      {"foo://exa[mple.org", "invalid domain character"},
      {"https://test.42", "invalid IPv4 address"},
      {"http://09/", "invalid IPv4 address"},
      {"http://example.255/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.65536/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://[www.example.com]/", "invalid IPv6 address"},
      {"https://[::1", "invalid IPv6 address"},
      {"http://[::1]x/", "invalid IPv6 address"},
      {"http://[]/", "invalid IPv6 address"},
      {"https://[:1]", "invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address"},
      {"https://[1::1::1]", "invalid IPv6 address"},
      {"https://[1:2:3!:4]", "invalid IPv6 address"},
      {"https://[1:2:3:]", "invalid IPv6 address"},
      {"https://[1:2:3]", "invalid IPv6 address"},
      {"https://[1:1:1:1:1:1:1:127.0.0.1]", "invalid IPv6 address"},
      {"https://[ffff::127.0.0.4000]", "invalid IPv6 address"},
      {"https://[ffff::127.00.0.1]", "invalid IPv6 address"},
      {"https://[ffff::127.0.0]", "invalid IPv6 address"},
      {"https://%FF.example/", "invalid international domain name"},
      {"https://a\xC3\xA4\xE2\x80\x8D.example/", "invalid international domain name"},
      // A NUL is no domain character, in a Punycode label as anywhere.
      {"http://xn--zca%00/", "invalid domain character"},
  };
  for (const auto& [text, error] : cases) {
    Result<Url> r = Url::parse(text);
    ASSERT_FALSE(r.ok()) << "'" << text << "' reads as " << r.value().to_string();
    EXPECT_EQ(r.error(), error) << "'" << text << "'";
  }
}

// The Punycode hosts of the web platform's URL and ToASCII tests and their
// neighbours, read as "https://<host>/x". An all-ASCII domain is only
// lower-cased, whether its "xn--" labels decode or not; a domain with any
// other character goes through UTS #46, which checks a Punycode label beside
// it too. Then the forbidden characters and the last label's number rule
// hold for both.
TEST(UrlTest, AsciiPunycodeLabelsAreTakenAsWrittenAndOthersAreChecked) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      // Taken as written: empty, invalid or refused Punycode, in any case.
      {"a.b.c.xn--pokxncvks", "a.b.c.xn--pokxncvks"},
      {"a.b.c.XN--pokxncvks", "a.b.c.xn--pokxncvks"},
      {"a.b.c.Xn--pokxncvks", "a.b.c.xn--pokxncvks"},
      {"10.0.0.xn--pokxncvks", "10.0.0.xn--pokxncvks"},
      {"10.0.0.xN--pokxncvks", "10.0.0.xn--pokxncvks"},
      {"10.0.0.XN--pokxncvks", "10.0.0.xn--pokxncvks"},
      {"xn--", "xn--"},
      {"XN--.example", "xn--.example"},
      {"xn%2D%2D", "xn--"},
      {"xn--a", "xn--a"},
      {"xn--a.xn--zca", "xn--a.xn--zca"},
      {"xn--ls8h=", "xn--ls8h="},
      {"xn--1ug.example", "xn--1ug.example"},
      {"xn--a-yoc", "xn--a-yoc"},
      {"xn--zn7c.com", "xn--zn7c.com"},
      {"xn--0.com", "xn--0.com"},
      {"xn--ab-j1t", "xn--ab-j1t"},
      {"xn--abc-.example", "xn--abc-.example"},
      {"xn--u-ccb", "xn--u-ccb"},
      {"a.xn--zz", "a.xn--zz"},
      {"xn--zca.xn--zca", "xn--zca.xn--zca"},
      // Beside a non-ASCII label: converted, and a bad Punycode label refused.
      {"xn--zca.ß", "xn--zca.xn--zca"},
      {"xn--a.ß", std::nullopt},
      {"xn--tešla", std::nullopt},
      {"\xE2\x80\x8D.example", std::nullopt},
      {"يa", std::nullopt},
      // What holds for every domain: no forbidden character, no number at the end.
      {"xn--mhb.1", std::nullopt},
      {"xn--a%7C", std::nullopt},
      {"xn--a%00", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    const std::string text = "https://" + std::string(host) + "/x";
    Result<Url> r = Url::parse(text);
    if (!expected) {
      EXPECT_FALSE(r.ok()) << "'" << text << "' reads as " << r.value().to_string();
      continue;
    }
    ASSERT_TRUE(r.ok()) << "'" << text << "': " << r.error();
    EXPECT_EQ(r.value().host, *expected) << "'" << text << "'";
    EXPECT_EQ(r.value().to_string(), "https://" + std::string(*expected) + "/x");
  }
  Result<Url> file = Url::parse("file://xn--/p");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file.value().to_string(), "file://xn--/p");
}

}  // namespace
}  // namespace nimbo
