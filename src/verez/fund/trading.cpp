// Fund orders: subscription and purchase (VQ_Jjmr, VQ_Jjmrkh), redemption
// (VQ_Jjsh), conversion (VQ_Jjzh) and cancellation (VQ_Jycd).
//
// A purchase or cancellation is a conversation of up to three requests on
// one connection: the order itself, a funds request for the amount that the
// order's answer names (skipped when that amount is 0), and an order check
// that tells the server how the funds step went.  An account whose first
// character is '1' settles its funds elsewhere: its orders are the order
// request alone.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "verez/connection_pool.h"
#include "verez/fund/fund_common.h"
#include "verez/gbk.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez::fund {
namespace {

// A business code and the name that the funds request carries for it.
struct Business {
  char code[5];  // compared as all five bytes: a fifth byte other than NUL refuses
  const char *name;
};

constexpr Business kJjrg{"JJRG", "\xbb\xf9\xbd\xf0\xc8\xcf\xb9\xba"};  // 基金认购
constexpr Business kYyrg{"YYRG",
                         "\xbb\xf9\xbd\xf0\xd4\xa4\xd4\xbc\xc8\xcf\xb9\xba"};  // 基金预约认购
constexpr Business kYysg{"YYSG",
                         "\xbb\xf9\xbd\xf0\xd4\xa4\xd4\xbc\xc9\xea\xb9\xba"};  // 基金预约申购
constexpr Business kJjsg{"JJSG", "\xbb\xf9\xbd\xf0\xc9\xea\xb9\xba"};  // 基金申购
constexpr Business kJjsh{"JJSH", nullptr};
constexpr Business kYysh{"YYSH", nullptr};
// 基金交易撤单
constexpr const char *kCancelName = "\xbb\xf9\xbd\xf0\xbd\xbb\xd2\xd7\xb3\xb7\xb5\xa5";

constexpr Business kPurchaseCodes[] = {kJjrg, kYyrg, kYysg, kJjsg};
constexpr Business kPurchaseKhCodes[] = {kJjrg, kJjsg};
constexpr Business kRedeemCodes[] = {kJjsh, kYysh};

const Business *FindBusiness(std::span<const Business> codes, const char (&slot)[5]) {
  for (const Business &b : codes) {
    if (std::memcmp(b.code, slot, sizeof b.code) == 0) return &b;
  }
  return nullptr;
}

uint8_t *Bytes(void *record) { return static_cast<uint8_t *>(record); }

template <size_t N>
void CopyField(char (&dest)[N], const char *source, size_t source_size) {
  CopyTextToSlot(dest, N, source, source_size);
}

// ---- Input record -> order request ------------------------------------------
// Rows: input offset, kind, input slot width, request offset.

constexpr Move kPurchaseMoves[] = {  // type 130
    {1, Kind::kText, 7, 15},    // fund code
    {8, Kind::kText, 14, 22},   // account
    {42, Kind::kChar, 1, 36},   // option character
    {43, Kind::kText, 19, 37},  // first number
    {62, Kind::kText, 19, 56},  // second number
    {81, Kind::kText, 9, 75},   // eight-character text
    {90, Kind::kText, 5, 84},   // business code
    {95, Kind::kText, 21, 89},  // twenty-character text
};
constexpr uint16_t kPurchaseEnds[] = {7, 21, 41, 61, 80, 89, 94, 115};

constexpr Move kPurchaseKhMoves[] = {  // type 142
    {1, Kind::kText, 7, 15},    // fund code
    {8, Kind::kText, 14, 22},   // account
    {42, Kind::kText, 21, 36},  // first twenty-character text
    {63, Kind::kChar, 1, 57},   // option character
    {64, Kind::kText, 19, 58},  // number
    {83, Kind::kText, 5, 77},   // business code
    {88, Kind::kText, 21, 82},  // second twenty-character text
};
constexpr uint16_t kPurchaseKhEnds[] = {7, 21, 41, 62, 82, 87, 108};

constexpr Move kRedeemMoves[] = {  // type 140
    {1, Kind::kText, 7, 15},     // fund code
    {8, Kind::kText, 14, 22},    // account
    {42, Kind::kChar, 1, 56},    // first option character
    {43, Kind::kText, 19, 57},   // first number
    {62, Kind::kText, 19, 76},   // second number
    {81, Kind::kChar, 1, 95},    // second option character
    {82, Kind::kText, 5, 96},    // four-character text
    {87, Kind::kText, 9, 101},   // eight-character text
    {96, Kind::kText, 5, 110},   // business code
    {101, Kind::kText, 21, 115}, // twenty-character text
};
constexpr uint16_t kRedeemEnds[] = {7, 21, 61, 80, 86, 95, 100, 121};

constexpr Move kConvertMoves[] = {  // type 150
    {1, Kind::kText, 7, 15},    // fund code converted from
    {8, Kind::kText, 14, 22},   // account
    {42, Kind::kText, 18, 36},  // number
    {61, Kind::kText, 7, 55},   // fund code converted into
};
constexpr uint16_t kConvertEnds[] = {7, 21, 59, 67};

constexpr Move kCancelMoves[] = {  // type 160
    {1, Kind::kText, 7, 15},    // fund code
    {8, Kind::kText, 14, 22},   // account
    {42, Kind::kInt32, 4, 36},  // serial number of the order to cancel
};
constexpr uint16_t kCancelEnds[] = {7, 21};  // the funds password stays as it is


// What a purchase hands to its funds request, apart from the order answer.
struct PurchaseFunds {
  uint8_t mode;
  const char *account;         // slot of 14
  const char *funds_password;  // slot of 20
  const char *text20;          // slot of 21
  const char *business_name;
};

void FillFromAnswer(FundsRequest &f, const AnswerBuffer &a) {
  FormatAmountMagnitude(reinterpret_cast<const char *>(a.bytes() + ans::kAmount), ans::kAmountSize,
                        f.amount, sizeof f.amount);
  CopyField(f.funds_text, reinterpret_cast<const char *>(a.bytes() + ans::kFundsText),
            ans::kFundsTextSize);
}

void FillFromAnswer(OrderCheck &c, const AnswerBuffer &a, int32_t serial) {
  CopyField(c.text1, reinterpret_cast<const char *>(a.bytes() + ans::kCheckText1),
            ans::kCheckText1Size);
  CopyField(c.text2, reinterpret_cast<const char *>(a.bytes() + ans::kCheckText2),
            ans::kCheckText2Size);
  c.serial = serial;
}

double OrderAmount(const AnswerBuffer &a) {
  return ParseAmount(reinterpret_cast<const char *>(a.bytes() + ans::kAmount), ans::kAmountSize);
}

// The order request with its follow-ups, for VQ_Jjmr and VQ_Jjmrkh.
int32_t Purchase(const RequestBuffer &order, const PurchaseFunds &p, TradeResult *result,
                 VQHandle handle) {
  if (p.account[0] != '1') {
    const int32_t refused = FundsTextsRefusal(p.funds_password, p.text20, handle);
    if (refused != 0) return refused;
  }
  AnswerBuffer answer;
  int32_t r = SubmitOrder(order, answer, handle);
  if (r < 0) return r;
  const int32_t serial = LoadI32(answer.bytes() + ans::kSerial);
  result->serial = serial;
  if (p.account[0] == '1') {
    result->done = '1';
    return r;
  }
  const double amount = OrderAmount(answer);
  if (std::fabs(amount) != 0) {
    FundsRequest f;
    f.mode_digit = ModeDigit(p.mode);
    CopyField(f.text20, p.text20, 21);
    CopyField(f.account, p.account, 14);
    CopyField(f.funds_password, p.funds_password, 20);
    f.business_name = p.business_name;
    FillFromAnswer(f, answer);
    r = SendFundsRequest(VQ_REQ_FUNDS_DEBIT, f, handle);
    if (r < 0) {
      result->done = '0';
      return r;
    }
  }
  OrderCheck c;
  FillFromAnswer(c, answer, serial);
  c.cancellation = '0';
  c.funds_ok = '1';
  std::memcpy(c.check_text, kLegalText, sizeof kLegalText);
  r = SendOrderCheck(c, handle);
  result->done = r < 0 ? '0' : '1';
  return r;
}

// The two purchase forms, as rows: the request type, the business codes
// taken, where the input's fields are, which texts end where, and which
// numbers go out as "0" when empty.
struct PurchaseForm {
  uint32_t type;
  std::span<const Business> codes;
  size_t business_code;
  std::span<const uint16_t> ends;
  size_t numbers[2];  // 0: none
  std::span<const Move> moves;
  size_t account, funds_password, text20;  // slots of 14, 20 and 21
};

constexpr PurchaseForm kPurchaseForm{
    VQ_REQ_FUND_PURCHASE, kPurchaseCodes, offsetof(PurchaseInput, business_code),
    kPurchaseEnds, {offsetof(PurchaseInput, number1), offsetof(PurchaseInput, number2)},
    kPurchaseMoves, offsetof(PurchaseInput, account), offsetof(PurchaseInput, funds_password),
    offsetof(PurchaseInput, text20)};

constexpr PurchaseForm kPurchaseKhForm{
    VQ_REQ_FUND_PURCHASE_KH, kPurchaseKhCodes, offsetof(PurchaseKhInput, business_code),
    kPurchaseKhEnds, {offsetof(PurchaseKhInput, number), 0},
    kPurchaseKhMoves, offsetof(PurchaseKhInput, account),
    offsetof(PurchaseKhInput, funds_password), offsetof(PurchaseKhInput, text20_2)};

// VQ_Jjmr and VQ_Jjmrkh: the checks, the caller's record made ready, the
// order and its follow-ups.
int32_t Purchase(const PurchaseForm &form, void *input, TradeResult *result, VQHandle handle) {
  if (input == nullptr || result == nullptr) return kRefused;
  uint8_t *in = Bytes(input);
  const auto &code = *reinterpret_cast<const char(*)[5]>(in + form.business_code);
  const Business *b = FindBusiness(form.codes, code);
  if (b == nullptr) return kRefused;
  if (verez::LiveConnection(handle) == nullptr) return kNoHandle;
  TerminateAt(form.ends, in);
  for (size_t n : form.numbers) {
    if (n != 0) ZeroIfEmpty(in, n);
  }
  const uint8_t mode = in[0];
  RequestBuffer order(form.type, mode);
  ApplyMoves(form.moves, in, order.bytes());
  const char *text = reinterpret_cast<const char *>(in);
  return Purchase(order,
                  {mode, text + form.account, text + form.funds_password, text + form.text20,
                   b->name},
                  result, handle);
}

}  // namespace
}  // namespace verez::fund

