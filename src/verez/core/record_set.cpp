#include "verez/core/record_set.h"

#include <bit>
#include <cstring>

// On x86-64, SSE2 is always there: the common slot is read as one 16-byte
// vector.  Every other target reads it in 64-bit words, giving the same
// bytes.
#if (defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)
#define VEREZ_ROW_VECTORS 1
#include <emmintrin.h>
#else
#define VEREZ_ROW_VECTORS 0
#endif

#include "verez/gbk.h"
#include "verez/number.h"

// The trimming below runs for every field of every row: it is inlined into
// each of its callers whatever the compiler thinks of its size.
#if defined(_MSC_VER)
#define VEREZ_HOT_INLINE __forceinline
#elif defined(__GNUC__)
#define VEREZ_HOT_INLINE [[gnu::always_inline]] inline
#else
#define VEREZ_HOT_INLINE inline
#endif
// ...and the general path of a slot kept out of line, so that the common
// one keeps its values in registers.
#if defined(_MSC_VER)
#define VEREZ_OUT_OF_LINE __declspec(noinline)
#elif defined(__GNUC__)
#define VEREZ_OUT_OF_LINE [[gnu::noinline]]
#else
#define VEREZ_OUT_OF_LINE
#endif

namespace verez {

namespace {

// Field names are plain ASCII; the host's locale must not decide what
// matches.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the word holds a byte 0.
constexpr bool HasZeroByte(uint64_t v) {
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Whether p[0, n) holds a NUL byte, read in 8-byte words that stay inside
// the n bytes (the last one overlapping the one before).
VEREZ_HOT_INLINE bool HasNul(const char *p, size_t n) {
  if (n < 8) return std::memchr(p, 0, n) != nullptr;
  auto zero_in = [](const char *at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return HasZeroByte(v);
  };
  for (size_t k = 0; k + 8 <= n; k += 8) {
    if (zero_in(p + k)) return true;
  }
  return zero_in(p + n - 8);
}

// The 8 bytes at p as a little-endian word: byte k of the text is byte k of
// the word, whatever the machine's order.
inline uint64_t Word(const char *p) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(p[k]);
  }
  return v;
}

// 0x80 in each byte of x that is not 0, exactly (no borrow between bytes).
constexpr uint64_t NonZeroBytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return (((x & kLow7) + kLow7) | x) & ~kLow7;
}

// 0x80 in each byte of v that trailing trimming keeps: neither a space nor
// a line feed.
constexpr uint64_t KeptBytes(uint64_t v) {
  return NonZeroBytes(v ^ 0x2020202020202020ull) & NonZeroBytes(v ^ 0x0A0A0A0A0A0A0A0Aull);
}

// Index (from the lowest address) of the last byte marked in a non-zero
// mask of a little-endian word.
inline size_t HighestByte(uint64_t mask) {
  return static_cast<size_t>(63 - std::countl_zero(mask)) / 8;
}

