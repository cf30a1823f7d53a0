#include "updates/http.h"

#include <gtest/gtest.h>

namespace nimbo::updates {
namespace {

TEST(Http, ContentLengthIsTheFirstHeaderWhenItIsANumber) {
  const std::pair<Headers, std::optional<std::uint64_t>> cases[] = {
      {{{"Content-Length", "1000"}}, 1000},
      {{{"content-length", "+12"}}, 12},
      {{{"Content-Length", "18446744073709551615"}}, 18446744073709551615ull},
      {{{"Content-Length", "18446744073709551616"}}, std::nullopt},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{{"Content-Length", "1 2"}}, std::nullopt},
      {{{"Content-Length", "++1"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "abc"}}, std::nullopt},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, 5},
      {{{"Content-Length", "x"}, {"Content-Length", "6"}}, std::nullopt},
      {{{"Content-Type", "x"}}, std::nullopt},
  };
  for (const auto& [headers, value] : cases) EXPECT_EQ(content_length(headers), value) << headers.at(0).second;
}

TEST(Http, ReasonPhrasesOfTheRegisteredCodesOnly) {
  const std::pair<int, std::string_view> cases[] = {
      {100, "Continue"}, {203, "Non Authoritative Information"}, {404, "Not Found"}, {418, "I'm a teapot"},
      {511, "Network Authentication Required"},
      // Numbers between and around the registered ones have none.
      {0, ""}, {99, ""}, {306, ""}, {425, ""}, {509, ""}, {512, ""}, {599, ""}, {-404, ""},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(reason_phrase(status), text) << status;
}

}  // namespace
}  // namespace nimbo::updates
