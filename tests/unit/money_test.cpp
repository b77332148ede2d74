// Money conversions: the exported functions, checked against worked values,
// an independent statement of the negative form, and round trips.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <barrier>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "verez/verez.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

struct TextToMoneyCase {
  std::string text;
  uint32_t low;
  uint32_t high;
};

TEST(MoneyText, StrToMoneyCases) {
  const TextToMoneyCase cases[] = {
      {"12", 120000, 0},
      {".5", 5000, 0},
      {"12.345", 123400, 0},                     // third place dropped, not rounded
      {"12.349", 123400, 0},
      {"-12.5", 4294842296u, 4294967295u},       // magnitude 125000, negative form
      {"0.01", 100, 0},
      {"", 0, 0},
      {"abc", 0, 0},
      {"+7.1", 71000, 0},
      // The fraction is its leading digits, padded afterwards.
      {"12.5 ", 125000, 0},
      {"12.5x", 125000, 0},
      {"12.05", 120500, 0},
      {"12. 5", 120000, 0},                      // no digit right after the point
      {"1.2.3", 12000, 0},                       // the first point counts
      {"12x.5", 125000, 0},                      // ... wherever it stands
      // Minus at the start or after blanks; the minus itself counts as a blank.
      {"  -3.25", 4294934796u, kAllOnes},
      {"\t\r\n-3.25", 4294934796u, kAllOnes},
      {"- 3.25", 4294934796u, kAllOnes},
      {"-+3.25", 4294934796u, kAllOnes},
      {"--3.25", 4294934796u, kAllOnes},         // atol's own "-": still negative
      {"3.25-", 32500, 0},                       // a trailing minus is no sign
      {"-0.001", 0, kAllOnes},                   // negative zero keeps its form
      // Beyond 32 bits, exactly.
      {"2147483648", 0, 5000},                   // integer part 2^31: low word 0
      {"-2147483648", 0, ~5000u},                // low 0: high is ~H, not ~H + 1
      {"-10737418.24", 0, ~25u},                 // magnitude 25 * 2^32
      {"5000000000", 2285707264u, 11641},
      {"-5000000000", 2009260032u, 4294955654u},
      {"922337203685477.58", 4294967288u, 0x7FFFFFFF},
      // Beyond the range: the largest magnitude, 2^63 - 1, with its sign.
      {"922337203685477.59", kAllOnes, 0x7FFFFFFF},
      {"99999999999999999999999999", kAllOnes, 0x7FFFFFFF},
      {"-99999999999999999999999999", 1, 0x80000000u},
      // Only the first 50 characters are read.
      {std::string(30, '0') + "12.5", 125000, 0},
      {std::string(46, '0') + "12.5", 125000, 0},          // 50 characters
      {std::string(47, '0') + "12.5", 120000, 0},          // "5" is the 51st
      {std::string(48, '0') + "12.5", 120000, 0},          // point is the 51st
      {std::string(49, '0') + "12.5", 10000, 0},
      {std::string(50, ' ') + "5", 0, 0},
  };
  for (const auto &c : cases) {
    Money m{0xDEADBEEF, 0xDEADBEEF};
    VQAPI_StrToMoney(c.text.c_str(), &m);
    EXPECT_EQ(uint32_t{m.low}, c.low) << '"' << c.text << '"';
    EXPECT_EQ(uint32_t{m.high}, c.high) << '"' << c.text << '"';
  }
}

struct TextToSmallCase {
  std::string text;
  SmallMoney value;
};