// The field of width bytes at p, trimmed: where its value begins and its
// length.
VEREZ_HOT_INLINE const char *TrimmedValue(const char *p, size_t width, size_t *length) {
  // The common field: 8 to 16 bytes, a value from its first byte, blanks
  // after it, no NUL.  Two words, the second ending at the field's end, say
  // it all: the value ends after the last byte of either that is neither a
  // space nor a line feed (the first byte counts as one, never trimmed).
  if (width >= 8 && width <= 16) {
    const uint64_t head = Word(p);
    const uint64_t tail = Word(p + width - 8);
    if ((head & 0xFF) != ' ' && !HasZeroByte(head) && !HasZeroByte(tail)) {
      const uint64_t kept_tail = KeptBytes(tail);
      *length = kept_tail != 0 ? width - 8 + HighestByte(kept_tail) + 1
                               : HighestByte(KeptBytes(head) | 0x80) + 1;
      return p;
    }
  }
  // A value with a NUL inside ends there; servers pad with blanks, so the
  // common case is a field without one, found eight bytes at a time.
  size_t end = width;
  if (HasNul(p, end)) end = SlotLength(p, end);
  size_t start = 0;
  while (start < end && p[start] == ' ') ++start;
  if (start == end) {
    *length = 0;
    return p + start;
  }
  // Trailing spaces and line feeds go, but never the first character left.
  if (width < 8) {
    while (end > start + 1 && (p[end - 1] == ' ' || p[end - 1] == '\n')) --end;
    *length = end - start;
    return p + start;
  }
  // Eight bytes at a time from the end, each word inside the field: first
  // the words wholly after the first character...
  while (end >= start + 9) {
    const uint64_t kept = KeptBytes(Word(p + end - 8));
    if (kept != 0) {
      *length = end - 8 + HighestByte(kept) + 1 - start;
      return p + start;
    }
    end -= 8;
  }
  // ...then the word that ends at the value's end (or, nearer the field's
  // beginning than 8 bytes, the field's first word, cut to the value), in
  // which the first character always counts as kept.
  const size_t base = end >= 8 ? end - 8 : 0;
  uint64_t kept = KeptBytes(Word(p + base)) | (0x80ull << (8 * (start - base)));
  if (end - base < 8) kept &= (1ull << (8 * (end - base))) - 1;
  *length = base + HighestByte(kept) + 1 - start;
  return p + start;
}

// Field d of the raw row at row, trimmed.
inline const char *TrimmedField(const unsigned char *row, const FieldDesc &d, size_t *length) {
  return TrimmedValue(reinterpret_cast<const char *>(row + d.offset),
                      static_cast<size_t>(d.spec.width), length);
}

