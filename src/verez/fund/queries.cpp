// Fund queries: thirteen members that each send one query and leave its
// rows in the connection, VQ_GetCxResult that repacks the rows one at a
// time into the host's compact result records, and the funds query
// VQ_JJZjcx that answers at once.
#include <cstring>

#include "verez/connection_pool.h"
#include "verez/core/bytes.h"
#include "verez/fund/fund_common.h"
#include "verez/gbk.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez::fund {
namespace {

uint8_t *Bytes(void *record) { return static_cast<uint8_t *>(record); }

// ---- Query members --------------------------------------------------------------
// Offset 0 of every input is the operation mode.  Field rows: input offset,
// kind, input slot width, request offset.

inline constexpr size_t kMaxMemberFields = 5;

struct Member {
  const char *name;
  uint32_t type;
  size_t count;
  Move fields[kMaxMemberFields];
  std::span<const Move> Fields() const { return {fields, count}; }
};

constexpr Kind T = Kind::kText;
constexpr Kind C = Kind::kChar;
constexpr Kind I = Kind::kInt32;

constexpr Member kMembers[] = {
    {"VQ_Cxjjdm", VQ_REQ_FUND_CODES, 2, {{1, T, 7, 15}, {8, C, 1, 22}}},
    {"VQ_Cxjjxx", VQ_REQ_FUND_INFO, 1, {{1, T, 7, 15}}},
    {"VQ_Cxjyjjxx", VQ_REQ_FUND_TRADE_INFO, 2, {{1, T, 7, 15}, {8, T, 5, 22}}},
    {"VQ_Jjgfcx", VQ_REQ_FUND_HOLDINGS, 3, {{1, T, 14, 15}, {15, T, 7, 29}, {22, C, 1, 36}}},
    {"VQ_Jjwtcx", VQ_REQ_FUND_ORDERS, 3, {{1, T, 14, 15}, {15, T, 7, 29}, {22, I, 4, 36}}},
    {"VQ_Jjcjcx", VQ_REQ_FUND_TRADES, 2, {{1, T, 14, 15}, {15, T, 9, 29}}},
    {"VQ_Cxtadm", VQ_REQ_FUND_TA_ACCOUNTS, 2, {{1, T, 7, 15}, {8, T, 14, 22}}},
    {"VQ_Cxgtgy", VQ_REQ_COUNTER_INFO, 1, {{1, T, 3, 15}}},
    {"VQ_Cxjyzh", VQ_REQ_TRADING_ACCOUNTS, 1, {{1, T, 14, 15}}},
    {"VQ_Cxzjyzh", VQ_REQ_MAIN_ACCOUNTS, 2, {{1, T, 7, 15}, {8, T, 14, 22}}},
    {"VQ_Qbwtcx", VQ_REQ_FUND_ALL_ORDERS, 4,
     {{1, T, 9, 15}, {10, T, 9, 24}, {19, T, 14, 33}, {33, T, 7, 47}}},
    {"VQ_Cxfhmx", VQ_REQ_FUND_DIVIDENDS, 5,
     {{1, T, 7, 15}, {8, T, 14, 22}, {22, C, 1, 36}, {23, T, 9, 37}, {32, T, 9, 46}}},
    {"VQ_Jjjdcjcx", VQ_REQ_FUND_PERIOD_TRADES, 3, {{1, T, 9, 15}, {10, T, 9, 24}, {19, T, 14, 33}}},
};

// Every text field of a member must end inside the request record.
constexpr bool FitsRequestRecord() {
  for (const Member &m : kMembers) {
    for (size_t i = 0; i < m.count; ++i) {
      const Move &f = m.fields[i];
      if (f.to + f.width > kRequestRecordSize || f.from == 0) return false;
    }
  }
  return true;
}
static_assert(FitsRequestRecord());

// Steps 1 and 2 of every member: -4, -7, or 0 with the request filled.
int32_t Prepare(const Member &m, void *input, VQHandle handle, RequestBuffer &request) {
  if (input == nullptr) return kRefused;
  if (LiveConnection(handle) == nullptr) return kNoHandle;
  uint8_t *in = Bytes(input);
  TerminateTexts(m.Fields(), in);
  request = RequestBuffer(m.type, in[0]);
  ApplyMoves(m.Fields(), in, request.bytes());
  return 0;
}

constexpr const Member &MemberOf(uint32_t type) {
  for (const Member &m : kMembers) {
    if (m.type == type) return m;
  }
  return kMembers[0];  // unreachable: every caller names a type of the table
}

int32_t RunMember(uint32_t type, void *input, VQHandle handle) {
  RequestBuffer request(0, 0);
  const int32_t r = Prepare(MemberOf(type), input, handle, request);
  if (r != 0) return r;
  return SubmitQuery(request, handle);
}

// ---- Result records -----------------------------------------------------------
// Rows: answer record offset, kind, width, result record offset.  The
// answer layouts put the first field at 15, the result records at 0 (type
// 290's result record alone keeps the answer's offsets).

constexpr Move k110[] = {
    {15, T, 7, 0},     // JJDM
    {22, T, 9, 7},     // JJMC
    {31, C, 1, 16},    // ZTBZ
    {0, Kind::kEmpty, 9, 17},  // no server field: always an empty text
    {41, T, 19, 26},   // FXZS
    {60, T, 19, 45},   // FXJG
    {79, T, 19, 64},   // JJJG
    {98, T, 19, 83},   // GRZDRGJE
    {117, T, 19, 102}, // FRZDRGJE
    {136, T, 19, 121}, // ZDCYFE
    {155, T, 19, 140}, // ZGSHFE
    {174, T, 19, 159}, // GRZGCYBL
    {193, T, 19, 178}, // FRZGCYBL
};

constexpr Move k111[] = {
    {15, T, 7, 0},     // JJDM
    {22, T, 9, 7},     // DJGSJC
    {31, T, 9, 16},    // JJMC
    {40, C, 1, 25},    // ZTBZ
    {41, T, 19, 26},   // FXZS
    {60, T, 19, 45},   // FXJG
    {79, T, 19, 64},   // JJJG
    {98, T, 19, 83},   // GRZDRGJE
    {117, T, 19, 102}, // FRZDRGJE
    {136, T, 19, 121}, // ZDCYFE
    {155, T, 19, 140}, // ZGSHFE
    {174, T, 9, 159},  // SFFS
};

constexpr Move k112[] = {
    {15, T, 7, 0},     // JJDM
    {22, T, 9, 7},     // DJGSJC
    {31, T, 9, 16},    // JJMC
    {40, C, 1, 25},    // ZTBZ
    {41, T, 19, 26},   // FXZS
    {60, T, 30, 45},   // JYLXMC
    {90, T, 19, 75},   // GRZDFSS
    {109, T, 19, 94},  // FRZDFSS
    {128, T, 19, 113}, // FXJG
    {147, T, 19, 132}, // JJJG
    {166, T, 9, 151},  // SFFS
};

constexpr Move k120[] = {
    {15, T, 13, 0},    // TADM
    {28, T, 7, 13},    // JJDM
    {35, T, 9, 20},    // JJMC
    {44, T, 19, 29},   // ZRGFYE
    {63, T, 19, 48},   // GFYE
    {82, T, 19, 67},   // GFKYS
    {101, T, 19, 86},  // GFYCDJS
    {120, T, 19, 105}, // ZQSZ
};

// Type 190 is the first eleven rows; type 280 all fourteen.
constexpr Move k280[] = {
    {15, T, 7, 0},     // JJDM
    {22, T, 13, 7},    // TADM
    {35, T, 13, 20},   // JYZH
    {48, I, 4, 33},    // LSH
    {52, T, 30, 37},   // JYLX
    {82, T, 19, 67},   // WTJE
    {101, T, 19, 86},  // WTSL
    {120, T, 9, 105},  // WTSJ
    {129, T, 5, 114},  // SHFS
    {134, T, 41, 119}, // FSBZ
    {175, T, 41, 160}, // HFBZ
    {216, T, 30, 201}, // WTERRINFO
    {246, T, 9, 231},  // WTRQ
    {255, T, 9, 240},  // JJMC
};
constexpr size_t k190Fields = 11;

// Types 200 and 310.
constexpr Move k200[] = {
    {15, T, 13, 0},    // TADM
    {28, T, 13, 13},   // JYZH
    {41, T, 14, 26},   // ZJZH
    {55, T, 9, 40},    // JJMC
    {64, T, 7, 49},    // JJDM
    {71, T, 9, 56},    // WTRQ
    {80, I, 4, 65},    // LSH
    {84, T, 19, 69},   // WTSL
    {103, T, 19, 88},  // WTJE
    {122, T, 9, 107},  // CJRQ
    {131, T, 19, 116}, // CJSL
    {150, T, 19, 135}, // CJJE
    {169, T, 19, 154}, // CJJG
    {188, T, 30, 173}, // JYLX
    {218, I, 4, 203},  // ERRCODE
};

constexpr Move k210[] = {
    {15, C, 1, 0},     // ZHZT
    {16, T, 13, 1},    // TADM
    {29, T, 17, 14},   // GDXM
    {46, T, 19, 31},   // ZJHM
};

constexpr Move k250[] = {
    {15, T, 13, 0},    // JYZH
};

constexpr Move k260[] = {
    {15, T, 13, 0},    // JYZH
    {28, T, 2, 13},    // MAINJYZH
};

constexpr Move k290[] = {
    {15, T, 9, 15},    // FHRQ
    {24, T, 7, 24},    // JJDM
    {31, T, 9, 31},    // JJMC
    {40, T, 19, 40},   // FHDJGS
    {59, T, 3, 59},    // DJGSDM
    {62, T, 14, 62},   // ZJZH
    {76, T, 13, 76},   // TADM
    {89, T, 5, 89},    // YYBDM
    {94, T, 5, 94},    // CITY
    {99, C, 1, 99},    // FHBZ
    {100, T, 19, 100}, // FHJE
    {119, T, 19, 119}, // FHGS
    {138, T, 7, 138},  // FHBL
    {145, T, 19, 145}, // MGFHJE
    {164, T, 19, 164}, // SXF
    {183, T, 9, 183},  // YHS
    {192, T, 9, 192},  // ZF1
    {201, T, 9, 201},  // ZF2
};

struct ResultLayout {
  uint32_t type;
  uint16_t answer_length;  // length of the answer record the rows read from
  std::span<const Move> fields;
  size_t result_size;
};

constexpr ResultLayout kResultLayouts[] = {
    {VQ_REQ_FUND_CODES, VQ_ANSWER_LEN_110, k110, sizeof(CxjjdmResult)},
    {VQ_REQ_FUND_INFO, VQ_ANSWER_LEN_111, k111, sizeof(CxjjxxResult)},
    {VQ_REQ_FUND_TRADE_INFO, VQ_ANSWER_LEN_112, k112, sizeof(CxjyjjxxResult)},
    {VQ_REQ_FUND_HOLDINGS, VQ_ANSWER_LEN_120, k120, sizeof(JjgfcxResult)},
    {VQ_REQ_FUND_ORDERS, VQ_ANSWER_LEN_190, std::span(k280).first(k190Fields),
     sizeof(JjwtcxResult)},
    {VQ_REQ_FUND_TRADES, VQ_ANSWER_LEN_200, k200, sizeof(JjcjcxResult)},
    {VQ_REQ_FUND_TA_ACCOUNTS, VQ_ANSWER_LEN_210, k210, sizeof(CxtadmResult)},
    {VQ_REQ_TRADING_ACCOUNTS, VQ_ANSWER_LEN_250, k250, sizeof(CxjyzhResult)},
    {VQ_REQ_MAIN_ACCOUNTS, VQ_ANSWER_LEN_260, k260, sizeof(CxzjyzhResult)},
    {VQ_REQ_FUND_ALL_ORDERS, VQ_ANSWER_LEN_280, k280, sizeof(QbwtcxResult)},
    {VQ_REQ_FUND_DIVIDENDS, VQ_ANSWER_LEN_290, k290, sizeof(CxfhmxResult)},
    {VQ_REQ_FUND_PERIOD_TRADES, VQ_ANSWER_LEN_310, k200, sizeof(JjcjcxResult)},
};

// Every row reads inside its answer record and writes inside its result.
constexpr bool LayoutsFit() {
  for (const ResultLayout &l : kResultLayouts) {
    if (l.answer_length > sizeof(AnswerRecord) || l.result_size > sizeof(CxResult)) return false;
    for (const Move &f : l.fields) {
      if (f.kind != Kind::kEmpty && f.from + f.width > l.answer_length) return false;
      if (f.to + f.width > l.result_size) return false;
    }
  }
  return true;
}
static_assert(LayoutsFit());

const ResultLayout *FindLayout(uint32_t type) {
  for (const ResultLayout &l : kResultLayouts) {
    if (l.type == type) return &l;
  }
  return nullptr;
}

// ---- VQ_JJZjcx ------------------------------------------------------------------
constexpr uint16_t kZjcxEnds[] = {14, 34, 56};
constexpr Move kZjcxSettledElsewhere[] = {  // type 220, account beginning with '1'
    {1, T, 14, 15},   // account
    {35, C, 1, 29},   // option character
};
constexpr Move kZjcxFunds[] = {  // type 101, account beginning with '0'
    {36, T, 21, 47},  // twenty-character text
    {1, T, 14, 68},   // account
    {15, T, 20, 82},  // funds password
    {35, C, 1, 102},  // option character, in the record but not sent
};
constexpr Move kZjcxOutput[] = {  // answer record -> output
    {15, T, 18, 0},
    {33, T, 18, 18},
};

}  // namespace
}  // namespace verez::fund

