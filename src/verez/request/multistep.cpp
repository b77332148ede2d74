// The multi-step bank requests (types 20, 21 and 22): the request itself,
// then a poll once a second until the server reports how it ended or the
// time limit of the record has passed, then an answer text of our own.  The
// differences between the three types are data: their MultiStep rows in the
// catalogue.
#include <cstring>

#include "platform/platform.h"
#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/request/encoder.h"
#include "verez/request/texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::request {
namespace {

constexpr uint32_t kPollIntervalMs = 1000;
constexpr char kPollTag[] = "Z";
constexpr char kPollLast[] = "0";

// The contract number is a field of at most 255 bytes; the message holds
// it with its prefix and suffix and the longest ending: "银行余额是：" and a
// field value of a result table (at most 127 bytes).
constexpr size_t kContractSize = kFieldBufferSize;
constexpr size_t kLongestFieldValue = 127;
constexpr size_t kMessageCapacity = 2 * kFieldBufferSize;
static_assert(sizeof kContractPrefix - 1 + kContractSize - 1 + sizeof kContractSuffix - 1 +
                  sizeof kBalanceIs - 1 + kLongestFieldValue <=
              kMessageCapacity);
// "0", NUL, the message, NUL.
static_assert(2 + kMessageCapacity + 1 <= kAnswerTextSize);
// "Z", the 13-byte text, the contract number, "0", each with a separator.
static_assert(sizeof kPollTag - 1 + 13 + kContractSize - 1 + sizeof kPollLast - 1 + 4 <=
              kPayloadSize);

// A step succeeded when the exchange reported 0 and left no error answer (a
// server error answer without a number in its code field reports 0 too).
bool Succeeded(const XSocket &x, uint32_t result) { return result == 0 && x.ErrorFlag() == 0; }

uint32_t Poll(XSocket &x, const RequestRow &row, const uint8_t *record, const char *contract) {
  TextWriter w(x.answer_text, kPayloadSize);
  w.Append(kPollTag);
  w.Append(kSeparator);
  const char *text = nullptr;
  const size_t n = FieldText(*row.Field(kPollTextOffset), record, &text);
  w.Append(text, n);
  w.Append(kSeparator);
  w.Append(contract);
  w.Append(kSeparator);
  w.Append(kPollLast);
  w.Append(kSeparator);
  return x.Exchange(kPollFunctionCode, x.answer_text);
}

// The outcome that a poll answer reports: the first character of the
// outcome field in its first row, 0 when none is there yet.  Only a table
// answer carries rows; any other answer leaves the result table as an older
// answer left it, and reports no outcome.
char Outcome(XSocket &x, const MultiStep &s) {
  if (x.table_answer == 0 || x.records.FetchRow(1) == 0) return 0;
  return x.records.GetChar(s.outcome_field);
}

// The outcome character as the message shows it: one byte, or both bytes
// of a double-byte GBK character.
size_t OutcomeLength(const char *value) {
  const unsigned char c = static_cast<unsigned char>(value[0]);
  return (c >= 0x81 && c <= 0xFE && value[1] != '\0') ? 2 : 1;
}

void StoreTextAnswer(XSocket &x, const char *message, size_t length) {
  // As a received text answer is stored: the fields "0" and the message,
  // each ended by a NUL; the length counts the bytes before the last NUL.
  x.answer_text[0] = '0';
  x.answer_text[1] = '\0';
  std::memcpy(x.answer_text + 2, message, length);
  x.answer_text[2 + length] = '\0';
  x.answer_length = static_cast<uint16_t>(2 + length);
  x.SetErrorFlag(0);
  x.table_answer = 0;
  // One text answer makes one record, whatever the last poll brought: a
  // poll table of several rows must not hand the message out several times.
  x.answer_rows = 1;
}

}  // namespace

uint32_t RunMultiStep(XSocket &x, const RequestRow &row, const uint8_t *record) {
  const MultiStep &s = *row.multi_step;
  // A failed first step is the encoder's failure 1, also for a lost
  // connection: the connection keeps the error answer of the exchange.
  if (!Succeeded(x, x.Exchange(row.function_code, x.answer_text))) return 1;

  // The time limit is a duration, kept on the monotonic clock: a wall clock
  // set while the polls run neither holds them past it nor cuts them short.
  const int64_t start_ms = platform::MonotonicMilliseconds();
  const int64_t limit_ms =
      int64_t{static_cast<int32_t>(LoadU32(record + s.time_limit_offset))} * 1000;

  char contract[kContractSize];
  x.AnswerField(1, contract);
  char message[kMessageCapacity + 1];
  TextWriter m(message, kMessageCapacity);
  m.Append(kContractPrefix);
  m.Append(contract);
  m.Append(kContractSuffix);

  char outcome = 0;
  // The time is tested before each poll, so a limit of 0 or less makes none.
  while (platform::MonotonicMilliseconds() - start_ms < limit_ms) {
    platform::SleepMilliseconds(kPollIntervalMs);
    const uint32_t r = Poll(x, row, record, contract);
    // A failed poll, a lost connection among them, only uses up the time.
    outcome = Succeeded(x, r) ? Outcome(x, s) : 0;
    if (outcome != 0) break;
  }

  if (outcome == 0) {
    m.Append(s.pending_text);
  } else if (outcome == '0') {
    m.Append(s.success_text);
    if (s.success_field != nullptr) m.Append(x.records.Value(s.success_field));
  } else if (s.other == OtherOutcome::kShowOutcome) {
    // The outcome replaces the whole message, contract number included.
    const char *value = x.records.Value(s.outcome_field);
    m = TextWriter(message, kMessageCapacity);
    m.Append(kOutcomeIs);
    m.Append(value, OutcomeLength(value));
  } else {
    m.Append(x.records.Value(s.other_field));
  }
  StoreTextAnswer(x, message, m.length());
  return 0;
}

}  // namespace verez::request
