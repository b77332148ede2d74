// Shared machinery of the fund operations: request and answer records as
// byte arrays written by offset, the table engine that moves fields between
// a host's record and a request or result record, the order submission step
// with its two follow-up requests, and the amount conversions.
//
// Rules every fund operation keeps, in this order:
//   1. a null record pointer gives -4: nothing is read, written or sent;
//   2. a refused business code or selector gives -4, read without writing;
//   3. a handle that is 0 or not live gives -7 (as VQAPI_Request does),
//      before the host's record is touched and before any GyInfo is read;
//   4. only then are NULs written into the host's record and fields copied.
// Records live on the stack: nothing is allocated per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "verez/limits.h"
#include "verez/verez.h"

namespace verez {
class XSocket;
}

namespace verez::fund {

// Results of the fund operations besides those of VQAPI_Request/Answer.
inline constexpr int32_t kRefused = -4;   // null pointer, code or selector refused
inline constexpr int32_t kNoHandle = -7;  // handle 0 or not live

// ---- Answer records ---------------------------------------------------------------
namespace ans {
inline constexpr size_t kType = 6;  // u32 request type of the answer
// Fields of the order answers (types 130 to 170) that the operations read.
inline constexpr size_t kSerial = 15;        // i32 order serial number
inline constexpr size_t kAmount = 32;        // text[19] amount of the order
inline constexpr size_t kAmountSize = 19;
inline constexpr size_t kCheckText1 = 51;    // text[3], to the order check
inline constexpr size_t kCheckText1Size = 3;
inline constexpr size_t kCheckText2 = 54;    // text[5], to the order check
inline constexpr size_t kCheckText2Size = 5;
inline constexpr size_t kFundsText = 72;     // text[9], to the funds request
inline constexpr size_t kFundsTextSize = 9;
}  // namespace ans

// Little-endian access at any offset.
int32_t LoadI32(const uint8_t *p);
void StoreI32(uint8_t *p, int32_t v);

// The records, cleared to zero bytes and written by offset.
struct RequestBuffer {
  RequestRecord record = {};
  RequestBuffer(uint32_t type, uint8_t mode);
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(&record); }
};
static_assert(sizeof(RequestRecord) == kRequestRecordSize);

struct AnswerBuffer {
  AnswerRecord record = {};
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(&record); }
  const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(&record); }
};

// ---- Field moves --------------------------------------------------------------
// One row of a table that copies fields from a source record into a
// destination record.  A text is read within its width bytes and written as
// at most width - 1 bytes and a NUL (cut at a GBK boundary); every
// destination slot of the catalogues is at least as wide as its source.
enum class Kind : uint8_t {
  kText,
  kChar,
  kInt32,
  kEmpty,  // an empty text written at `to`; nothing is read
};

struct Move {
  uint16_t from;  // offset in the source record
  Kind kind;
  uint16_t width;  // text: slot width in the source, NUL included
  uint16_t to;     // offset in the destination record
};

void ApplyMoves(std::span<const Move> moves, const uint8_t *source, uint8_t *dest);

// Writes a NUL at the last byte of every text slot of the moves into the
// host's record, so that each text ends inside its slot.
void TerminateTexts(std::span<const Move> moves, uint8_t *record);
// The same at the given offsets.
void TerminateAt(std::span<const uint16_t> offsets, uint8_t *record);
// An empty text in the host's record becomes "0".
void ZeroIfEmpty(uint8_t *record, size_t offset);

// Request types 101, 102, 103 and 105 begin with the connection's two
// teller texts (cut to their slots at 15 and 22) and the number of the
// operation mode at 43.
void PutTellerHead(RequestBuffer &request, const XSocket &connection, int32_t mode_digit);

// ---- Values ---------------------------------------------------------------------
// The number that the operation mode character stands for, as atoi reads
// that one character: '0' to '9' give 0 to 9, every other byte 0.
int32_t ModeDigit(uint8_t mode);

// A decimal text read as atof reads it in the "C" locale, whatever locale
// the host has set: leading white space, a sign, digits with one '.', an
// exponent; also hexadecimal, "inf" and "nan".  Read within size bytes.  A
// value beyond the range of double reads as infinity, one below it as 0.
double ParseAmount(const char *text, size_t size);

// The amount as "%f" prints it in the "C" locale (six decimals, always a
// '.'), cut to the slot: at most size - 1 characters and a NUL.
void FormatAmount(double value, char *slot, size_t size);

// The magnitude of the amount text[0, size) as FormatAmount prints the
// absolute value of ParseAmount of it, cut to the slot.  A plain decimal
// (blanks, a sign, digits with at most one point and six decimals) is
// written digit for digit: through a double an amount of ten digits or
// more comes out a millionth off (9841079958.71 as 9841079958.709999).
void FormatAmountMagnitude(const char *text, size_t size, char *slot, size_t slot_size);

// The funds request carries texts of the caller's that the order does not:
// the funds password (a slot of 20, of which it carries at most 19 bytes)
// and a purchase's text (21; null for a cancellation).  One that holds the
// separator byte would be refused by the encoder at the funds step, once the
// order stood without its cash.  0: no such text.  Otherwise the refusal of
// VQAPI_Request for an argument that gives no request, nothing sent: -4 with
// the error record 99999 "参数非法！" read, so that it is the connection's
// error text (a lost connection is connected again first), or -5 when
// reconnecting failed.  The operation returns it.
int32_t FundsTextsRefusal(const char *funds_password, const char *text20, VQHandle handle);

// ---- Submission ---------------------------------------------------------------
// VQAPI_Request and VQAPI_Answer on the buffers.
int32_t Request(const RequestBuffer &request, VQHandle handle);
int32_t Answer(AnswerBuffer &answer, VQHandle handle);

// VQAPI_Request alone, for the queries: the rows stay in the connection for
// the host.  A refusal (-4) reads the error record into a scratch record so
// that the server's message becomes the connection's error text.
int32_t SubmitQuery(const RequestBuffer &request, VQHandle handle);

// VQAPI_Request, then VQAPI_Answer into `answer`.  After a refusal (-4) the
// error record is read once all the same, so that the connection's error
// text holds the server's message; the refusal is returned.
int32_t SubmitOrder(const RequestBuffer &request, AnswerBuffer &answer, VQHandle handle);

// The funds step after an order (request types 103 and 105).
struct FundsRequest {
  int32_t mode_digit = 0;           // 43
  char text20[21] = {};             // 47, empty for a cancellation
  char account[14] = {};            // 68
  char funds_password[20] = {};     // 82
  char amount[18] = {};             // 102, "%f" of the absolute amount
  char funds_text[9] = {};          // 120, the order answer's text at 72
  const char *business_name = "";   // 129, GBK, at most 40 bytes
};
// Adds the connection's teller texts at 15 and 22; -7 when the handle is
// not live.
int32_t SendFundsRequest(uint32_t type, const FundsRequest &funds, VQHandle handle);

// The order check that closes an order (request type 230).
struct OrderCheck {
  char text1[3] = {};      // 15, the order answer's text at 51
  int32_t serial = 0;      // 18
  char cancellation = '0'; // 22: '0' a new order, '1' a cancellation
  char funds_ok = '1';     // 23: '1' the funds step succeeded or was not needed
  char text2[5] = {};      // 24, the order answer's text at 54
  // 29: "合法", or the first 40 bytes of the connection's error text
  char check_text[41] = {};
};
int32_t SendOrderCheck(const OrderCheck &check, VQHandle handle);

// Check text of an order whose funds step went through.
inline constexpr char kLegalText[] = "\xba\xcf\xb7\xa8";  // 合法

}  // namespace verez::fund
