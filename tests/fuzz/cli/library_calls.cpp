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
  __real_VQAPI_Request(&again, h);
  AnswerRecord record{};
  return VQAPI_Answer(&record, h) == VQ_ANSWER_HEADER_LEN && record.result_code == VQ_ANSWER_ERR_NO_ROWS;
}

template <typename F>
int32_t Counted(VQHandle h, F call) {
  ++g_depth;
  const int32_t r = call();
  --g_depth;
  if (g_depth == 0 && !g_first.made) {
    g_first.made = true;
    g_first.result = r;
    g_first.no_rows = r == VQ_ERR_FAILED && NoRows(h);
  }
  return r;
}

}  // namespace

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

#define VEREZ_WRAP_QUERY(name)                                              \
  int32_t __real_##name(void *input, VQHandle h);                           \
  int32_t __wrap_##name(void *input, VQHandle h) {                          \
    return Counted(h, [&] { return __real_##name(input, h); });             \
  }
#define VEREZ_WRAP_ORDER(name)                                              \
  int32_t __real_##name(void *input, void *result, VQHandle h);             \
  int32_t __wrap_##name(void *input, void *result, VQHandle h) {            \
    return Counted(h, [&] { return __real_##name(input, result, h); });     \
  }

VEREZ_WRAP_QUERY(VQ_Cxfhmx)
VEREZ_WRAP_QUERY(VQ_Cxjjdm)
VEREZ_WRAP_QUERY(VQ_Cxjjxx)
VEREZ_WRAP_QUERY(VQ_Cxjyjjxx)
VEREZ_WRAP_QUERY(VQ_Cxjyzh)
VEREZ_WRAP_QUERY(VQ_Cxtadm)
VEREZ_WRAP_QUERY(VQ_Cxzjyzh)
VEREZ_WRAP_QUERY(VQ_Jjcjcx)
VEREZ_WRAP_QUERY(VQ_Jjgfcx)
VEREZ_WRAP_QUERY(VQ_Jjjdcjcx)
VEREZ_WRAP_QUERY(VQ_Jjwtcx)
VEREZ_WRAP_QUERY(VQ_Qbwtcx)
VEREZ_WRAP_ORDER(VQ_JJZjcx)
VEREZ_WRAP_ORDER(VQ_Jjmr)
VEREZ_WRAP_ORDER(VQ_Jjmrkh)
VEREZ_WRAP_ORDER(VQ_Jjsh)
VEREZ_WRAP_ORDER(VQ_Jjzh)
VEREZ_WRAP_ORDER(VQ_Jycd)
VEREZ_WRAP_ORDER(VQ_Szzjyzh)
VEREZ_WRAP_ORDER(VQ_Ztzfs)

}  // extern "C"
