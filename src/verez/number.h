// Reading decimal numbers from texts of the wire and of host records, as
// the C runtime's atol reads them in the "C" locale, whatever the host's
// locale is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez {

// The blanks atol skips before a number.
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at the start of text[0, size): blanks, an optional
// sign, then the digits up to the first other character (or a NUL, or the
// end of the buffer); 0 without digits.  Out of the 32-bit range it
// saturates, as the 32-bit runtime's atol does.
inline int32_t LeadingLong(const char *text, size_t size) {
  size_t i = 0;
  while (i < size && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t v = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > limit) {
      v = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -v : v);
}

}  // namespace verez
