#include "verez/core/record_set.h"

#include <cstring>

#include "verez/gbk.h"
#include "verez/number.h"

namespace verez {

namespace {

// Field names are plain ASCII; the host's locale must not decide what
// matches.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether p[0, n) holds a NUL byte, read in 8-byte words that stay inside
// the n bytes (the last one overlapping the one before).
bool HasNul(const char *p, size_t n) {
  if (n < 8) return std::memchr(p, 0, n) != nullptr;
  auto zero_in = [](const char *at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
  };
  for (size_t k = 0; k + 8 <= n; k += 8) {
    if (zero_in(p + k)) return true;
  }
  return zero_in(p + n - 8);
}

// Field d of the raw row at row, trimmed: where it begins and its length.
inline const char *TrimmedField(const unsigned char *row, const FieldDesc &d, size_t *length) {
  const char *p = reinterpret_cast<const char *>(row + d.offset);
  // A value with a NUL inside ends there; servers pad with blanks, so the
  // common case is a field without one, found eight bytes at a time.
  size_t end = static_cast<size_t>(d.spec.width);
  if (HasNul(p, end)) end = SlotLength(p, end);
  size_t start = 0;
  while (start < end && p[start] == ' ') ++start;
  // Trailing spaces and line feeds go, but never the first character left:
  // padding eight blanks at a time, then byte by byte.
  while (end >= start + 9) {
    uint64_t v;
    std::memcpy(&v, p + end - 8, 8);
    if (v != 0x2020202020202020ull) break;
    end -= 8;
  }
  while (end > start + 1 && (p[end - 1] == ' ' || p[end - 1] == '\n')) --end;
  *length = end - start;
  return p + start;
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
