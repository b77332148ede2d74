// The amount conversions of the fund orders against the C runtime in the
// "C" locale: ParseAmount must read what atof reads, within its slot, and
// FormatAmount must print what "%f" prints, cut to its slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

// Random amount texts of an 18-character answer slot: the magnitude comes
// out digit for digit, and below a thousand million (where a double still
// prints every such amount right) byte for byte what "%f" prints.
TEST(FundAmount, MagnitudeOfAPlainDecimalIsItsOwnDigits) {
  std::mt19937_64 rng(20240612);
  for (int i = 0; i < 200000; ++i) {
    const int whole_digits = static_cast<int>(rng() % 16);
    const int places = static_cast<int>(rng() % 7);
    std::string whole, fraction;
    for (int d = 0; d < whole_digits; ++d) whole += static_cast<char>('0' + rng() % 10);
    for (int d = 0; d < places; ++d) fraction += static_cast<char>('0' + rng() % 10);
    const char *sign = rng() % 2 ? "-" : "";
    std::string text = sign + whole + (places > 0 || rng() % 2 ? "." : "") + fraction;
    if (text.size() > 18 || (whole.empty() && fraction.empty())) continue;
    SCOPED_TRACE(text);

    char slot[18];
    FormatAmountMagnitude(text.c_str(), 19, slot, sizeof slot);
    const size_t first = whole.find_first_not_of('0');
    std::string want = first == std::string::npos ? "0" : whole.substr(first);
    want += "." + fraction + std::string(6 - fraction.size(), '0');
    ASSERT_EQ(std::string(slot), want.substr(0, sizeof slot - 1));

    const double value = std::strtod(text.c_str(), nullptr);
    if (std::fabs(value) < 1e9) {
      char printed[64];
      std::snprintf(printed, sizeof printed, "%f", std::fabs(value));
      ASSERT_EQ(std::string(slot), std::string(printed).substr(0, sizeof slot - 1));
    }
  }
}

TEST(FundAmount, MagnitudeOfAnyOtherTextIsReadAsAtofReadsIt) {
  const char *texts[] = {"1e3", "-2.5E+2", "0x1p4", "-inf", "nan", "1.0000005", "-0.0000015",
                         "", "-", "abc", "  +7", "12abc", "1.2.3"};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    char want[18], got[18];
    FormatAmount(std::fabs(ParseAmount(t, std::strlen(t) + 1)), want, sizeof want);
    FormatAmountMagnitude(t, std::strlen(t) + 1, got, sizeof got);
    EXPECT_STREQ(got, want);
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
