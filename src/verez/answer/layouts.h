// Answer layouts: how the payload of an AnswerRecord is filled from the
// answer of each request type.  Every layout is rows of one table (one row
// per payload field: offset, kind, width, source), read by one engine; the
// derived values of types 2 and 18 are the only code of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verez/verez.h"

namespace verez {

class XSocket;

enum class FieldKind : uint8_t {
  kText,        // text slot of `width` bytes, NUL included
  kChar,        // one byte
  kInt16,       // low 16 bits of a decimal number
  kInt32,       // a decimal number
  kMoney,       // 8 bytes, ten-thousandths
  kSmallMoney,  // 4 bytes, thousandths
  // Derived values, from table answers only (u16 unless said otherwise):
  kPasswordSum,         // names[0] + 2 * names[1]
  kGuardedPasswordSum,  // 65535 when names[0] is 0, else names[1] + 2 * names[2]
  kDigitClass,          // 2 for -9..9, 1 for -99..99, else 0
  kSide,                // one byte: 'S' or 'B' from the hundreds digit
  kNotWritten,          // bytes left as the caller had them
};

// Where the values of a layout come from.
enum class AnswerKind : uint8_t {
  kTable,  // one record per row, fields looked up by name
  kText,   // one record, fields by number
  kNone,   // no payload: a bare header per answer row
};

// A field name of the table answer (up to three for the derived values), or
// the number, from 1, of a field of the text answer.
struct Source {
  const char *names[3] = {nullptr, nullptr, nullptr};
  int field = 0;

  constexpr Source() = default;
  constexpr Source(const char *name) : names{name, nullptr, nullptr} {}
  constexpr Source(const char *a, const char *b, const char *c = nullptr) : names{a, b, c} {}
};
// Field n of the text answer.
constexpr Source Nr(int n) {
  Source s;
  s.field = n;
  return s;
}

struct LayoutField {
  uint16_t type;
  uint16_t offset;
  FieldKind kind;
  uint8_t width;
  Source source;
};

struct Layout {
  uint16_t type;
  uint16_t length;
  AnswerKind answer;
};

// The layout of a request type, or null when the type has none.
const Layout *FindLayout(uint32_t type);

// Writes the record length and fills the payload of `record` by the layout
// of `type` from the answer now held by x (for a table answer, the row
// already fetched).  Returns the record length, or 0 (nothing written) when
// the type has no layout.
//
// A text slot gets the value cut to width - 1 bytes at a GBK character
// boundary, its NUL, and NUL bytes up to the slot's end, so a record does
// not depend on what the caller's buffer held.  A named source is read only
// from a table answer and a numbered one only from a text answer; the other
// kind of answer gives the missing value (empty text, 0, the money value of
// an empty text), never what an earlier answer left in the connection.
uint16_t FillAnswerRecord(XSocket &x, uint32_t type, uint8_t *record);

// The record at the connection's answer cursor, as VQAPI_Answer hands it
// out once the handle and the state have been checked: 0 when the answer
// is used up or the type has no layout, 15 for the error record, else the
// record length.
int32_t NextAnswerRecord(XSocket &x, uint8_t *record);

}  // namespace verez
