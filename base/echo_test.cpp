#include "base/echo.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbo {
namespace {

const std::string kDots = "\u2026";

TEST(Echo, KeepsTheFirst200CharactersOfALongQuote) {
  struct Case {
    std::string text;
    std::string echoed;
  };
  const std::string a200(200, 'a');
  const std::string yo = "\u0451";  // two bytes in UTF-8
  std::string yo200;
  for (int i = 0; i < 200; ++i) yo200 += yo;
  const Case cases[] = {
      {"", ""},
      {"short", "short"},
      {a200, a200},
      {a200 + "b", a200 + kDots},
      {std::string(100000, 'a'), a200 + kDots},
      {yo200, yo200},                      // 200 characters, 400 bytes
      {yo200 + yo, yo200 + kDots},         // cut between characters, never inside one
      {"b" + yo200, "b" + yo200.substr(0, 398) + kDots},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(echo(c.text), c.echoed);
  }
}

TEST(Echo, CutsTheQuotedPartsOfAnErrorText) {
  const std::string a200(200, 'a');
  const std::string a5000(5000, 'a');
  struct Case {
    std::string message;
    std::string cut;
  };
  const Case cases[] = {
      {R"(near "SELEC": syntax error)", R"(near "SELEC": syntax error)"},
      {"near \"" + a5000 + "\": syntax error", "near \"" + a200 + kDots + "\": syntax error"},
      {"unrecognized token: \"'" + a5000, "unrecognized token: \"'" + a200.substr(1) + kDots},
      {"no such table: " + a5000, "no such table: " + a200.substr(15) + kDots},
      {"no such column: x", "no such column: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 30));
    EXPECT_EQ(cut_echoes(c.message), c.cut);
  }
}

}  // namespace
}  // namespace nimbo
