// The exchange of one request for its whole answer, and the fields of a
// text answer.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "verez/core/text.h"
#include "verez/gbk.h"
#include "verez/number.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
uint32_t XSocket::Exchange(uint32_t function_code, const char *payload, bool code_from_digit) {
  int r = SendRequest(function_code, payload, code_from_digit);
  // The whole answer must be complete within kAnswerLimitInTimeouts answer
  // timeouts of the request going out, and a key exchange within what is
  // left of its server entry's time.  Set after SendRequest: a reconnection
  // inside it runs a key exchange of its own.
  answer_deadline_ms =
      platform::MonotonicMilliseconds() + BoundMilliseconds() * kAnswerLimitInTimeouts;
  if (entry_deadline_ms != 0 && entry_deadline_ms < answer_deadline_ms) {
    answer_deadline_ms = entry_deadline_ms;
  }
  // Answer lines are held and written together, at the latest before the
  // library waits on the socket and when the answer ends.
  log_holding = true;
  while (r == 0) r = ReceiveAnswerBlock();
  log_holding = false;
  FlushLog();
  answer_deadline_ms = 0;
  return FinishExchange(r);
}

uint32_t XSocket::FinishExchange(int r) {
  if (r == 2 && records.RowCount() == 0) {
    SetErrorAnswer(errors::kNoResult);
  }
  if (ErrorFlag() == 0) {
    answer_rows = (r == 2) ? records.RowCount() : 1;
    return 0;
  }

  answer_rows = 1;
  for (size_t i = 0; i < kAnswerTextSize && answer_text[i] != '\0'; ++i) {
    if (answer_text[i] == '\x01') answer_text[i] = '\0';
  }
  const int64_t code = LeadingLong(answer_text, kAnswerTextSize);
  AnswerField(2, ErrorMessage());
  return static_cast<uint32_t>(code < 0 ? -code : code);
}

char *XSocket::AnswerField(int32_t n, char *dest) {
  const int16_t signed_length = static_cast<int16_t>(answer_length);
  const size_t length = signed_length > 0 ? static_cast<size_t>(signed_length) : 0;
  size_t i = 0;
  for (int32_t passed = 0; passed < n - 1 && i < length; ++i) {
    if (answer_text[i] == '\0') ++passed;
  }
  // The field is read within AnswerText and cut to 255 bytes at a GBK
  // character boundary.
  const size_t room = sizeof answer_text - i;
  const char *start = answer_text + i;
  const size_t field = SlotLength(start, room);
  const size_t cut = GbkCutLength(start, field, kFieldBufferSize - 1);
  std::memset(field_buffer, 0, sizeof field_buffer);
  std::memcpy(field_buffer, start, cut);
  if (dest == nullptr) return field_buffer;
  Trim(field_buffer);
  std::memcpy(dest, field_buffer, std::strlen(field_buffer) + 1);
  return dest;
}

}  // namespace verez
