// The request entry points: VQAPI_Request and VQAPI_Request_fzdm.  They make
// sure the connection is usable, reconnecting one that an earlier request
// lost, run the encoder and turn its result into the caller's result code.
#include <climits>
#include <cstring>

#include "verez/connection_pool.h"
#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/request/encoder.h"
#include "verez/request/texts.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::request {
namespace {

constexpr char kUnnamedBranch[] = "____";
constexpr size_t kBranchCodeMax = 4;

// A branch code is a text of at most 4 characters; it is read no further
// than the byte after the fourth.
bool ValidBranch(const char *code) {
  return code != nullptr && SlotLength(code, kBranchCodeMax + 1) <= kBranchCodeMax;
}

int32_t RowCountResult(const XSocket &x) {
  return x.answer_rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(x.answer_rows);
}

int32_t Submit(const RequestRecord *record, const char *first_branch, const char *second_branch,
               VQHandle handle, int32_t lost_result) {
  ConnectionUse use(handle);
  if (use.busy()) return VQ_ERR_BUSY;
  XSocket *x = use.get();
  if (x == nullptr) return VQ_ERR_NO_HANDLE;

  // A connection without a socket cannot carry a request: a time-out closed
  // it (its stream was out of step), or a step of a bank request lost it.
  // It is connected again first, as one that a request lost.  Type 99 sends
  // nothing; it reads the answer held, the error record of a time-out
  // among them, and leaves the connection as it is.
  const uint8_t *r = reinterpret_cast<const uint8_t *>(record);
  const uint32_t type = r != nullptr ? LoadU32(r + kTypeOffset) : 0;
  if (x->state == VQ_OK && x->socket == platform::kNoSocket && type != kSetCursorType) {
    x->state = VQ_ERR_LOST;
  }
  if (x->state == VQ_ERR_RECONNECT || x->state == VQ_ERR_LOST) {
    if (!x->ConnectToServers()) {
      x->state = VQ_ERR_RECONNECT;
      return VQ_ERR_RECONNECT;
    }
    x->state = VQ_OK;
  }
  if (x->state != VQ_OK) return x->state;

  // Arguments that give no request are refused before anything is sent:
  // one error record, readable with VQAPI_Answer.  As with the encoder's own
  // refusals, a lost connection has been connected again first, so that
  // the record can be read (VQAPI_Answer hands out nothing while the
  // connection is lost).
  if (record == nullptr || !ValidBranch(first_branch) || !ValidBranch(second_branch)) {
    x->answer_cursor = 1;
    ReportEncoderError(*x, kBadArgument);
    return VQ_ERR_FAILED;
  }

  const uint32_t result = RunEncoder(*x, r, first_branch, second_branch);
  if (result == errors::kLostConnectionCode) {
    x->state = VQ_ERR_LOST;
    return lost_result;
  }
  // Type 99 only moves the cursor over the previous answer, which keeps its
  // type so that its rows can be read again; after an error answer that is
  // its error record, and the result is the previous row count as ever.
  if (type == kSetCursorType && result == 0) return RowCountResult(*x);

  // An error answer is a failure whatever its code: a server error answer
  // whose code field holds no number (or 0) reports 0 from the exchange.
  if (result != 0 || x->ErrorFlag() != 0) return VQ_ERR_FAILED;

  x->last_request_type = type;
  return RowCountResult(*x);
}

}  // namespace
}  // namespace verez::request

VQ_API int32_t VQ_CALL VQAPI_Request(const RequestRecord *record, VQHandle handle) {
  using namespace verez::request;
  return Submit(record, kUnnamedBranch, kUnnamedBranch, handle, VQ_ERR_LOST);
}

VQ_API int32_t VQ_CALL VQAPI_Request_fzdm(const RequestRecord *record, const char *first_branch,
                                          const char *second_branch, VQHandle handle) {
  using namespace verez::request;
  return Submit(record, first_branch, second_branch, handle, VQ_ERR_FAILED);
}