TEST(MoneyText, StrToSmallMoneyCases) {
  const TextToSmallCase cases[] = {
      {"12.5", 12500},
      {"-12.5", -12501},                         // magnitude m stored as ~m
      {"1.2345", 1234},
      {"12", 12000},
      {".005", 5},
      {"", 0},
      {"-0", -1},
      {"12.5 ", 12500},
      {"12.5x", 12500},
      {"12.05", 12050},
      {"  -3.25", -3251},
      {"- 3.25", -3251},
      {"2147483.647", 2147483647},
      {"-2147483.647", INT32_MIN},
      // Beyond the range: saturated, never wrapped.
      {"2147483.648", 2147483647},
      {"-2147483.648", INT32_MIN},
      {"4294967.296", 2147483647},               // would wrap to 0 in 32 bits
      {"99999999999999999999999999", 2147483647},
      {std::string(46, '0') + "12.5", 12500},
      {std::string(47, '0') + "12.5", 12000},
  };
  for (const auto &c : cases) {
    SmallMoney v = 0x5A5A5A5A;
    VQAPI_StrToSmallMoney(c.text.c_str(), &v);
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

struct MoneyTextCase {
  uint32_t low;
  uint32_t high;
  const char *text;
};

TEST(MoneyText, MoneyToStrCases) {
  const MoneyTextCase cases[] = {
      {0, 0, "0.00"},
      {123456, 0, "12.34"},
      {99, 0, "0.00"},                           // below a hundredth: dropped
      {9999, 0, "0.99"},
      {4294842296u, 4294967295u, "-12.50"},
      {kAllOnes, kAllOnes, "-0.00"},             // magnitude 1
      {0, kAllOnes, "-0.00"},                    // magnitude 0, sign bit set
      {0, 5000, "2147483648.00"},                // printed positive and whole
      {2285707264u, 11641, "5000000000.00"},     // no high digits dropped
      {2009260032u, 4294955654u, "-5000000000.00"},
      {0, ~25u, "-10737418.24"},
      {kAllOnes, 0x7FFFFFFF, "922337203685477.58"},
      {1, 0x80000000u, "-922337203685477.58"},
      {0, 0x80000000u, "-922337203255980.85"},   // H = 2^31 - 1, L = 0
  };
  for (const auto &c : cases)
    EXPECT_STREQ(VQAPI_MoneyToStr(Money{c.low, c.high}), c.text) << c.low << " " << c.high;
}

TEST(MoneyText, SmallMoneyToStrCases) {
  const struct {
    SmallMoney value;
    const char *text;
  } cases[] = {
      {0, "0.000"},          {12500, "12.500"},   {-1, "-0.000"},
      {-12501, "-12.500"},   {1234, "1.234"},     {5, "0.005"},
      {INT32_MAX, "2147483.647"},                 {INT32_MIN, "-2147483.647"},
  };
  for (const auto &c : cases) EXPECT_STREQ(VQAPI_SmallMoneyToStr(c.value), c.text) << c.value;
}

// Random texts over the whole Money range: the stored value matches the
// negative form stated independently (two's complement, 2^32 less when the
// low word is 0), and the text comes back unchanged.
TEST(MoneyText, MoneyRoundTripOverWholeRange) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 15);
    uint64_t integer = rng() % 1000000000000000ull;
    for (int d = digits; d < 15; ++d) integer /= 10;
    if (integer > 922337203685477ull) integer = 922337203685477ull;
    const unsigned hundredths =
        static_cast<unsigned>(rng() % (integer == 922337203685477ull ? 59 : 100));
    const bool negative = rng() & 1;
    char text[64];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02u", negative ? "-" : "", integer,
                  hundredths);

    Money m{};
    VQAPI_StrToMoney(text, &m);
    const uint64_t magnitude = integer * 10000 + hundredths * 100;
    uint64_t expected = magnitude;
    if (negative) {
      expected = 0 - magnitude;
      if ((magnitude & kAllOnes) == 0) expected -= 1ull << 32;
    }
    ASSERT_EQ((static_cast<uint64_t>(m.high) << 32) | m.low, expected) << text;
    ASSERT_STREQ(VQAPI_MoneyToStr(m), text);
  }
}

