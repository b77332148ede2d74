// The result table of a connection: the field descriptors and the raw rows
// of the current table answer, held in a fixed row area that the connection
// object gives it.  Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verez/limits.h"

namespace verez {

#pragma pack(push, 1)
// A field definition as the server sends it: name padded with spaces to 10
// bytes, one byte kept, the width as a signed byte, one byte kept.
struct FieldSpec {
  char name[10];
  uint8_t kept1;
  int8_t width;
  uint8_t kept2;
};
// A descriptor: its FieldSpec verbatim and the field's offset in the row.
struct FieldDesc {
  FieldSpec spec;
  uint16_t offset;
};
#pragma pack(pop)
static_assert(sizeof(FieldSpec) == kFieldSpecSize);
static_assert(sizeof(FieldDesc) == 15);

// One text slot of a record filled straight from a column of the raw row:
// where the field stands in the row and where its slot stands in the record.
struct TextCopy {
  uint16_t source = 0;      // offset of the field in the raw row
  uint16_t slot = 0;        // offset of the slot in the record
  uint8_t width = 0;        // the field's width; 0 for a column the table lacks
  uint8_t slot_width = 0;   // the slot's size, its NUL included; at least 1
};

// A value of at most 8 bytes that is the same in every row: the bytes that
// a field whose columns the table lacks gets, worked out once.
struct FixedBytes {
  uint16_t offset = 0;  // where the bytes go in the record
  uint8_t width = 0;    // 1, 2, 4 or 8
  uint8_t bytes[8] = {};
};

// Field indexes that one reader of the table (an answer layout) asks for,
// found once per field-definition run and reused for every row after it,
// with the copy plan of its text slots made from them, the values of its
// other fields that no column feeds, and the fields left to fill row by row.
struct ColumnMemo {
  static constexpr size_t kColumns = 192;
  static constexpr size_t kTextSlots = 64;
  static constexpr size_t kFields = kColumns / 3;  // three names per field
  const void *owner = nullptr;  // what the indexes were found for
  uint32_t generation = 0;      // RecordSet::Generation() when they were found
  uint8_t column[kColumns] = {};
  uint32_t text_count = 0;
  TextCopy texts[kTextSlots] = {};
  uint32_t fixed_count = 0;
  FixedBytes fixed[kFields] = {};
  uint32_t other_count = 0;
  uint8_t other[kFields] = {};  // the reader's own field numbers
};
static_assert(kMaxFields < 256, "a column index fits a byte");

class RecordSet {
 public:
  RecordSet();

  // The row area: size bytes at area, owned by the caller and kept for the
  // life of the table.  Without one the table holds no rows.
  void UseRowArea(unsigned char *area, uint32_t size) {
    rows_ = area;
    capacity_ = area == nullptr ? 0 : size;
  }
  bool HasRowArea() const { return rows_ != nullptr; }

  // Row count, field count and row size back to 0.
  void Reset();
  // Replaces the descriptors with count specs read from specs.  Refuses
  // (false, table unchanged) a run that does not fit: a negative count, more
  // than kMaxFields specs, a negative width, or a row size plus field count
  // above kCurrentRowSize.  Does not touch the row count.
  bool DefineFields(const void *specs, int32_t count);
  uint32_t RowCount() const { return row_count_; }
  void SetRowCount(uint32_t n) { row_count_ = n; }
  uint32_t FieldCount() const { return field_count_; }
  uint32_t RowSize() const { return row_size_; }
  // capacity / row size; 0 while no fields are defined.
  uint32_t CapacityRows() const;
  // Copies count whole rows from source into the row area from row first on
  // (rows beyond the capacity are dropped; a first row beyond it stores
  // nothing and is no refusal).  Refuses (false, nothing stored) while no
  // fields are defined (row size 0; a definition of zero fields gives rows
  // of 1 byte, which are stored) and for row number 0.  Does not change the
  // row count.
  bool StoreRows(const void *source, uint32_t first, uint32_t count);
  // 1 and the current row holds row n; 0 and the current row is cleared
  // when n is 0, above the row count, or above CapacityRows (the row count
  // is set unchecked, so it is checked here).  The current row holds each
  // value trimmed (leading spaces, trailing spaces and line feeds, never its
  // first character) and cut at its first NUL.
  uint32_t FetchRow(uint32_t n);
  // Index of the named field, or FieldCount() when there is none.
  uint32_t FindField(const char *name) const;
  // Counts the field-definition runs: a field index found under one count
  // stays right as long as the count is the same.
  uint32_t Generation() const { return generation_; }
  // The value of field i (FindField) of the current row, as GetString gives
  // it, straight into a slot of dest_size bytes, with fill the bytes after
  // its NUL set to 0; an empty text for i >= FieldCount().  The length
  // copied.
  size_t CopyValue(uint32_t i, char *dest, size_t dest_size, bool fill = true) const;
  // The copy of field i (FindField; i >= FieldCount() for a missing one)
  // into a slot of slot_width bytes (1 to 255) at offset slot of a record.
  TextCopy TextCopyOf(uint32_t i, uint16_t slot, uint8_t slot_width) const;
  // Fills the count slots of plan (made by TextCopyOf under the current
  // Generation()) in record, each exactly as CopyValue fills it, straight
  // from the fetched raw row.  False, nothing written, when there is no raw
  // row to read (the current row was made or cleared): CopyValue then.
  bool CopyTexts(const TextCopy *plan, size_t count, unsigned char *record) const;
  // The value of the named field in the current row, copied into dest with
  // at most dest_size - 1 bytes (cut at a GBK boundary) and a NUL; an empty
  // text when the name is unknown.  Returns dest.
  char *GetString(const char *name, char *dest, size_t dest_size) const;
  // The value of the named field in the current row, in place (valid until
  // the next FetchRow); an empty text when the name is unknown.
  const char *Value(const char *name) const;
  char GetChar(const char *name) const;
  // As atol reads the value in the C locale, whatever the host's locale;
  // beyond the 32-bit range it saturates to INT32_MAX or INT32_MIN.
  int32_t GetLong(const char *name) const;

  const FieldDesc &Descriptor(uint32_t i) const { return descriptors_[i]; }

 private:
  uint32_t row_count_ = 0;
  uint32_t field_count_ = 0;
  uint32_t row_size_ = 0;
  FieldDesc descriptors_[kMaxFields];
  // The current row is made from the raw row when a value is first asked
  // for by name (CopyValue reads the raw row itself); pending_row_ is the
  // row still to be made, 0 when current_row_ is up to date.  Every change
  // of the table makes a pending row first, so it reads as it was fetched.
  void MakeCurrentRow() const;
  mutable uint32_t pending_row_ = 0;
  uint32_t generation_ = 0;
  mutable char current_row_[kCurrentRowSize + 1];  // one spare NUL after the last value
  uint32_t capacity_ = 0;
  unsigned char *rows_ = nullptr;
};

}  // namespace verez
