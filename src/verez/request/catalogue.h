// The request catalogue: one row per request type, giving its function code,
// the fields of its RequestRecord body and the order in which they are sent.
// One engine (encoder.cpp) reads every row; the multi-step bank types add a
// row of their own that the polling procedure (multistep.cpp) reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "verez/limits.h"

namespace verez::request {

// Record offsets of the common head.
inline constexpr size_t kTypeOffset = 6;
inline constexpr size_t kModeOffset = 10;
inline constexpr size_t kBodyOffset = 15;
// The record ends here: no field is read at or past it.
inline constexpr size_t kRecordEnd = kRequestRecordSize;

// Every payload field is followed by this byte unless its row says otherwise.
inline constexpr char kSeparator = '\x01';

// Request type 99 repositions the answer cursor and sends nothing.
inline constexpr uint32_t kSetCursorType = 99;

// Kinds of body fields.
enum class Kind : uint8_t {
  kNone,      // ends a list
  kChar,      // one byte; 0 ends the payload unless the field has a default
  kText,      // GBK text in a slot of width bytes; width 0: to the record's end
  kInt32,     // little-endian signed 32-bit, sent in decimal
  kNumeric,   // text read as atol reads it, sent in decimal; width 0 as kText
  kWideChar,  // a char through the wide-character conversion: 1..127 as
              // itself, 128..255 as nothing, 0 ends the payload
};

struct BodyField {
  uint8_t offset = 0;
  Kind kind = Kind::kNone;
  uint8_t width = 0;
  char fallback = 0;  // kChar: sent in place of a 0; 0 for none
};

// What one payload item sends.
enum class Send : uint8_t {
  kNone,         // ends a list
  kField,        // the body field at offset
  kLiteral,      // the text literal
  kDigitFields,  // ten fields for the digits 0 to 9; the one of the digit in
                 // the char at offset carries the text at text_offset
};

struct PayloadItem {
  Send what = Send::kNone;
  uint8_t offset = 0;
  uint8_t text_offset = 0;
  const char *literal = nullptr;
  bool separated = true;  // followed by the separator 0x01

  // The same item with no separator after it: the next item continues the
  // same field, or the payload ends without its last separator.
  constexpr PayloadItem Joined() const {
    PayloadItem p = *this;
    p.separated = false;
    return p;
  }
};

// How the message of a multi-step request ends for an outcome other than
// "0".
enum class OtherOutcome : uint8_t {
  kShowOutcome,  // the whole message becomes "处理结果是:" and the outcome
  kAddField,     // the value of other_field is added
};

// One multi-step type: the request of the row, then polls for its outcome.
struct MultiStep {
  uint8_t time_limit_offset;    // int32 field of the record, in seconds
  const char *outcome_field;    // field of the poll answer
  const char *pending_text;     // added when no poll gave an outcome
  const char *success_text;     // added for the outcome "0" ...
  const char *success_field;    // ... followed by this field's value, or null
  OtherOutcome other;
  const char *other_field;      // kAddField: the field added
};

// Every poll of a multi-step type is a request of function code 2917 (the
// code of type 23) with "Z", the text at this offset of the request, the
// contract number and "0".
inline constexpr uint32_t kPollFunctionCode = 2917;
inline constexpr size_t kPollTextOffset = 15;

inline constexpr size_t kMaxBodyFields = 10;
inline constexpr size_t kMaxPayloadItems = 12;

struct RequestRow {
  uint32_t type = 0;
  uint32_t function_code = 0;
  // Non-zero: the function code is function_code plus the character code of
  // the char at this offset (types 16 and 18 choose their code by a digit).
  uint8_t code_digit_offset = 0;
  BodyField body[kMaxBodyFields] = {};
  PayloadItem payload[kMaxPayloadItems] = {};
  const MultiStep *multi_step = nullptr;

  // The body field at a record offset, or null.
  constexpr const BodyField *Field(size_t offset) const {
    for (const BodyField &f : body) {
      if (f.kind != Kind::kNone && f.offset == offset) return &f;
    }
    return nullptr;
  }
  // The slot of the body field at a record offset: its width, or the rest of
  // the record for a field without one.
  static constexpr size_t SlotOf(const BodyField &f) {
    return f.width != 0 ? f.width : kRecordEnd - f.offset;
  }
};

// The row of a request type, or null when the catalogue has none.
const RequestRow *FindRequest(uint32_t type);

// The function code of a row for a record (the digit of types 16 and 18).
uint32_t FunctionCode(const RequestRow &row, const uint8_t *record);

}  // namespace verez::request
