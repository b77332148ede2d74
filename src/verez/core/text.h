// Small in-place text helpers shared by the result table, the exchange and
// the key derivation.  All work on NUL-terminated byte strings and return
// their argument.
#pragma once

#include <cstddef>

namespace verez {

// Removes leading spaces (0x20 only).
char *TrimLeft(char *s);
// Removes trailing spaces and line feeds, never the first character.
char *TrimRight(char *s);
// TrimLeft, then TrimRight.  Tabs and carriage returns are kept.
char *Trim(char *s);
// Right-aligns s in width characters, filling on the left with fill; a text
// longer than width keeps its first width characters.  s holds width + 1.
char *PadLeft(char *s, char fill, int width);

}  // namespace verez
