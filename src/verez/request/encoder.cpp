// The request encoder and the engine that builds every payload from its
// catalogue row.
#include "verez/request/encoder.h"

#include <charconv>
#include <cstring>

#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/number.h"
#include "verez/request/texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::request {
namespace {

// Operation modes: 0 to 20 are numbers; from the digit "0" on they are
// characters, stored minus 48.
constexpr uint8_t kLargestModeNumber = 20;
constexpr uint8_t kFirstModeCharacter = '0';

// Writes one body field.  false: the field is a char holding 0 without a
// default, which ends the payload text where it stands.
bool WriteField(TextWriter &w, const BodyField &f, const uint8_t *record) {
  const uint8_t c = record[f.offset];
  switch (f.kind) {
    case Kind::kChar:
      if (c != 0) {
        const char one = static_cast<char>(c);
        w.AppendHostText(&one, 1);
      } else if (f.fallback != 0) {
        w.Append(f.fallback);
      } else {
        return false;
      }
      return true;
    case Kind::kWideChar:
      // The byte is widened with its sign; a character above 255 has no
      // single-byte form, so bytes from 128 up leave the field empty.
      if (c == 0) return false;
      if (c < 0x80) {
        const char one = static_cast<char>(c);
        w.AppendHostText(&one, 1);
      }
      return true;
    case Kind::kText: {
      const char *text = nullptr;
      const size_t n = FieldText(f, record, &text);
      w.AppendHostText(text, n);
      return true;
    }
    case Kind::kInt32:
      w.AppendDecimal(static_cast<int32_t>(LoadU32(record + f.offset)));
      return true;
    case Kind::kNumeric: {
      const char *text = nullptr;
      const size_t n = FieldText(f, record, &text);
      w.AppendDecimal(LeadingLong(text, n));
      return true;
    }
    case Kind::kNone:
      break;
  }
  return true;
}

bool WriteItem(TextWriter &w, const RequestRow &row, const PayloadItem &p,
               const uint8_t *record) {
  switch (p.what) {
    case Send::kField:
      return WriteField(w, *row.Field(p.offset), record);
    case Send::kLiteral:
      w.Append(p.literal);
      return true;
    case Send::kDigitFields: {
      const uint8_t digit = record[p.offset];
      const BodyField &text = *row.Field(p.text_offset);
      for (uint8_t d = 0; d < 10; ++d) {
        if (d != 0) w.Append(kSeparator);
        if (digit == '0' + d) WriteField(w, text, record);
      }
      return true;
    }
    case Send::kNone:
      break;
  }
  return true;
}

// "%4s": the branch code right-aligned in 4 characters, spaces in front.
void StoreBranch(char (&field)[5], const char *code) {
  const size_t n = SlotLength(code, 4);
  std::memset(field, ' ', 4);
  std::memcpy(field + 4 - n, code, n);
  field[4] = '\0';
}

}  // namespace

void TextWriter::Append(const char *text, size_t length) {
  const size_t n = GbkCutLength(text, length, capacity_ - length_);
  std::memcpy(buffer_ + length_, text, n);
  length_ += n;
  buffer_[length_] = '\0';
}

void TextWriter::Append(const char *text) { Append(text, std::strlen(text)); }

void TextWriter::AppendHostText(const char *text, size_t length) {
  if (std::memchr(text, kSeparator, length) != nullptr) separator_in_host_text_ = true;
  Append(text, length);
}

void TextWriter::AppendDecimal(int32_t value) {
  char digits[12];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  Append(digits, static_cast<size_t>(r.ptr - digits));
}

size_t FieldText(const BodyField &f, const uint8_t *record, const char **text) {
  const char *p = reinterpret_cast<const char *>(record + f.offset);
  const size_t slot = RequestRow::SlotOf(f);
  *text = p;
  const size_t n = SlotLength(p, slot);
  if (n < slot) return n;
  // No NUL in the slot: the text ends at the slot's end, and a character
  // whose second byte would lie beyond it is left out.
  return GbkCutLength(p, slot + 1, slot);
}

size_t BuildPayload(const RequestRow &row, const uint8_t *record, char *out,
                    bool *separator_in_host_text) {
  TextWriter w(out, kPayloadSize);
  for (const PayloadItem &p : row.payload) {
    if (p.what == Send::kNone) break;
    if (!WriteItem(w, row, p, record)) break;
    if (p.separated) w.Append(kSeparator);
  }
  if (separator_in_host_text != nullptr) *separator_in_host_text = w.separator_in_host_text();
  return w.length();
}

void ReportEncoderError(XSocket &x, const char *message) {
  x.SetErrorAnswer(kEncoderErrorCode);
  // The message area still holds an older message: clear what a record takes.
  std::memset(x.ErrorMessage(), 0, kErrorMessageSize);
  CopyTextToSlot(x.ErrorMessage(), kErrorMessageSize, message, std::strlen(message));
  // An error answer is one record, whatever the previous answer held.
  x.answer_rows = 1;
}

uint32_t RunEncoder(XSocket &x, const uint8_t *record, const char *first_branch,
                    const char *second_branch) {
  x.answer_cursor = 1;
  const uint8_t mode = record[kModeOffset];
  if (mode <= kLargestModeNumber) {
    x.operation_mode = mode;
  } else if (mode >= kFirstModeCharacter) {
    x.operation_mode = static_cast<uint8_t>(mode - kFirstModeCharacter);
  } else {
    ReportEncoderError(x, kBadOperationMode);
    return 1;
  }
  StoreBranch(x.first_branch, first_branch);
  StoreBranch(x.second_branch, second_branch);

  const uint32_t type = LoadU32(record + kTypeOffset);
  if (type == kSetCursorType) {
    x.answer_cursor = LoadU32(record + kBodyOffset);
    return 0;
  }
  const RequestRow *row = FindRequest(type);
  if (row == nullptr) {
    ReportEncoderError(x, kNotImplemented);
    return 1;
  }
  // A text or character holding the separator byte would make fields of
  // its own and move the later ones: the request would say something else
  // than the record (and the log would show a password in clear).
  bool separator = false;
  BuildPayload(*row, record, x.answer_text, &separator);
  if (row->multi_step != nullptr && !separator) {
    const char *text = nullptr;  // the polls send the text at 15 again
    const size_t n = FieldText(*row->Field(kPollTextOffset), record, &text);
    separator = std::memchr(text, kSeparator, n) != nullptr;
  }
  if (separator) {
    ReportEncoderError(x, kBadArgument);
    return 1;
  }
  if (row->multi_step != nullptr) return RunMultiStep(x, *row, record);
  return x.Exchange(FunctionCode(*row, record), x.answer_text, row->code_digit_offset != 0);
}

}  // namespace verez::request
