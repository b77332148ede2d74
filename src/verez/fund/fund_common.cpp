#include "verez/fund/fund_common.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/number.h"
#include "verez/registry.h"
#include "verez/request/catalogue.h"
#include "verez/request/encoder.h"
#include "verez/request/texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::fund {

int32_t LoadI32(const uint8_t *p) { return static_cast<int32_t>(LoadU32(p)); }
void StoreI32(uint8_t *p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

RequestBuffer::RequestBuffer(uint32_t type, uint8_t mode) {
  record.request_type = type;
  record.operation_mode = mode;
}

void ApplyMoves(std::span<const Move> moves, const uint8_t *source, uint8_t *dest) {
  for (const Move &m : moves) {
    switch (m.kind) {
      case Kind::kText:
        CopyTextToSlot(reinterpret_cast<char *>(dest + m.to), m.width,
                       reinterpret_cast<const char *>(source + m.from), m.width);
        break;
      case Kind::kChar:
        dest[m.to] = source[m.from];
        break;
      case Kind::kInt32:
        std::memcpy(dest + m.to, source + m.from, 4);
        break;
      case Kind::kEmpty:
        dest[m.to] = 0;
        break;
    }
  }
}

void TerminateTexts(std::span<const Move> moves, uint8_t *record) {
  for (const Move &m : moves) {
    if (m.kind == Kind::kText) record[m.from + m.width - 1] = 0;
  }
}

void TerminateAt(std::span<const uint16_t> offsets, uint8_t *record) {
  for (uint16_t at : offsets) record[at] = 0;
}

void ZeroIfEmpty(uint8_t *record, size_t offset) {
  if (record[offset] == 0) {
    record[offset] = '0';
    record[offset + 1] = 0;
  }
}

int32_t ModeDigit(uint8_t mode) { return mode >= '0' && mode <= '9' ? mode - '0' : 0; }

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// from_chars reports a value beyond double's range without the value;
// atof gives HUGE_VAL above the range and 0 below it.  Below the range is
// reached only through a negative exponent: a text of the answer slots is
// far too short to underflow with digits alone.
double OutOfRange(const char *begin, const char *end) {
  for (const char *p = begin; p + 1 < end; ++p) {
    if ((*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P') && p[1] == '-') return 0.0;
  }
  return HUGE_VAL;
}

}  // namespace

double ParseAmount(const char *text, size_t size) {
  const char *p = text;
  const char *end = text + SlotLength(text, size);
  while (p < end && IsCSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars takes a '-' of its own; atof takes one sign only.
  if (p == end || *p == '-') return 0.0;
  std::chars_format format = std::chars_format::general;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])))) {
    format = std::chars_format::hex;  // from_chars takes the digits without "0x"
    p += 2;
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, format);
  if (r.ec == std::errc::result_out_of_range) {
    value = OutOfRange(p, r.ptr);
  } else if (r.ec != std::errc()) {
    return 0.0;  // no number: atof gives 0 without a sign
  }
  return negative ? -value : value;
}

void FormatAmount(double value, char *slot, size_t size) {
  // DBL_MAX printed with six decimals is 316 characters.
  char text[400];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  const size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
  CopyTextToSlot(slot, size, text, length);
}

