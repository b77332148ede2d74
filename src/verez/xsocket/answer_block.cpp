// Answer blocks: checking, decrypting and filing each block of an answer.
//
// One answer moves through these states:
//   awaiting   - AnswerText length is kNoAnswerYet; only a block with the
//                first-block bit starts the answer
//   collecting - payloads of the current run are appended to AnswerText; a
//                block with the end-of-run bit closes the run, and its kind
//                says what the run was
//   complete   - a text run (result 1) or the last row run (result 2)
//   failed     - a run would not fit, the connection broke, or the server
//                stayed silent too long (result 1, error answer text; a
//                time-out also closes the connection)
// Blocks with a wrong checksum are ignored in every state.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "verez/core/bytes.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

enum BlockOutcome : int {
  kIncomplete = 0,
  kTextOrFailure = 1,
  kTable = 2,
};

int Fail(XSocket &x, const char *text) {
  x.SetErrorAnswer(text);
  x.table_answer = 0;
  return kTextOrFailure;
}

// A time-out leaves the stream out of step with the requests: the rest of
// this answer may still come, and the next exchange would read it as its
// own.  So the connection is closed (what it had received and not yet
// handed out is dropped with it); the next request connects again.
int TimeOut(XSocket &x) {
  x.Close();
  return Fail(x, errors::kTimeout);
}

// The line of one answer block: the head and the run so far.  The run is
// composed a block at a time into the connection's log area, so each byte
// of it is formatted once however many block lines repeat it.
constexpr size_t kRunLineRoom = sizeof(XSocket::log_line);

void BeginRunLine(XSocket &x) {
  uint32_t start = 0;
  if (x.log_held_count != 0) {
    start = x.log_run_start + x.log_run_length + 2;
    if (start + kRunLineRoom > XSocket::kLogAreaSize) {
      x.FlushLog();
      start = 0;
    }
  }
  x.log_run_start = start;
  x.log_run_length =
      static_cast<uint32_t>(activity_log::Head("ANSSOCKET", static_cast<long>(x.socket),
                                               x.log_area + start));
  x.log_consumed = 0;
  x.log_run_whole = true;
  x.log_run_open = true;
}

// Adds the run's bytes from what the line holds up to upto, the first
// masked of them as asterisks.
void ExtendRunLine(XSocket &x, size_t upto, size_t masked) {
  if (!x.log_run_whole || upto <= x.log_consumed) return;
  bool whole = false;
  x.log_run_length = static_cast<uint32_t>(activity_log::Extend(
      x.log_area + x.log_run_start, x.log_run_length, kRunLineRoom,
      x.answer_text + x.log_consumed, upto - x.log_consumed, masked, &whole));
  x.log_run_whole = whole;
  x.log_consumed = static_cast<uint32_t>(upto);
}

// payload: the bytes this block added to the run.
void LogAnswerBlock(XSocket &x, size_t payload, bool end_of_run) {
  if (!x.log_run_open || x.answer_length < x.log_consumed) BeginRunLine(x);
  // The key exchange's answer carries the session key: the line keeps its
  // form, the key bytes show as asterisks.  They are the first 8 bytes of
  // the run and, where the key is taken from, the first 8 of the block that
  // ends it (the same bytes when the run is one block).  An error answer
  // carries no key and is logged as it came.
  if (x.request_function == 0 && x.ErrorFlag() == 0) {
    const size_t key_at = end_of_run ? x.answer_length - payload : x.answer_length;
    const size_t lead = kSessionKeySize > x.log_consumed ? kSessionKeySize - x.log_consumed : 0;
    ExtendRunLine(x, key_at, lead);
    ExtendRunLine(x, x.answer_length, kSessionKeySize);
  } else {
    ExtendRunLine(x, x.answer_length, 0);
  }
  x.log_held[x.log_held_count++] = {x.log_run_start, x.log_run_length};
  if (!x.log_holding || x.log_held_count == XSocket::kLogHeld) x.FlushLog();
}

}  // namespace

void XSocket::FlushLog() {
  if (log_held_count == 0) return;
  activity_log::WriteLines(log_area, log_held, log_held_count);
  log_held_count = 0;
}

