// The amount conversions of the fund orders against the C runtime in the
// "C" locale: ParseAmount must read what atof reads, within its slot, and
// FormatAmount must print what "%f" prints, cut to its slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "verez/fund/fund_common.h"

namespace verez::fund {
namespace {

TEST(FundAmount, ReadsAsAtofReads) {
  const char *texts[] = {
      "1500.5", "-1500.5", "  \t-1500.5", "+2", "0.00", "-0.00", ".5", "5.", "1.2.3",
      "12abc", "abc", "", "-", "--5", "+-5", "- 5", "1e3", "1E-2", "1e", "1e+", "2.5e+2x",
      "0x1p4", "0X1.8P1", "0x", "0xg", "0x.8", "inf", "-Infinity", "nan", "1e999",
      "-1e999", "1e-999", "00012.50", "999999999999999999",
  };
  for (const char *t : texts) {
    SCOPED_TRACE(std::string("\"") + t + "\"");
    const double want = std::strtod(t, nullptr);  // the test process keeps the "C" locale
    const double got = ParseAmount(t, std::strlen(t) + 1);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, want);
      EXPECT_EQ(std::signbit(got), std::signbit(want));
    }
  }
}

TEST(FundAmount, ReadsWithinItsSlot) {
  // Nineteen digits and no NUL: the slot ends the text.
  char slot[19 + 4];
  std::memset(slot, '9', sizeof slot);
  slot[0] = '1';
  EXPECT_EQ(ParseAmount(slot, 19), std::strtod(std::string(slot, 19).c_str(), nullptr));
  EXPECT_EQ(ParseAmount("12345", 3), 123.0);
}

TEST(FundAmount, PrintsAsPercentFPrints) {
  const double values[] = {1500.5, 0.0, 2.0, 0.1, 1234567.891, 0.0000005, 0.0000015,
                           2.5e-7, 99999999.9999995, 1e15, 1e300, HUGE_VAL, NAN};
  for (double v : values) {
    SCOPED_TRACE(v);
    char want[512];
    std::snprintf(want, sizeof want, "%f", v);
    char slot[18];
    std::memset(slot, 'x', sizeof slot);
    FormatAmount(v, slot, sizeof slot);
    EXPECT_EQ(std::string(slot), std::string(want).substr(0, sizeof slot - 1));
  }
}

TEST(FundAmount, ModeDigit) {
  for (int b = 0; b < 256; ++b) {
    const char one[2] = {static_cast<char>(b), 0};
    EXPECT_EQ(ModeDigit(static_cast<uint8_t>(b)), b == 0 ? 0 : std::atoi(one)) << b;
  }
}

}  // namespace
}  // namespace verez::fund