using namespace verez::fund;

VQ_API int32_t VQ_CALL VQ_Cxjjdm(CxjjdmInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_CODES, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxjjxx(CxjjxxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_INFO, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxjyjjxx(CxjyjjxxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_TRADE_INFO, in, h);
}
VQ_API int32_t VQ_CALL VQ_Jjgfcx(JjgfcxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_HOLDINGS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Jjwtcx(JjwtcxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_ORDERS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Jjcjcx(JjcjcxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_TRADES, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxtadm(CxtadmInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_TA_ACCOUNTS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxjyzh(CxjyzhInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_TRADING_ACCOUNTS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxzjyzh(CxzjyzhInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_MAIN_ACCOUNTS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Qbwtcx(QbwtcxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_ALL_ORDERS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Cxfhmx(CxfhmxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_DIVIDENDS, in, h);
}
VQ_API int32_t VQ_CALL VQ_Jjjdcjcx(JjjdcjcxInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  return RunMember(VQ_REQ_FUND_PERIOD_TRADES, in, h);
}

// Sends like the others but only says whether it worked: it reads the first
// answer record itself, so the host gets 1 or the failure.
VQ_API int32_t VQ_CALL VQ_Cxgtgy(CxgtgyInput *in, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  RequestBuffer request(0, 0);
  int32_t r = Prepare(MemberOf(VQ_REQ_COUNTER_INFO), in, h, request);
  if (r != 0) return r;
  r = SubmitQuery(request, h);
  if (r < 0) return r;
  AnswerBuffer scratch;
  r = Answer(scratch, h);
  return r < 0 ? r : 1;
}

VQ_API int32_t VQ_CALL VQ_GetCxResult(CxResult *result, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  if (result == nullptr) return kRefused;
  // A handle that is 0 or not live: VQAPI_Answer's own -4.
  AnswerBuffer a;
  const int32_t r = Answer(a, h);
  if (r < 0) return r;
  // An error record carries the type of the last successful request but
  // only the 15-byte header and a message: it is no row to repack.
  const ResultLayout *layout = FindLayout(verez::LoadU32(a.bytes() + ans::kType));
  if (layout != nullptr && r >= layout->answer_length) {
    ApplyMoves(layout->fields, a.bytes(), result->bytes);
  }
  return r;
}

VQ_API int32_t VQ_CALL VQ_JJZjcx(JJZjcxInput *in, JJZjcxOutput *out, VQHandle h) {
  VEREZ_USE_CONNECTION(h);
  if (in == nullptr || out == nullptr) return kRefused;
  const char selector = in->account[0];
  if (selector != '0' && selector != '1') return kRefused;
  const verez::XSocket *x = verez::LiveConnection(h);
  if (x == nullptr) return kNoHandle;
  TerminateAt(kZjcxEnds, Bytes(in));
  const uint8_t mode = static_cast<uint8_t>(in->mode);
  RequestBuffer request(selector == '1' ? VQ_REQ_FUNDS_QUERY : VQ_REQ_FUNDS_QUERY_TELLER, mode);
  if (selector == '1') {
    ApplyMoves(kZjcxSettledElsewhere, Bytes(in), request.bytes());
  } else {
    PutTellerHead(request, *x, ModeDigit(mode));
    ApplyMoves(kZjcxFunds, Bytes(in), request.bytes());
  }
  AnswerBuffer a;
  const int32_t r = SubmitOrder(request, a, h);
  if (r >= 0) ApplyMoves(kZjcxOutput, a.bytes(), Bytes(out));
  return r;
}