namespace {

// Files the encrypted block at wire: its checksum and decrypted body go to
// in_block in one pass (wire may be in_block itself).  stamp: the block
// restarts the silence now; the receive path stamps once per socket read
// instead, when its bytes arrived.
int FileBlock(XSocket &x, const uint8_t *wire, bool stamp) {
  uint8_t *b = x.in_block;
  uint8_t sum[8];
  if (wire != b) std::memcpy(b, wire, kBodyOffset);
  DecryptBody(wire + kBodyOffset, static_cast<int32_t>(kBodySize), x.session_key,
              b + kBodyOffset, sum);
  if (stamp) x.StampActivity();
  if (std::memcmp(sum, b + hdr::kChecksum, sizeof sum) != 0) return kIncomplete;

  const uint8_t f = b[hdr::kFlags];
  if (x.answer_length == kNoAnswerYet) {
    if ((f & flags::kFirstBlock) == 0) return kIncomplete;  // a stray block
    x.answer_length = 0;
  }

  const size_t payload = LoadU16(b + hdr::kPayloadLength);
  // A block cannot carry more than its payload area, and a run holds at
  // most 4095 bytes.
  if (payload > kPayloadSize || x.answer_length + payload >= kAnswerTextSize) {
    return Fail(x, errors::kBadGrouping);
  }
  std::memcpy(x.answer_text + x.answer_length, b + hdr::kPayload, payload);
  x.answer_length = static_cast<uint16_t>(x.answer_length + payload);

  const bool end_of_run = (f & flags::kEndOfRun) != 0;
  if (activity_log::WantsAnswerBlock(end_of_run)) LogAnswerBlock(x, payload, end_of_run);
  if (!end_of_run) return kIncomplete;
  x.log_run_open = false;

  switch (f & flags::kKindMask) {
    case flags::kKindText:
      for (size_t i = 0; i < x.answer_length; ++i) {
        if (x.answer_text[i] == '\x01') x.answer_text[i] = '\0';
      }
      x.table_answer = 0;
      return kTextOrFailure;

    case flags::kKindFields:
      x.records.Reset();
      if (!x.records.DefineFields(x.answer_text,
                                  static_cast<int32_t>(x.answer_length / kFieldSpecSize))) {
        return Fail(x, errors::kBadGrouping);
      }
      x.records.SetRowCount(0);
      x.answer_length = 0;
      return kIncomplete;

    case flags::kKindRows: {
      // Rows without a field-definition run cannot be cut: a fresh table
      // has row size 0.  A definition of no fields gives rows of 1 byte.
      if (x.records.RowSize() == 0) return Fail(x, errors::kBadGrouping);
      const uint32_t size = x.records.RowSize();
      const uint32_t n = x.answer_length / size;  // a partial last row is dropped
      const uint32_t held = x.records.RowCount();
      x.records.StoreRows(x.answer_text, held + 1, n);
      x.records.SetRowCount(std::min<uint32_t>(held + n, x.records.CapacityRows()));
      x.answer_length = 0;
      if ((f & flags::kLastRun) == 0) return kIncomplete;
      x.table_answer = 1;
      return kTable;
    }

    default:
      // Other kinds carry payload but complete nothing; the run goes on.
      return kIncomplete;
  }
}

}  // namespace

// Kept apart from the socket so that tests and fuzzers can feed blocks
// directly.
int FileAnswerBlock(XSocket &x) { return FileBlock(x, x.in_block, true); }

int XSocket::ReceiveAnswerBlock() {
  // The block is decrypted straight out of the receive buffer.
  const uint8_t *wire = nullptr;
  const long r = ReceiveInPlace(kBlockSize, &wire);
  int result = kIncomplete;
  if (r == static_cast<long>(kBlockSize)) {
    if (socket_read) StampActivity();
    result = FileBlock(*this, wire, false);
  } else if (r == -1) {
    return Fail(*this, errors::kConnectionLost);
  } else {
    // Nothing arrived within the wait, or there is no socket.
    // Silence in whole seconds of the clock; never less than the monotonic
    // clock has run since then, so that a clock set back while the request
    // waits does not hold it past the answer timeout.
    int64_t silent = platform::NowSeconds() - last_activity;
    if (last_activity_ms != 0) {
      const int64_t ran = (platform::MonotonicMilliseconds() - last_activity_ms) / 1000;
      if (ran > silent) silent = ran;
    }
    if (silent > static_cast<int64_t>(answer_timeout)) return TimeOut(*this);
    if (answer_timeout == 0 && socket != platform::kNoSocket) {
      // A timeout of 0 times out once the clock's second has changed: wait
      // for data until then rather than spin on polls that do not block.
      // The next Receive reads what arrived.
      int64_t wait = platform::MillisecondsLeftInSecond();
      const int64_t now = platform::MonotonicMilliseconds();
      if (answer_deadline_ms != 0 && answer_deadline_ms - now < wait) {
        wait = answer_deadline_ms - now;
      }
      platform::WaitReadable(socket, wait);
    }
  }
  // An answer that goes on past its deadline (blocks keep coming, but none
  // ends it) times out too.  Blocks handed out of the buffer take no time
  // worth a clock reading each: the clock is read after every socket read,
  // and after every kBlocksPerDeadlineCheck blocks in between.
  if (result == kIncomplete && answer_deadline_ms != 0) {
    if (socket_read || ++blocks_unchecked >= kBlocksPerDeadlineCheck) {
      blocks_unchecked = 0;
      if (platform::MonotonicMilliseconds() >= answer_deadline_ms) return TimeOut(*this);
    }
  }
  return result;
}

}  // namespace verez