// n bytes from s to d in fixed-size moves, the last one overlapping the one
// before: the short values of a row go without a library call.
inline void MoveShort(char *d, const char *s, size_t n) {
  if (n >= 16) {
    for (size_t k = 0; k + 16 < n; k += 16) std::memcpy(d + k, s + k, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(d, s, 2);
    std::memcpy(d + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    d[0] = s[0];
  }
}

// n bytes at d set to 0, the same way.
inline void ZeroShort(char *d, size_t n) {
  if (n >= 16) {
    for (size_t k = 0; k + 16 < n; k += 16) std::memset(d + k, 0, 16);
    std::memset(d + n - 16, 0, 16);
  } else if (n >= 8) {
    std::memset(d, 0, 8);
    std::memset(d + n - 8, 0, 8);
  } else if (n >= 4) {
    std::memset(d, 0, 4);
    std::memset(d + n - 4, 0, 4);
  } else if (n >= 2) {
    std::memset(d, 0, 2);
    std::memset(d + n - 2, 0, 2);
  } else if (n == 1) {
    d[0] = 0;
  }
}

}  // namespace

RecordSet::RecordSet() {
  std::memset(descriptors_, 0, sizeof descriptors_);
  std::memset(current_row_, 0, sizeof current_row_);
  // The row area is not cleared: no row is reachable before it is stored.
}

void RecordSet::Reset() {
  MakeCurrentRow();
  ++generation_;
  row_count_ = 0;
  field_count_ = 0;
  row_size_ = 0;
}

bool RecordSet::DefineFields(const void *specs, int32_t count) {
  if (count < 0 || static_cast<size_t>(count) > kMaxFields) return false;
  if (count > 0 && specs == nullptr) return false;
  const auto *run = static_cast<const unsigned char *>(specs);

  // Check the whole run before touching anything, so a refused run leaves
  // the previous layout and its rows readable.
  size_t row_size = 1;  // the leading byte of every row belongs to no field
  for (int32_t i = 0; i < count; ++i) {
    FieldSpec spec;
    std::memcpy(&spec, run + static_cast<size_t>(i) * kFieldSpecSize, kFieldSpecSize);
    if (spec.width < 0) return false;
    row_size += static_cast<size_t>(spec.width);
  }
  // Each value gets its own terminator in the current row.
  if (row_size + static_cast<size_t>(count) > kCurrentRowSize) return false;

  MakeCurrentRow();
  ++generation_;
  uint16_t offset = 1;
  for (int32_t i = 0; i < count; ++i) {
    FieldDesc &desc = descriptors_[i];
    std::memcpy(&desc.spec, run + static_cast<size_t>(i) * kFieldSpecSize, kFieldSpecSize);
    desc.offset = offset;
    offset = static_cast<uint16_t>(offset + desc.spec.width);
  }
  row_size_ = static_cast<uint32_t>(row_size);
  field_count_ = static_cast<uint32_t>(count);
  return true;
}

uint32_t RecordSet::CapacityRows() const { return row_size_ == 0 ? 0 : capacity_ / row_size_; }

bool RecordSet::StoreRows(const void *source, uint32_t first, uint32_t count) {
  // Without a definition a run cannot be cut into rows; a definition of no
  // fields still gives rows of their leading byte.  Row numbers start at 1.
  if (row_size_ == 0 || first == 0) return false;
  if (count > 0 && source == nullptr) return false;
  const uint32_t capacity_rows = CapacityRows();
  if (first > capacity_rows) return true;  // beyond the capacity: dropped
  const uint32_t room = capacity_rows - first + 1;
  const size_t n = count < room ? count : room;
  MakeCurrentRow();
  std::memcpy(rows_ + static_cast<size_t>(first - 1) * row_size_, source, n * row_size_);
  return true;
}

uint32_t RecordSet::FetchRow(uint32_t n) {
  // SetRowCount is not checked against the capacity, so the row number is:
  // only rows inside the row area are ever read.
  if (n == 0 || n > row_count_ || n > CapacityRows()) {
    pending_row_ = 0;
    std::memset(current_row_, 0, sizeof current_row_);
    return 0;
  }
  pending_row_ = n;
  return 1;
}

void RecordSet::MakeCurrentRow() const {
  if (pending_row_ == 0) return;
  const unsigned char *row = rows_ + static_cast<size_t>(pending_row_ - 1) * row_size_;
  pending_row_ = 0;
  // Value i begins i bytes after its field's offset: each value before it
  // has gained a terminator.  The last value ends at most at row size +
  // field count <= 1025 bytes.
  for (uint32_t i = 0; i < field_count_; ++i) {
    size_t n = 0;
    const char *value = TrimmedField(row, descriptors_[i], &n);
    char *dest = current_row_ + descriptors_[i].offset + i;
    std::memcpy(dest, value, n);
    dest[n] = '\0';
  }
}

size_t RecordSet::CopyValue(uint32_t i, char *dest, size_t dest_size, bool fill) const {
  if (dest_size == 0) return 0;
  size_t n = 0;
  if (i < field_count_) {
    const char *value = nullptr;
    size_t length = 0;
    if (pending_row_ != 0) {
      // Straight from the raw row, trimmed by its bounds.
      value = TrimmedField(rows_ + static_cast<size_t>(pending_row_ - 1) * row_size_,
                           descriptors_[i], &length);
    } else {
      const size_t start = descriptors_[i].offset + i;
      value = current_row_ + start;
      length = SlotLength(value, sizeof current_row_ - start);
    }
    n = GbkCutLength(value, length, dest_size - 1);
    std::memcpy(dest, value, n);
  }
  if (fill) {
    std::memset(dest + n, 0, dest_size - n);
  } else {
    dest[n] = '\0';
  }
  return n;
}

TextCopy RecordSet::TextCopyOf(uint32_t i, uint16_t slot, uint8_t slot_width) const {
  TextCopy c;
  c.slot = slot;
  c.slot_width = slot_width;
  if (i < field_count_) {
    c.source = descriptors_[i].offset;
    c.width = static_cast<uint8_t>(descriptors_[i].spec.width);
  }
  return c;
}

namespace {

// The little-endian word v as the 8 bytes at p.
inline void StoreWord(char *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(v >> (8 * k));
  }
}

// The low 4 bytes of the little-endian word v as the 4 bytes at p.
inline void StoreHalfWord(char *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint32_t low = static_cast<uint32_t>(v);
    std::memcpy(p, &low, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(v >> (8 * k));
  }
}

// One slot of a plan by the general rules: the value trimmed, cut at a GBK
// boundary when the slot cannot hold it, NUL bytes to the slot's end.
VEREZ_OUT_OF_LINE void CopyText(const TextCopy &c, const unsigned char *row, char *slot) {
  size_t n = 0;
  if (c.width != 0) {
    size_t length = 0;
    const char *value =
        TrimmedValue(reinterpret_cast<const char *>(row + c.source), c.width, &length);
    // The character scan only for a value that must be cut.
    n = length < c.slot_width ? length : GbkCutLength(value, length, c.slot_width - 1u);
    MoveShort(slot, value, n);
  }
  ZeroShort(slot + n, c.slot_width - n);
}

#if VEREZ_ROW_VECTORS
// 16 bytes 0xFF, then 16 bytes 0: the bytes at kKeep + 16 - n keep the
// first n bytes of what they mask and clear the rest.
alignas(32) constexpr unsigned char kKeep[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The common slot by vector: a field of 1 to 16 bytes at p (16 bytes
// readable there) whose value begins at its first byte and holds no NUL,
// and a slot of 4 bytes or more that holds the whole value.  The value's
// bytes and the slot's NUL bytes are stored in fixed-size moves.  False,
// nothing written, for any other field: the general rules then.
VEREZ_HOT_INLINE bool CopyShortField(const char *p, size_t w, size_t s, char *slot) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const unsigned field = (1u << w) - 1;
  const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
  const unsigned space = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  if (((nul & field) | (space & 1u)) != 0 || s < 4) return false;
  const unsigned feed = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  // The value ends after the last byte that trailing trimming keeps; the
  // first byte always counts as kept.
  const size_t n = static_cast<size_t>(std::bit_width((~(space | feed) & field) | 1u));
  if (n >= s) return false;
  // The value's bytes with NUL bytes after them: byte k kept when k < n.
  const __m128i value = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kKeep + 16 - n)));
  if (s >= 16) {
    // The NUL bytes after the first 16 first, then the 16 that hold the
    // value (the two overlap for a slot below 32 bytes).
    if (s > 32) {
      ZeroShort(slot + 16, s - 16);
    } else if (s > 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(slot + s - 16), _mm_setzero_si128());
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(slot), value);
  } else if (s >= 8) {
    // Bytes 0 to 7 of the value, and bytes s - 8 to s - 1 read from the
    // field and masked the same way.
    uint64_t tail, keep_tail;
    std::memcpy(&tail, p + s - 8, 8);
    std::memcpy(&keep_tail, kKeep + 8 + s - n, 8);
    tail &= keep_tail;
    std::memcpy(slot + s - 8, &tail, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(slot), value);
  } else {
    uint32_t tail, keep_tail;
    std::memcpy(&tail, p + s - 4, 4);
    std::memcpy(&keep_tail, kKeep + 12 + s - n, 4);
    tail &= keep_tail;
    std::memcpy(slot + s - 4, &tail, 4);
    const uint32_t head = static_cast<uint32_t>(_mm_cvtsi128_si32(value));
    std::memcpy(slot, &head, 4);
  }
  return true;
}
#endif

}  // namespace