using namespace verez::fund;

VQ_API int32_t VQ_CALL VQ_Jjmr(PurchaseInput *in, TradeResult *result, VQHandle handle) {
  VEREZ_USE_CONNECTION(handle);
  return Purchase(kPurchaseForm, in, result, handle);
}

VQ_API int32_t VQ_CALL VQ_Jjmrkh(PurchaseKhInput *in, TradeResult *result, VQHandle handle) {
  VEREZ_USE_CONNECTION(handle);
  return Purchase(kPurchaseKhForm, in, result, handle);
}

VQ_API int32_t VQ_CALL VQ_Jjsh(RedeemInput *in, TradeResult *result, VQHandle handle) {
  VEREZ_USE_CONNECTION(handle);
  if (in == nullptr || result == nullptr) return kRefused;
  if (FindBusiness(kRedeemCodes, in->business_code) == nullptr) return kRefused;
  if (verez::LiveConnection(handle) == nullptr) return kNoHandle;
  TerminateAt(kRedeemEnds, Bytes(in));
  ZeroIfEmpty(Bytes(in), offsetof(RedeemInput, number1));
  ZeroIfEmpty(Bytes(in), offsetof(RedeemInput, number2));
  RequestBuffer order(VQ_REQ_FUND_REDEMPTION, static_cast<uint8_t>(in->mode));
  ApplyMoves(kRedeemMoves, Bytes(in), order.bytes());
  AnswerBuffer answer;
  const int32_t r = SubmitOrder(order, answer, handle);
  if (r < 0) return r;
  result->serial = LoadI32(answer.bytes() + ans::kSerial);
  result->done = '1';
  return r;
}