void FormatAmountMagnitude(const char *text, size_t size, char *slot, size_t slot_size) {
  constexpr size_t kPlaces = 6;  // as "%f" prints
  const char *p = text;
  const char *const end = text + SlotLength(text, size);
  auto digits = [&p, end] {
    const char *begin = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return static_cast<size_t>(p - begin);
  };
  while (p < end && IsCSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  while (p + 1 < end && p[0] == '0' && p[1] >= '0' && p[1] <= '9') ++p;  // leading zeros
  const char *const whole = p;
  const size_t whole_digits = digits();
  const char *fraction = p;
  size_t fraction_digits = 0;
  if (p < end && *p == '.') {
    fraction = ++p;
    fraction_digits = digits();
  }
  // An exponent or a hexadecimal number continues what atof reads, and
  // more decimals are rounded by it: those take the way through a double.
  const bool continued = p < end && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X');
  char out[64];
  if ((whole_digits == 0 && fraction_digits == 0) || fraction_digits > kPlaces || continued ||
      whole_digits + 1 + kPlaces > sizeof out) {
    FormatAmount(std::fabs(ParseAmount(text, size)), slot, slot_size);
    return;
  }
  size_t n = 0;
  if (whole_digits == 0) out[n++] = '0';
  for (size_t i = 0; i < whole_digits; ++i) out[n++] = whole[i];
  out[n++] = '.';
  for (size_t i = 0; i < kPlaces; ++i) out[n++] = i < fraction_digits ? fraction[i] : '0';
  CopyTextToSlot(slot, slot_size, out, n);
}

int32_t FundsTextsRefusal(const char *funds_password, const char *text20, VQHandle handle) {
  auto holds = [](const char *text, size_t slot) {
    return text != nullptr &&
           std::memchr(text, request::kSeparator, SlotLength(text, slot)) != nullptr;
  };
  // Only what the funds request can carry is looked at: at most 19 bytes of
  // the password (a cancellation's slot is not terminated, and its 20th
  // byte is never read) and the text of a purchase up to its NUL.
  if (!holds(funds_password, 19) && !holds(text20, 21)) return 0;
  // Refused as VQAPI_Request refuses a null record: a connection that an
  // earlier request lost is connected again first, so that the refusal is
  // there to be read.
  const int32_t r = VQAPI_Request(nullptr, handle);
  if (r == kRefused) {
    AnswerBuffer scratch;  // files the message as the connection's error text
    Answer(scratch, handle);
  }
  return r;
}

int32_t Request(const RequestBuffer &request, VQHandle handle) {
  return VQAPI_Request(&request.record, handle);
}

int32_t Answer(AnswerBuffer &answer, VQHandle handle) {
  return VQAPI_Answer(&answer.record, handle);
}

int32_t SubmitOrder(const RequestBuffer &request, AnswerBuffer &answer, VQHandle handle) {
  const int32_t r = Request(request, handle);
  if (r < 0) {
    // Files the server's message as the connection's error text.
    if (r == kRefused) Answer(answer, handle);
    return r;
  }
  return Answer(answer, handle);
}

int32_t SubmitQuery(const RequestBuffer &request, VQHandle handle) {
  const int32_t r = Request(request, handle);
  if (r == kRefused) {
    AnswerBuffer scratch;
    Answer(scratch, handle);
  }
  return r;
}

namespace {
// The head of request types 101, 102, 103 and 105.
namespace head {
inline constexpr size_t kTeller1 = 15, kTeller1Size = 7;
inline constexpr size_t kTeller2 = 22, kTeller2Size = 21;
inline constexpr size_t kModeDigit = 43;
}  // namespace head
}  // namespace

void PutTellerHead(RequestBuffer &r, const XSocket &x, int32_t mode_digit) {
  CopyTextToSlot(reinterpret_cast<char *>(r.bytes() + head::kTeller1), head::kTeller1Size,
                 x.gy_info.teller1, sizeof x.gy_info.teller1);
  CopyTextToSlot(reinterpret_cast<char *>(r.bytes() + head::kTeller2), head::kTeller2Size,
                 x.gy_info.teller2, sizeof x.gy_info.teller2);
  StoreI32(r.bytes() + head::kModeDigit, mode_digit);
}

namespace {

// Offsets of the funds request (types 103 and 105).
namespace funds {
inline constexpr size_t kText20 = 47;
inline constexpr size_t kAccount = 68;
inline constexpr size_t kPassword = 82;
inline constexpr size_t kAmount = 102;
inline constexpr size_t kFundsText = 120;
inline constexpr size_t kName = 129, kNameSize = 41;
}  // namespace funds

// Offsets of the order check (type 230).
namespace check {
inline constexpr size_t kText1 = 15;
inline constexpr size_t kSerial = 18;
inline constexpr size_t kCancellation = 22;
inline constexpr size_t kFundsOk = 23;
inline constexpr size_t kText2 = 24;
inline constexpr size_t kCheckText = 29;
}  // namespace check

template <size_t N>
void PutText(RequestBuffer &r, size_t offset, const char (&text)[N]) {
  CopyTextToSlot(reinterpret_cast<char *>(r.bytes() + offset), N, text, N);
}

}  // namespace

int32_t SendFundsRequest(uint32_t type, const FundsRequest &f, VQHandle handle) {
  XSocket *x = LiveConnection(handle);
  if (x == nullptr) return kNoHandle;
  // The follow-up requests carry operation mode 0; the mode of the order
  // travels as a number at 43.
  RequestBuffer r(type, 0);
  PutTellerHead(r, *x, f.mode_digit);
  PutText(r, funds::kText20, f.text20);
  PutText(r, funds::kAccount, f.account);
  PutText(r, funds::kPassword, f.funds_password);
  PutText(r, funds::kAmount, f.amount);
  PutText(r, funds::kFundsText, f.funds_text);
  CopyTextToSlot(reinterpret_cast<char *>(r.bytes() + funds::kName), funds::kNameSize,
                 f.business_name, funds::kNameSize);
  AnswerBuffer scratch;
  return SubmitOrder(r, scratch, handle);
}

int32_t SendOrderCheck(const OrderCheck &c, VQHandle handle) {
  RequestBuffer r(VQ_REQ_ORDER_CHECK, 0);
  PutText(r, check::kText1, c.text1);
  StoreI32(r.bytes() + check::kSerial, c.serial);
  r.bytes()[check::kCancellation] = static_cast<uint8_t>(c.cancellation);
  r.bytes()[check::kFundsOk] = static_cast<uint8_t>(c.funds_ok);
  PutText(r, check::kText2, c.text2);
  PutText(r, check::kCheckText, c.check_text);
  AnswerBuffer scratch;
  return SubmitOrder(r, scratch, handle);
}

}  // namespace verez::fund