bool RecordSet::CopyTexts(const TextCopy *plan, size_t count, unsigned char *record) const {
  if (pending_row_ == 0) return false;
  const unsigned char *row = rows_ + static_cast<size_t>(pending_row_ - 1) * row_size_;
#if VEREZ_ROW_VECTORS
  // A field's vector reads 16 bytes from its start: only a field that
  // begins at least 16 bytes before the end of the row area may be read so.
  const size_t row_at = static_cast<size_t>(row - rows_);
#endif
  for (size_t k = 0; k < count; ++k) {
    const TextCopy &c = plan[k];
    char *slot = reinterpret_cast<char *>(record + c.slot);
    const size_t w = c.width;
    const size_t s = c.slot_width;
    // A column the table lacks: NUL bytes only.
    if (w == 0) {
      ZeroShort(slot, s);
      continue;
    }
#if VEREZ_ROW_VECTORS
    if (w - 1 < 16 && row_at + c.source + 16 <= capacity_) {
      if (CopyShortField(reinterpret_cast<const char *>(row + c.source), w, s, slot)) continue;
      CopyText(c, row, slot);
      continue;
    }
#endif
    // The common slot: a field of 8 to 16 bytes whose value begins at its
    // first byte, holds no NUL and fits a slot of 4 bytes or more.  Its
    // bytes, the first two words masked to its length, are stored whole,
    // the slot's NUL bytes with them: no move or fill of a length known
    // only now.
    if (w >= 8 && w <= 16 && s >= 4) {
      const char *p = reinterpret_cast<const char *>(row + c.source);
      const uint64_t head = Word(p);
      const uint64_t tail = Word(p + w - 8);
      if ((head & 0xFF) != ' ' && !HasZeroByte(head) && !HasZeroByte(tail)) {
        const uint64_t kept_tail = KeptBytes(tail);
        const size_t n = kept_tail != 0 ? w - 8 + HighestByte(kept_tail) + 1
                                        : HighestByte(KeptBytes(head) | 0x80) + 1;
        if (n < s) {
          // n is 1 to 16.  Bytes 8 to 15 of the field are the tail shifted
          // down by 16 - w bytes (for w = 8 the tail itself, masked away).
          const uint64_t lo = n >= 8 ? head : head & (~0ull >> (64 - 8 * n));
          const uint64_t hi =
              n > 8 ? (tail >> ((8 * (16 - w)) & 63)) & (~0ull >> (128 - 8 * n)) : 0;
          if (s >= 16) {
            StoreWord(slot, lo);
            StoreWord(slot + 8, hi);
            ZeroShort(slot + 16, s - 16);
          } else if (s >= 8) {
            // The second store ends at the slot's end: bytes s - 8 to s - 1.
            StoreWord(slot, lo);
            StoreWord(slot + s - 8, s > 8 ? (lo >> (8 * (s - 8))) | (hi << (8 * (16 - s))) : lo);
          } else {
            // n < s < 8: the value and its NUL bytes are in lo.
            StoreHalfWord(slot, lo);
            StoreHalfWord(slot + s - 4, lo >> (8 * (s - 4)));
          }
          continue;
        }
      }
    }
    CopyText(c, row, slot);
  }
  return true;
}