VQ_API int32_t VQ_CALL VQ_Jjzh(ConvertInput *in, ConvertResult *result, VQHandle handle) {
  VEREZ_USE_CONNECTION(handle);
  if (in == nullptr || result == nullptr) return kRefused;
  if (verez::LiveConnection(handle) == nullptr) return kNoHandle;
  TerminateAt(kConvertEnds, Bytes(in));
  ZeroIfEmpty(Bytes(in), offsetof(ConvertInput, number));
  RequestBuffer order(VQ_REQ_FUND_CONVERSION, static_cast<uint8_t>(in->mode));
  ApplyMoves(kConvertMoves, Bytes(in), order.bytes());
  AnswerBuffer answer;
  const int32_t r = SubmitOrder(order, answer, handle);
  if (r < 0) return r;
  result->serial = LoadI32(answer.bytes() + ans::kSerial);
  result->done = '1';
  return r;
}

VQ_API int32_t VQ_CALL VQ_Jycd(CancelInput *in, TradeResult *result, VQHandle handle) {
  VEREZ_USE_CONNECTION(handle);
  if (in == nullptr || result == nullptr) return kRefused;
  if (verez::LiveConnection(handle) == nullptr) return kNoHandle;
  TerminateAt(kCancelEnds, Bytes(in));
  if (in->account[0] != '1') {
    const int32_t refused = FundsTextsRefusal(in->funds_password, nullptr, handle);
    if (refused != 0) return refused;
  }
  RequestBuffer order(VQ_REQ_FUND_CANCEL, static_cast<uint8_t>(in->mode));
  ApplyMoves(kCancelMoves, Bytes(in), order.bytes());
  AnswerBuffer answer;
  const int32_t r = SubmitOrder(order, answer, handle);
  if (r < 0) return r;
  const int32_t serial = LoadI32(answer.bytes() + ans::kSerial);
  result->serial = serial;
  if (in->account[0] == '1') {
    result->done = '1';
    return r;
  }
  OrderCheck c;
  FillFromAnswer(c, answer, serial);
  c.cancellation = '1';
  c.funds_ok = '1';
  std::memcpy(c.check_text, kLegalText, sizeof kLegalText);

  // The order's amount is signed: money still to be taken is negative and
  // goes out as a debit, money to be returned is positive and a credit.
  const double amount = OrderAmount(answer);
  int32_t funds = 0;
  if (std::fabs(amount) != 0) {
    FundsRequest f;
    f.mode_digit = ModeDigit(static_cast<uint8_t>(in->mode));
    CopyField(f.account, in->account, sizeof in->account);
    CopyField(f.funds_password, in->funds_password, sizeof in->funds_password);
    f.business_name = kCancelName;
    FillFromAnswer(f, answer);
    funds = SendFundsRequest(amount < 0 ? VQ_REQ_FUNDS_DEBIT : VQ_REQ_FUNDS_CREDIT, f, handle);
    if (funds < 0) {
      c.funds_ok = '0';
      // The server's reason, cut so that no GBK character is split.
      const verez::XSocket *x = verez::LiveConnection(handle);
      if (x != nullptr) {
        verez::CopyTextToSlot(c.check_text, sizeof c.check_text, x->error_text,
                              sizeof x->error_text);
      } else {
        c.check_text[0] = 0;
      }
    }
  }
  const int32_t checked = SendOrderCheck(c, handle);
  if (checked < 0) {
    result->done = '0';
    return checked;
  }
  if (funds < 0) {
    result->done = '0';
    return funds;
  }
  result->done = '1';
  return checked;
}
