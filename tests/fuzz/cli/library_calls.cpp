/*
 * Stands between the tool and the library's entry points: each wrapper runs the real call through
 * Counted, which tracks the nesting depth and keeps the outcome of the first outermost call to
 * return. A run starts with ResetLibraryCalls and is read with FirstLibraryCall. Depth and record
 * are plain globals without a lock, so wrapped calls must come from one thread at a time.
 */
#include "fuzz/cli/library_calls.h"

#include <cstring>

#include "verez/verez.h"

extern "C" {
int32_t __real_VQAPI_Request(const RequestRecord *record, VQHandle handle);
}

namespace verez::clifuzz {
namespace {

int g_depth = 0;
LibraryCall g_first;

// The error record of a refused call: type 99 puts the answer cursor back
// on record 1, where a refusal leaves it.
bool NoRows(VQHandle h) {
  RequestRecord again{};
  again.request_type = VQ_REQ_SET_CURSOR;
  again.operation_mode = '0';
  const uint32_t first = 1;
  std::memcpy(again.body, &first, sizeof first);
  // Uses the real entry point, so this probe does not pass through Counted itself.
  __real_VQAPI_Request(&again, h);
  AnswerRecord record{};
  return VQAPI_Answer(&record, h) == VQ_ANSWER_HEADER_LEN && record.result_code == VQ_ANSWER_ERR_NO_ROWS;
}

template <typename F>
int32_t Counted(VQHandle h, F call) {
  // A wrapped call made inside another returns with the depth still at 1 or more and is not
  // recorded; only the return that brings the depth back to 0 can fill g_first.
  ++g_depth;
  const int32_t r = call();
  --g_depth;
  if (g_depth == 0 && !g_first.made) {
    g_first.made = true;
    g_first.result = r;
    // The probe sends a further request on the handle, so && limits it to results of
    // VQ_ERR_FAILED.
    g_first.no_rows = r == VQ_ERR_FAILED && NoRows(h);
  }
  return r;
}

}  // namespace

// Leaves g_depth alone: it is back at 0 once every wrapped call has returned.
void ResetLibraryCalls() { g_first = {}; }
LibraryCall FirstLibraryCall() { return g_first; }

}  // namespace verez::clifuzz

using verez::clifuzz::Counted;

extern "C" {

int32_t __wrap_VQAPI_Request(const RequestRecord *record, VQHandle h) {
  return Counted(h, [&] { return __real_VQAPI_Request(record, h); });
}

int32_t __real_VQ_CheckZjmm(CheckZjmmInput *input, char *output, VQHandle h);
int32_t __wrap_VQ_CheckZjmm(CheckZjmmInput *input, char *output, VQHandle h) {
  return Counted(h, [&] { return __real_VQ_CheckZjmm(input, output, h); });
}

// Each with the entry point's own type: the tool calls them through
// pointers of that type.
#define VEREZ_WRAP_QUERY(name, In)                                          \
  int32_t __real_##name(In *input, VQHandle h);                             \
  int32_t __wrap_##name(In *input, VQHandle h) {                            \
    return Counted(h, [&] { return __real_##name(input, h); });             \
  }
#define VEREZ_WRAP_ORDER(name, In, Out)                                     \
  int32_t __real_##name(In *input, Out *result, VQHandle h);                \
  int32_t __wrap_##name(In *input, Out *result, VQHandle h) {               \
    return Counted(h, [&] { return __real_##name(input, result, h); });     \
  }

VEREZ_WRAP_QUERY(VQ_Cxfhmx, CxfhmxInput)
VEREZ_WRAP_QUERY(VQ_Cxjjdm, CxjjdmInput)
VEREZ_WRAP_QUERY(VQ_Cxjjxx, CxjjxxInput)
VEREZ_WRAP_QUERY(VQ_Cxjyjjxx, CxjyjjxxInput)
VEREZ_WRAP_QUERY(VQ_Cxjyzh, CxjyzhInput)
VEREZ_WRAP_QUERY(VQ_Cxtadm, CxtadmInput)
VEREZ_WRAP_QUERY(VQ_Cxzjyzh, CxzjyzhInput)
VEREZ_WRAP_QUERY(VQ_Jjcjcx, JjcjcxInput)
VEREZ_WRAP_QUERY(VQ_Jjgfcx, JjgfcxInput)
VEREZ_WRAP_QUERY(VQ_Jjjdcjcx, JjjdcjcxInput)
VEREZ_WRAP_QUERY(VQ_Jjwtcx, JjwtcxInput)
VEREZ_WRAP_QUERY(VQ_Qbwtcx, QbwtcxInput)
VEREZ_WRAP_ORDER(VQ_JJZjcx, JJZjcxInput, JJZjcxOutput)
VEREZ_WRAP_ORDER(VQ_Jjmr, PurchaseInput, TradeResult)
VEREZ_WRAP_ORDER(VQ_Jjmrkh, PurchaseKhInput, TradeResult)
VEREZ_WRAP_ORDER(VQ_Jjsh, RedeemInput, TradeResult)
VEREZ_WRAP_ORDER(VQ_Jjzh, ConvertInput, ConvertResult)
VEREZ_WRAP_ORDER(VQ_Jycd, CancelInput, TradeResult)
VEREZ_WRAP_ORDER(VQ_Szzjyzh, SzzjyzhInput, SzzjyzhResult)
VEREZ_WRAP_ORDER(VQ_Ztzfs, ZtzfsInput, ZtzfsResult)

}  // extern "C"
