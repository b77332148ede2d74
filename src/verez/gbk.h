// Bounded reading and GBK-aware cutting of texts.
#pragma once

#include <cstddef>
#include <cstring>

namespace verez {

// Length of the text in a slot of slot bytes: up to its NUL, or the whole
// slot when it has none.
inline size_t SlotLength(const char *slot, size_t slot_size) {
  const void *nul = std::memchr(slot, 0, slot_size);
  return nul ? static_cast<size_t>(static_cast<const char *>(nul) - slot) : slot_size;
}

// The longest prefix of text[0, length) of at most max bytes that does not
// end between the two bytes of a double-byte GBK character.  A GBK lead byte
// is 0x81 to 0xFE and is followed by one trail byte; every other byte stands
// alone.
inline size_t GbkCutLength(const char *text, size_t length, size_t max) {
  if (length <= max) return length;
  size_t i = 0;
  while (i < max) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t step = (c >= 0x81 && c <= 0xFE && i + 1 < length) ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return i;
}

// Copies the text of src (read within src_size bytes) into a slot of
// dst_size bytes, cut at a GBK boundary to dst_size - 1 bytes, NUL-terminated.
// Returns the bytes copied, without the NUL.
inline size_t CopyTextToSlot(char *dst, size_t dst_size, const char *src, size_t src_size) {
  if (dst_size == 0) return 0;
  const size_t n = GbkCutLength(src, SlotLength(src, src_size), dst_size - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
  return n;
}

}  // namespace verez
