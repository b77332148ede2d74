// VQAPI_Answer: hands the connection's answer to the host one AnswerRecord
// per call, in order.
#include <cstddef>
#include <cstring>

#include "verez/answer/layouts.h"
#include "verez/connection_pool.h"
#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/limits.h"
#include "verez/number.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

// The single record of an error answer: the header with the error code and
// the message in the 100 bytes after it.  The length says 15: hosts have
// always read the message from offset 15 of a record of that length.
int32_t ErrorRecord(XSocket &x, uint8_t *record) {
  StoreU16(record + offsetof(AnswerRecord, length), VQ_ANSWER_HEADER_LEN);
  // AnswerText begins with the code; the exchange has already cut the
  // fields apart at their separators.
  const int32_t code = LeadingLong(x.answer_text, sizeof x.answer_text);
  StoreU32(record + offsetof(AnswerRecord, result_code), static_cast<uint32_t>(code));

  const char *message = x.ErrorMessage();
  const size_t length = SlotLength(message, kPayloadSize);
  // At most 100 bytes and no half of a double-byte character; a message
  // that fills the 100 bytes has no NUL there.
  const size_t n = GbkCutLength(message, length, kErrorMessageSize);
  uint8_t *slot = record + VQ_ANSWER_ERROR_MESSAGE_OFFSET;
  std::memcpy(slot, message, n);
  std::memset(slot + n, 0, kErrorMessageSize - n);

  CopyTextToSlot(x.error_text, kErrorMessageSize + 1, message, length);
  return VQ_ANSWER_HEADER_LEN;
}

}  // namespace

int32_t NextAnswerRecord(XSocket &x, uint8_t *r) {
  // Compared as signed numbers: the cursor that a request of type 99 set
  // is taken as the host gave it.
  if (static_cast<int32_t>(x.answer_cursor) > static_cast<int32_t>(x.answer_rows)) return 0;

  const uint32_t cursor = x.answer_cursor++;
  StoreU16(r + offsetof(AnswerRecord, number), static_cast<uint16_t>(cursor));
  StoreU32(r + offsetof(AnswerRecord, request_type), x.last_request_type);
  if (x.ErrorFlag() != 0) return ErrorRecord(x, r);

  if (x.table_answer != 0) x.records.FetchRow(cursor);
  StoreU32(r + offsetof(AnswerRecord, result_code), 0);
  return FillAnswerRecord(x, x.last_request_type, r);
}

}  // namespace verez

VQ_API int32_t VQ_CALL VQAPI_Answer(AnswerRecord *record, VQHandle handle) {
  using namespace verez;
  ConnectionUse use(handle);
  if (use.busy()) return VQ_ERR_BUSY;
  XSocket *x = use.get();
  if (x == nullptr || record == nullptr) return VQ_ERR_FAILED;
  if (x->state != 0) return x->state;
  return NextAnswerRecord(*x, reinterpret_cast<uint8_t *>(record));
}
