// Conversions between the two integer money forms and decimal text.
//
// Money counts ten-thousandths in 8 bytes (low word, high word); texts carry
// hundredths, so the last two places of a Money are always 00 when it came
// from a text and are dropped (not rounded) when it is printed.  SmallMoney
// counts thousandths in a signed 32-bit integer.  Both are converted with
// 64-bit arithmetic over their whole range; texts beyond a range saturate.

#include "verez/money/money.h"

#include <charconv>
#include <cstring>

#include "platform/platform.h"

namespace verez {
namespace {

// The bytes atol skips before a number, as the "C" locale has them.  Fixed
// here so that a host's locale never changes how an amount is read.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the text within size bytes, read one byte at a time so that not
// a byte past the NUL is touched.
size_t BoundedLength(const char *text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return n;
}

// A text read as sign, integer part and fraction.  The integer part stops
// growing once it is past every range (saturated then); the fraction is
// already scaled to `places` digits.
struct Amount {
  bool negative = false;
  bool integer_too_large = false;
  uint64_t integer = 0;
  uint32_t fraction = 0;
};

// Past the largest integer part of either form (Money: 922337203685477);
// stopping here keeps the accumulation far from overflow.
constexpr uint64_t kIntegerCeiling = 1000000000000000000ull;  // 10^18

Amount ReadAmount(const char *text, size_t size, int places) {
  Amount a;
  const size_t n = BoundedLength(text, size);

  // Sign and integer part, by atol's rules on a text whose leading "-" has
  // become a blank: blanks, then "-" marking a negative amount (at the start
  // or after blanks) and blanks again, then atol's own optional sign, then
  // digits.  A second "-" changes nothing: the amount is negative either way.
  size_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  if (i < n && text[i] == '-') {
    a.negative = true;
    ++i;
    while (i < n && IsBlank(text[i])) ++i;
  }
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') a.negative = true;
    ++i;
  }
  for (; i < n && IsDigit(text[i]); ++i) {
    if (a.integer_too_large) continue;
    a.integer = a.integer * 10 + static_cast<uint64_t>(text[i] - '0');
    if (a.integer >= kIntegerCeiling) a.integer_too_large = true;
  }

  // Fraction: the digits right after the first point of the whole text (not
  // necessarily the one after the integer part), up to the first other byte
  // and at most `places` of them, padded with zeros on the right.  "12.5 "
  // is 12.50; digits beyond `places` are dropped, not rounded.
  const void *point = std::memchr(text, '.', n);
  if (point != nullptr) {
    size_t j = static_cast<size_t>(static_cast<const char *>(point) - text) + 1;
    for (int d = 0; d < places; ++d) {
      a.fraction *= 10;
      if (j < n && IsDigit(text[j])) {
        a.fraction += static_cast<uint32_t>(text[j] - '0');
        ++j;
      } else {
        j = n;  // the digits ended: the rest is padding
      }
    }
  }
  return a;
}

}  // namespace

Money EncodeMoney(bool negative, uint64_t magnitude) {
  const uint32_t high = static_cast<uint32_t>(magnitude >> 32);
  const uint32_t low = static_cast<uint32_t>(magnitude);
  if (!negative) return Money{low, high};
  return Money{0u - low, ~high};
}

uint64_t MoneyMagnitude(Money value, bool *negative) {
  uint32_t high = value.high;
  uint32_t low = value.low;
  *negative = (high & 0x80000000u) != 0;
  if (*negative) {
    high = ~high;
    low = 0u - low;
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

SmallMoney EncodeSmallMoney(bool negative, uint32_t magnitude) {
  const int32_t m = static_cast<int32_t>(magnitude);  // magnitude <= INT32_MAX
  return negative ? ~m : m;
}

Money TextToMoney(const char *text, size_t size) {
  const Amount a = ReadAmount(text, size, 2);
  const uint64_t hundredths = static_cast<uint64_t>(a.fraction) * 100;
  uint64_t magnitude = kMoneyMaxMagnitude;
  if (!a.integer_too_large && a.integer <= (kMoneyMaxMagnitude - hundredths) / 10000)
    magnitude = a.integer * 10000 + hundredths;
  return EncodeMoney(a.negative, magnitude);
}

SmallMoney TextToSmallMoney(const char *text, size_t size) {
  const Amount a = ReadAmount(text, size, 3);
  uint32_t magnitude = kSmallMoneyMaxMagnitude;
  if (!a.integer_too_large && a.integer <= kSmallMoneyMaxMagnitude / 1000) {
    const uint64_t m = a.integer * 1000 + a.fraction;
    if (m <= kSmallMoneyMaxMagnitude) magnitude = static_cast<uint32_t>(m);
  }
  return EncodeSmallMoney(a.negative, magnitude);
}

namespace {

// "<sign><integer>.<fraction with `places` digits>".  std::to_chars writes
// plain digits whatever the host's locale is, and allocates nothing.
size_t FormatAmount(bool negative, uint64_t integer, uint32_t fraction, int places,
                    char (&out)[kMoneyTextSize]) {
  char *p = out;
  char *const end = out + kMoneyTextSize - 1;  // room for the NUL
  if (negative) *p++ = '-';
  p = std::to_chars(p, end, integer).ptr;
  *p++ = '.';
  for (int d = places - 1; d >= 0; --d) {
    p[d] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  p += places;
  *p = '\0';
  return static_cast<size_t>(p - out);
}

}  // namespace

size_t FormatMoney(Money value, char (&out)[kMoneyTextSize]) {
  bool negative = false;
  const uint64_t magnitude = MoneyMagnitude(value, &negative);
  // A magnitude below one hundredth still prints its sign: "-0.00".
  return FormatAmount(negative, magnitude / 10000,
                      static_cast<uint32_t>(magnitude % 10000 / 100), 2, out);
}

size_t FormatSmallMoney(SmallMoney value, char (&out)[kMoneyTextSize]) {
  const bool negative = value < 0;
  const uint32_t m = static_cast<uint32_t>(negative ? ~value : value);
  return FormatAmount(negative, m / 1000, m % 1000, 3, out);
}

}  // namespace verez

// One text buffer per function and per thread, in the thread's own area: a
// caller's text stays valid until its own thread calls the same function
// again, and host threads never write into each other's text.
namespace {
using MoneyText = char[verez::kMoneyTextSize];
static_assert(2 * sizeof(MoneyText) <= verez::platform::kThreadAreaSize);
// A thread that the system gives no area of its own writes its texts here.
MoneyText g_shared_texts[2];

MoneyText &TextOfThread(int which) {
  auto *texts = static_cast<MoneyText *>(verez::platform::ThreadArea());
  return texts != nullptr ? texts[which] : g_shared_texts[which];
}
}  // namespace

VQ_API const char *VQ_CALL VQAPI_MoneyToStr(Money value) {
  MoneyText &text = TextOfThread(0);
  verez::FormatMoney(value, text);
  return text;
}

VQ_API const char *VQ_CALL VQAPI_SmallMoneyToStr(SmallMoney value) {
  MoneyText &text = TextOfThread(1);
  verez::FormatSmallMoney(value, text);
  return text;
}

VQ_API void VQ_CALL VQAPI_StrToMoney(const char *text, Money *out) {
  if (out == nullptr) return;
  *out = text == nullptr ? Money{0, 0} : verez::TextToMoney(text, verez::kMoneyTextChars);
}

VQ_API void VQ_CALL VQAPI_StrToSmallMoney(const char *text, SmallMoney *out) {
  if (out == nullptr) return;
  *out = text == nullptr ? 0 : verez::TextToSmallMoney(text, verez::kMoneyTextChars);
}