uint32_t RecordSet::FindField(const char *name) const {
  if (name == nullptr) return field_count_;
  char pattern[sizeof(FieldSpec::name)];
  std::memset(pattern, ' ', sizeof pattern);
  // A longer lookup name is matched by its first 10 characters.
  std::memcpy(pattern, name, SlotLength(name, sizeof pattern));
  for (uint32_t i = 0; i < field_count_; ++i) {
    const char *stored = descriptors_[i].spec.name;
    size_t k = 0;
    while (k < sizeof pattern && AsciiLower(stored[k]) == AsciiLower(pattern[k])) ++k;
    if (k == sizeof pattern) return i;
  }
  return field_count_;
}

const char *RecordSet::Value(const char *name) const {
  const uint32_t i = FindField(name);
  if (i == field_count_) return "";
  MakeCurrentRow();
  // At most row size + field count - 1 <= 1024, and the byte after the
  // current row is always NUL, so even a row fetched under an earlier
  // layout reads as a bounded text.
  return current_row_ + descriptors_[i].offset + i;
}

char *RecordSet::GetString(const char *name, char *dest, size_t dest_size) const {
  if (dest == nullptr || dest_size == 0) return dest;
  const uint32_t i = FindField(name);
  if (i == field_count_) {
    dest[0] = '\0';
    return dest;
  }
  MakeCurrentRow();
  const size_t start = descriptors_[i].offset + i;
  CopyTextToSlot(dest, dest_size, current_row_ + start, sizeof current_row_ - start);
  return dest;
}

char RecordSet::GetChar(const char *name) const { return Value(name)[0]; }

int32_t RecordSet::GetLong(const char *name) const {
  const char *s = Value(name);
  return LeadingLong(s, std::strlen(s));
}

}  // namespace verez
