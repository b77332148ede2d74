// Account and password operations: the funds password check, setting the
// main trading account, and request type 170 with its order-like answer.
#include "verez/connection_pool.h"
#include "verez/fund/fund_common.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez::fund {
namespace {

uint8_t *Bytes(void *record) { return static_cast<uint8_t *>(record); }

constexpr Kind T = Kind::kText;
constexpr Kind C = Kind::kChar;
constexpr Kind I = Kind::kInt32;

// VQ_CheckZjmm.  Rows: input offset, kind, input slot width, request offset.
constexpr uint16_t kCheckEnds[] = {14, 34};
constexpr Move kCheckSettledElsewhere[] = {  // type 104, account beginning with '1'
    {1, T, 14, 15},   // account
    {15, T, 20, 29},  // funds password
};
constexpr Move kCheckFunds[] = {  // type 102, account beginning with '0'
    {1, T, 14, 47},   // account
    {15, T, 20, 61},  // funds password; the text at 81 stays empty
};

// VQ_Szzjyzh, type 270.
constexpr uint16_t kSetAccountEnds[] = {7, 21, 34};
constexpr Move kSetAccountMoves[] = {
    {1, T, 7, 15},    // fund code
    {8, T, 14, 22},   // account
    {22, T, 13, 36},  // twelve-character text
};
constexpr Move kSetAccountResult[] = {  // answer record -> result
    {15, T, 14, 0},
};

// VQ_Ztzfs, type 170.
constexpr uint16_t kZtzfsEnds[] = {7, 21, 70};
constexpr Move kZtzfsMoves[] = {
    {1, T, 7, 15},    // fund code
    {8, T, 14, 22},   // account
    {63, C, 1, 36},   // option character
    {64, T, 7, 37},   // six-character text
};
constexpr Move kZtzfsResult[] = {  // answer record -> result
    {15, I, 4, 0},    // order serial number
    {19, T, 13, 4},
    {32, T, 19, 17},
    {51, T, 3, 36},
    {54, T, 5, 39},
};

}  // namespace
}  // namespace verez::fund

using namespace verez::fund;

VQ_API int32_t VQ_CALL VQ_CheckZjmm(CheckZjmmInput *in, char *out, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  if (in == nullptr || out == nullptr) return kRefused;
  const char selector = in->account[0];
  if (selector != '0' && selector != '1') return kRefused;
  const verez::XSocket *x = verez::LiveConnection(h);
  if (x == nullptr) return kNoHandle;
  TerminateAt(kCheckEnds, Bytes(in));
  const uint8_t mode = static_cast<uint8_t>(in->mode);
  // Type 104 adds the literal third field "2" itself.
  RequestBuffer request(selector == '1' ? VQ_REQ_PASSWORD_CHECK : VQ_REQ_PASSWORD_CHECK_TELLER,
                        mode);
  if (selector == '1') {
    ApplyMoves(kCheckSettledElsewhere, Bytes(in), request.bytes());
  } else {
    PutTellerHead(request, *x, ModeDigit(mode));
    ApplyMoves(kCheckFunds, Bytes(in), request.bytes());
  }
  const int32_t r = SubmitQuery(request, h);
  if (r >= 0) *out = '1';
  return r;
}

VQ_API int32_t VQ_CALL VQ_Szzjyzh(SzzjyzhInput *in, SzzjyzhResult *result, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  if (in == nullptr || result == nullptr) return kRefused;
  if (verez::LiveConnection(h) == nullptr) return kNoHandle;
  TerminateAt(kSetAccountEnds, Bytes(in));
  RequestBuffer request(VQ_REQ_SET_MAIN_ACCOUNT, static_cast<uint8_t>(in->mode));
  ApplyMoves(kSetAccountMoves, Bytes(in), request.bytes());
  AnswerBuffer a;
  const int32_t r = SubmitOrder(request, a, h);
  if (r >= 0) {
    ApplyMoves(kSetAccountResult, a.bytes(), Bytes(result));
    result->done = '1';
  } else {
    result->done = '0';
  }
  return r;
}

VQ_API int32_t VQ_CALL VQ_Ztzfs(ZtzfsInput *in, ZtzfsResult *result, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  if (in == nullptr || result == nullptr) return kRefused;
  if (verez::LiveConnection(h) == nullptr) return kNoHandle;
  TerminateAt(kZtzfsEnds, Bytes(in));
  RequestBuffer request(VQ_REQ_FUND_ZTZFS, static_cast<uint8_t>(in->mode));
  ApplyMoves(kZtzfsMoves, Bytes(in), request.bytes());
  AnswerBuffer a;
  const int32_t r = SubmitOrder(request, a, h);
  if (r >= 0) {
    ApplyMoves(kZtzfsResult, a.bytes(), Bytes(result));
    result->done = '1';
  }
  return r;
}
