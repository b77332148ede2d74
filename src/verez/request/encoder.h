// The request encoder: the common head of every request record, the one
// engine that turns a catalogue row and a record into a payload text, and
// the multi-step procedure of the bank types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verez/request/catalogue.h"

namespace verez {
class XSocket;
}

namespace verez::request {

// Appends text to a buffer of fixed capacity, never past it and never
// between the two bytes of a GBK character; the buffer always holds a NUL
// after what was written.
class TextWriter {
 public:
  // buffer holds capacity + 1 bytes.
  TextWriter(char *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
    buffer_[0] = '\0';
  }
  void Append(const char *text, size_t length);
  void Append(const char *text);
  void Append(char c) { Append(&c, 1); }
  void AppendDecimal(int32_t value);
  // A text of the host's record: appended as Append does, and noted when
  // it holds the separator byte, which would make fields of its own.
  void AppendHostText(const char *text, size_t length);
  size_t length() const { return length_; }
  bool separator_in_host_text() const { return separator_in_host_text_; }

 private:
  char *buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool separator_in_host_text_ = false;
};

// The text of the body field f of a record, read within its slot: up to its
// NUL, or to the slot's end without cutting a GBK character in two.
size_t FieldText(const BodyField &f, const uint8_t *record, const char **text);

// Writes the payload text of row for record into out (kPayloadSize + 1
// bytes).  Returns its length.  *separator_in_host_text, when given, tells
// whether a text or character of the record that went into the payload
// holds the separator byte 0x01: sent, it would split the field and move
// every later field (the password among them) to another place.
size_t BuildPayload(const RequestRow &row, const uint8_t *record, char *out,
                    bool *separator_in_host_text = nullptr);

// The encoder: 0 success, or a positive failure code (1 for its own errors
// and a failed first step of a multi-step type, otherwise what Exchange
// reported, 99998 for a lost connection).  The branch codes are texts of at
// most 4 characters.
uint32_t RunEncoder(XSocket &x, const uint8_t *record, const char *first_branch,
                    const char *second_branch);

// Files the encoder's own error answer: code 99999 with the message, one
// answer record.
void ReportEncoderError(XSocket &x, const char *message);

// Types 20, 21 and 22, with their payload already in the connection's
// AnswerText: the first exchange, the polls and the composed answer.
uint32_t RunMultiStep(XSocket &x, const RequestRow &row, const uint8_t *record);

}  // namespace verez::request
