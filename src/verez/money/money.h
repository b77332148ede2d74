// Money forms and their text conversions, for the answer decoding inside the
// library.  The exported VQAPI_*Money* functions are thin wrappers over these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verez/verez.h"

namespace verez {

// A money text is read as at most its first 50 characters: the length the
// interface has always given for these texts, and the bound that keeps a
// conversion from reading beyond a host's buffer that lacks its NUL.
inline constexpr size_t kMoneyTextChars = 50;

// Largest magnitudes of the two forms.  A Money magnitude keeps the top bit
// of the high word clear in both the plain and the negative form; a
// SmallMoney magnitude m is stored as m or ~m, so it is at most INT32_MAX.
inline constexpr uint64_t kMoneyMaxMagnitude = 0x7FFFFFFFFFFFFFFFull;  // 922337203685477.5807
inline constexpr uint32_t kSmallMoneyMaxMagnitude = 0x7FFFFFFFu;       // 2147483.647

// The stored forms of a sign and a magnitude, and back.  The negative Money
// form complements the high word and negates the low word separately, so a
// magnitude whose low word is 0 is stored 2^32 below its two's complement.
Money EncodeMoney(bool negative, uint64_t magnitude);
uint64_t MoneyMagnitude(Money value, bool *negative);
SmallMoney EncodeSmallMoney(bool negative, uint32_t magnitude);

// Reads a decimal text of at most size bytes (it ends at its NUL or after
// size bytes, whichever comes first).  Never reads beyond either bound.
Money TextToMoney(const char *text, size_t size);
SmallMoney TextToSmallMoney(const char *text, size_t size);

// Writes the text of a value ("-12.50", "12.500") into out, NUL-terminated;
// kMoneyTextSize bytes are always enough.  Returns the length without NUL.
inline constexpr size_t kMoneyTextSize = 128;
size_t FormatMoney(Money value, char (&out)[kMoneyTextSize]);
size_t FormatSmallMoney(SmallMoney value, char (&out)[kMoneyTextSize]);

}  // namespace verez
