#include "verez/core/record_set.h"

#include <cstring>

#include "verez/core/text.h"
#include "verez/gbk.h"
#include "verez/number.h"

namespace verez {

namespace {

// Field names are plain ASCII; the host's locale must not decide what
// matches.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


// The widest value a field can hold: its width is a signed byte.
constexpr size_t kMaxFieldWidth = 127;

}  // namespace

RecordSet::RecordSet() {
  std::memset(descriptors_, 0, sizeof descriptors_);
  std::memset(current_row_, 0, sizeof current_row_);
  // The row area is not cleared: no row is reachable before it is stored.
}

void RecordSet::Reset() {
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
  std::memcpy(rows_ + static_cast<size_t>(first - 1) * row_size_, source, n * row_size_);
  return true;
}

uint32_t RecordSet::FetchRow(uint32_t n) {
  // SetRowCount is not checked against the capacity, so the row number is:
  // only rows inside the row area are ever read.
  if (n == 0 || n > row_count_ || n > CapacityRows()) {
    std::memset(current_row_, 0, sizeof current_row_);
    return 0;
  }
  std::memcpy(current_row_, rows_ + static_cast<size_t>(n - 1) * row_size_, row_size_);

  // From the last field to the first: field i is trimmed, terminated and
  // moved i bytes to the right, into room that field i + 1 has already left.
  // The last value ends at most at row size + field count <= 1025 bytes.
  char value[kMaxFieldWidth + 1];
  for (uint32_t i = field_count_; i-- > 0;) {
    const size_t w = static_cast<size_t>(descriptors_[i].spec.width);
    char *p = current_row_ + descriptors_[i].offset;
    p[w] = '\0';
    // A value with a NUL inside ends there.
    const size_t len = SlotLength(p, w);
    std::memcpy(value, p, len);
    value[len] = '\0';
    Trim(value);
    std::memcpy(p, value, std::strlen(value) + 1);
    std::memmove(p + i, p, w + 1);
  }
  return 1;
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
