#include "verez/core/text.h"

#include <cstring>

namespace verez {

char *TrimLeft(char *s) {
  size_t skip = 0;
  while (s[skip] == ' ') ++skip;
  if (skip > 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
  return s;
}

char *TrimRight(char *s) {
  size_t end = std::strlen(s);
  // The first character is never examined, so a value that begins with a
  // line feed keeps it, and a lone line feed stays as it is.
  while (end > 1 && (s[end - 1] == ' ' || s[end - 1] == '\n')) --end;
  s[end] = '\0';
  return s;
}

char *Trim(char *s) { return TrimRight(TrimLeft(s)); }

char *PadLeft(char *s, char fill, int width) {
  if (width <= 0) {
    s[0] = '\0';
    return s;
  }
  const size_t w = static_cast<size_t>(width);
  // Only the first width characters of s matter, so its length is read no
  // further than that.
  size_t n = 0;
  while (n < w && s[n] != '\0') ++n;
  std::memmove(s + (w - n), s, n);
  std::memset(s, fill, w - n);
  s[w] = '\0';
  return s;
}

}  // namespace verez
