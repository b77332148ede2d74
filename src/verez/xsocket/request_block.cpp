// Request blocks: building, logging, encrypting and sending one request.
#include <cstring>

#include "platform/platform.h"
#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

struct FunctionNumberRow {
  uint32_t code;
  uint32_t number;
};

// Function codes whose number is not simply the code plus 30000000.
// Codes 104 and 220 share one number.
constexpr FunctionNumberRow kFunctionNumbers[] = {
    {101, 40000001}, {102, 40000630}, {103, 40001010}, {104, 50000630},
    {105, 40001020}, {220, 50000630}, {230, 20101002}, {310, 30000400},
};
constexpr uint32_t kFunctionNumberBase = 30000000;

// Which payload fields carry a password, by function code; they are
// written as six asterisks in the log.  The fund requests carry the funds
// password; of the types the host sends itself, the shareholder-code query
// (2905), the cash that may leave (3903) and the login (2930) carry the
// funds password, the password change (4900) the old and the new one, and
// the bank requests (3902, 4901, 4902) the funds password and, for the bank
// password change, the old and the new bank password.  A function code that
// a digit of the record chose (types 16 and 18) may equal one of these
// without being that request: its payload is logged as sent.
struct PasswordFieldRow {
  uint32_t code;
  uint32_t fields;  // bit k: field k + 1
};
constexpr uint32_t Field(int n) { return 1u << (n - 1); }
constexpr PasswordFieldRow kPasswordFields[] = {
    {101, Field(6)},  {102, Field(6)},  {103, Field(6)},
    {105, Field(6)},  {104, Field(2)},  {2905, Field(3)},
    {4900, Field(3) | Field(4)},        {3902, Field(3)},
    {4901, Field(3)}, {4902, Field(3) | Field(5) | Field(6)},
    {3903, Field(3)}, {2930, Field(3)},
};

uint32_t PasswordFields(uint32_t code) {
  for (const auto &row : kPasswordFields) {
    if (row.code == code) return row.fields;
  }
  return 0;
}

// The payload as it goes to the log: the separators kept, each password
// replaced by six asterisks.  Returns the bytes written to out.
size_t MaskedPayload(uint32_t code, const char *payload, size_t length, char *out,
                     size_t capacity) {
  const uint32_t masked = PasswordFields(code);
  size_t n = 0;
  int field = 1;
  auto is_masked = [&] { return field <= 32 && (masked & Field(field)) != 0; };
  auto enter_field = [&] {
    if (!is_masked()) return;
    for (int k = 0; k < 6 && n < capacity; ++k) out[n++] = '*';
  };
  enter_field();
  for (size_t i = 0; i < length && n < capacity; ++i) {
    const char c = payload[i];
    if (c == '\x01') {
      out[n++] = c;
      ++field;
      enter_field();
    } else if (!is_masked()) {
      out[n++] = c;
    }
  }
  return n;
}

}  // namespace

uint32_t FunctionNumber(uint32_t function_code) {
  for (const auto &row : kFunctionNumbers) {
    if (row.code == function_code) return row.number;
  }
  return function_code + kFunctionNumberBase;
}

int XSocket::SendRequest(uint32_t function_code, const char *payload, bool code_from_digit) {
  uint8_t *b = out_block;
  std::memset(b, 0, kBlockSize);
  StoreU32(b + hdr::kFunction, FunctionNumber(function_code));
  b[hdr::kMarker] = 0x15;
  b[hdr::kFlags] = 0xF1;
  if (function_code == 0) {
    std::memcpy(b + hdr::kSecondBranch, "____", 4);
    std::memcpy(b + hdr::kFirstBranch, "____", 4);
  } else {
    std::memcpy(b + hdr::kSecondBranch, second_branch, 4);
    std::memcpy(b + hdr::kFirstBranch, first_branch, 4);
  }
  // The teller's header texts, each cut to its header field and zero-filled.
  std::memcpy(b + hdr::kHeaderText1, gy_info.header1, SlotLength(gy_info.header1, 4));
  std::memcpy(b + hdr::kHeaderText2, gy_info.header2, SlotLength(gy_info.header2, 10));
  b[hdr::kOperationMode] = operation_mode;

  answer_length = kNoAnswerYet;
  // The payload may be this connection's own AnswerText: copy it first.  A
  // payload of 464 bytes fills the area with no NUL after it.
  const size_t length = SlotLength(payload, kPayloadSize);
  std::memmove(b + hdr::kPayload, payload, length);
  std::memset(answer_text, 0, sizeof answer_text);
  StoreU16(b + hdr::kPayloadLength, static_cast<uint16_t>(length));
  StampActivity();
  request_function = function_code;

  // Answer lines still held belong to the answer before; the new answer's
  // run begins afresh.
  FlushLog();
  log_run_open = false;
  request_line_length = 0;
  if (activity_log::WantsRequests()) {
    char masked[kPayloadSize + 8];
    size_t n = MaskedPayload(code_from_digit ? 0 : function_code,
                             reinterpret_cast<const char *>(b + hdr::kPayload),
                             length, masked, sizeof masked);
    request_line_length = activity_log::ComposeLine("REQSOCKET", static_cast<long>(socket),
                                                    masked, n, log_line, sizeof log_line);
  }

  // The key exchange of a reconnection runs through this function from
  // inside SendBlock below.  It never makes a second attempt of its own, so
  // it leaves the copy of the request that it interrupts alone.
  if (!reconnecting) std::memcpy(resend_block, b, kBlockSize);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::memset(send_buffer, 0, kBlockSize);
    EncryptBody(out_block + kBodyOffset, static_cast<int32_t>(kBodySize), session_key,
                send_buffer + kBodyOffset, send_buffer);
    const long r = SendBlock(send_buffer);
    if (r == static_cast<long>(kBlockSize)) return 0;
    if (r != 0 || attempt == 2) break;
    // Not sent, but the connection was established again under a new key;
    // its key exchange went through this object's buffers.  Restore this
    // request's state and send the same plain block again.
    std::memcpy(out_block, resend_block, kBlockSize);
    std::memset(answer_text, 0, sizeof answer_text);
    answer_length = kNoAnswerYet;
    StampActivity();
    request_function = function_code;
  }
  SetErrorAnswer(errors::kSendFailed);
  return 1;
}

}  // namespace verez
