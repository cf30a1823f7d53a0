#include "base/hex.h"

#include <gtest/gtest.h>

namespace nimbo {
namespace {

TEST(HexValue, ReadsTheSixteenDigitsInBothCasesAndNothingElse) {
  struct Case {
    char32_t c;
    int value;
  };
  const Case cases[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},  {'F', 15},  {'c', 12},  {'C', 12},
      // the neighbours of each range
      {'/', -1},  {':', -1},  {'`', -1},  {'g', -1},  {'@', -1},  {'G', -1},
      {' ', -1},  {'x', -1},  {0, -1},    {0xFF10, -1},  // fullwidth digit zero
      {0xFFFFFFFF, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.c));
    EXPECT_EQ(hex_value(c.c), c.value);
  }
}

TEST(HexValue, AByteAbove127IsNoDigitWhetherCharIsSignedOrNot) {
  // A signed char widens to a value far outside the digits, never onto one.
  for (int b = 0x80; b <= 0xFF; ++b) {
    EXPECT_EQ(hex_value(static_cast<char>(b)), -1) << b;
    EXPECT_EQ(hex_value(static_cast<unsigned char>(b)), -1) << b;
  }
}

}  // namespace
}  // namespace nimbo