// Every SmallMoney value has an exact text, so value -> text -> value is
// the identity, the ends of the range included.
TEST(MoneyText, SmallMoneyRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    SmallMoney v = static_cast<SmallMoney>(rng());
    if (i == 0) v = INT32_MIN;
    if (i == 1) v = INT32_MAX;
    if (i == 2) v = -1;
    SmallMoney back = 0;
    VQAPI_StrToSmallMoney(VQAPI_SmallMoneyToStr(v), &back);
    ASSERT_EQ(back, v) << VQAPI_SmallMoneyToStr(v);
  }
}

TEST(MoneyText, NullPointersAreNeverDereferenced) {
  Money m{7, 7};
  VQAPI_StrToMoney(nullptr, &m);
  EXPECT_EQ(uint32_t{m.low}, 0u);
  EXPECT_EQ(uint32_t{m.high}, 0u);
  SmallMoney s = 7;
  VQAPI_StrToSmallMoney(nullptr, &s);
  EXPECT_EQ(s, 0);
  VQAPI_StrToMoney("12.5", nullptr);
  VQAPI_StrToSmallMoney("12.5", nullptr);
  VQAPI_StrToMoney(nullptr, nullptr);
  VQAPI_StrToSmallMoney(nullptr, nullptr);
}

// Texts placed against an unreadable page: a reader that looked one byte
// beyond the NUL, or beyond the 50th byte of a text without one, would fault.
TEST(MoneyText, ReadsNeitherPastTheNulNorPastFiftyBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  char *guard = static_cast<char *>(area) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);

  Money m{};
  SmallMoney s = 0;
  // 50 bytes without a NUL, the fraction running up to the last of them.
  std::memset(guard - 50, '0', 45);
  std::memcpy(guard - 5, "12.55", 5);
  VQAPI_StrToMoney(guard - 50, &m);
  EXPECT_STREQ(VQAPI_MoneyToStr(m), "12.55");
  VQAPI_StrToSmallMoney(guard - 50, &s);
  EXPECT_EQ(s, 12550);

  std::memcpy(guard - 6, "-12.5", 6);  // with its NUL in the last byte
  VQAPI_StrToMoney(guard - 6, &m);
  EXPECT_STREQ(VQAPI_MoneyToStr(m), "-12.50");
  VQAPI_StrToSmallMoney(guard - 6, &s);
  EXPECT_EQ(s, -12501);

  std::memset(guard - 50, '9', 50);  // 50 digits, no point, no NUL
  VQAPI_StrToMoney(guard - 50, &m);
  EXPECT_STREQ(VQAPI_MoneyToStr(m), "922337203685477.58");
  munmap(area, 2 * page);
}

// Each thread has its own text buffers: two threads converting at the same
// time get different addresses, and each still reads its own text after the
// other one's call.
TEST(MoneyText, TextBuffersArePerThread) {
  std::barrier sync(2);
  const char *money_text[2] = {};
  const char *small_text[2] = {};
  bool kept[2] = {};
  auto run = [&](int t) {
    const Money value = t == 0 ? Money{123456, 0} : Money{0, 5000};
    const char *expected_money = t == 0 ? "12.34" : "2147483648.00";
    const SmallMoney small = t == 0 ? -12501 : 12500;
    const char *expected_small = t == 0 ? "-12.500" : "12.500";
    money_text[t] = VQAPI_MoneyToStr(value);
    small_text[t] = VQAPI_SmallMoneyToStr(small);
    sync.arrive_and_wait();  // both threads have written their texts
    kept[t] = std::strcmp(money_text[t], expected_money) == 0 &&
              std::strcmp(small_text[t], expected_small) == 0;
    sync.arrive_and_wait();  // neither ends (freeing its buffers) before the other read
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(kept[0]);
  EXPECT_TRUE(kept[1]);
  EXPECT_NE(money_text[0], money_text[1]);
  EXPECT_NE(small_text[0], small_text[1]);
  EXPECT_NE(money_text[0], small_text[0]);  // the two functions never share one
}

}  // namespace
