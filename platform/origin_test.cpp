#include "platform/origin.h"

#include <gtest/gtest.h>

namespace nimbo::platform {
namespace {

TEST(AppOrigin, OnlyTheOwnOriginIsAnOwnPage) {
  EXPECT_TRUE(is_own_page("nimbo://localhost"));
  EXPECT_TRUE(is_own_page("nimbo://localhost/"));
  EXPECT_TRUE(is_own_page("nimbo://localhost/settings?x#y"));
  EXPECT_FALSE(is_own_page("nimbo://localhostx/"));
  EXPECT_FALSE(is_own_page("nimbo://localhost.evil/"));
  EXPECT_FALSE(is_own_page("nimbo://localhost:1/"));
  EXPECT_FALSE(is_own_page("nimbo://user@localhost/"));
  EXPECT_FALSE(is_own_page("https://localhost/"));
  EXPECT_FALSE(is_own_page("about:blank"));
  EXPECT_FALSE(is_own_page(""));
}

TEST(AppOrigin, AWindowOpensItsPathOnTheOwnOriginOrItsExternalAddress) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"index.html", "nimbo://localhost/index.html"},
      {"/index.html", "nimbo://localhost/index.html"},
      {"settings/a b?x#y", "nimbo://localhost/settings/a b?x#y"},  // taken as it is written
      {"", "nimbo://localhost/"},
      {"//x", "nimbo://localhost//x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(app_url(c.path), c.url);
    config::WindowSettings window;
    window.url = config::AppPath{c.path};
    EXPECT_EQ(start_url(window), c.url);
  }

  config::WindowSettings external;
  external.url = config::ExternalUrl{nimbo::Url::parse("HTTPS://Example.COM:443/a/../b").value()};
  EXPECT_EQ(start_url(external), "https://example.com/b");
}

}  // namespace
}  // namespace nimbo::platform
