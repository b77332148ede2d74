#include "fuzz/fuzz_targets.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "verez/answer/layouts.h"
#include "verez/limits.h"
#include "verez/request/catalogue.h"
#include "verez/request/encoder.h"
#include "verez/verez.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::fuzz {
namespace {

// Fails loudly: a broken invariant is a finding.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t Byte() { return empty() ? 0 : *p_++; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  size_t Take(uint8_t *out, size_t n) {
    size_t k = 0;
    while (k < n && !empty()) out[k++] = *p_++;
    return k;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// Request types whose answers the layouts read, and a few without one.
constexpr uint16_t kTypes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                               12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
                               24,  25,  26,  27,  28,  29,  30,  101, 102, 103, 104, 105,
                               110, 111, 112, 120, 130, 140, 142, 150, 160, 170, 190, 200,
                               210, 220, 230, 240, 250, 260, 270, 280, 290, 310, 99,  106};

XSocket &Connection() {
  // One connection object for the whole run (it is over 1 MiB).
  static XSocket *x = [] {
    auto *c = new XSocket(0);
    for (int i = 0; i < 8; ++i) c->session_key[i] = static_cast<uint8_t>(0x31 * (i + 1));
    return c;
  }();
  return *x;
}

}  // namespace

void AnswerStream(const uint8_t *data, size_t size) {
  Input in(data, size);
  XSocket &x = Connection();
  const uint16_t type = kTypes[in.Byte() % (sizeof kTypes / sizeof kTypes[0])];
  if (in.Byte() & 1) x.records.Reset();  // or keep the previous answer's table

  // The state SendRequest leaves.
  x.answer_length = kNoAnswerYet;
  std::memset(x.answer_text, 0, sizeof x.answer_text);
  x.SetErrorFlag(0);

  int r = 0;
  for (int blocks = 0; r == 0 && blocks < 64 && !in.empty(); ++blocks) {
    uint8_t plain[kBlockSize] = {};
    const uint8_t control = in.Byte();
    plain[hdr::kFlags] = in.Byte();
    const uint16_t declared = in.U16();
    StoreU16(plain + hdr::kPayloadLength, declared);
    StoreU16(plain + hdr::kErrorFlag, control & 0x01);
    in.Take(plain + hdr::kPayload, declared < kPayloadSize ? declared : kPayloadSize);
    uint8_t *wire = x.in_block;
    EncryptBody(plain + kBodyOffset, static_cast<int32_t>(kBodySize), x.session_key,
                wire + kBodyOffset, wire);
    if (control & 0x02) wire[7] ^= 0x01;  // a block with a wrong checksum
    r = FileAnswerBlock(x);
    Check(r >= 0 && r <= 2);
    Check(x.answer_length == kNoAnswerYet || x.answer_length < kAnswerTextSize);
    Check(x.records.RowCount() <= x.records.CapacityRows() || x.records.RowSize() == 0);
  }
  if (r == 0) {
    // The server fell silent: the exchange ends with a time-out.
    x.SetErrorAnswer(errors::kTimeout);
    x.table_answer = 0;
    r = 1;
  }
  x.FinishExchange(r);

  x.last_request_type = type;
  x.answer_cursor = 1;
  // Every record lands in a buffer of exactly the largest layout: a write
  // past it is caught by the sanitizers.
  auto record = std::make_unique<uint8_t[]>(VQ_ANSWER_MAX_LEN);
  for (int n = 0; n < 300; ++n) {
    const int32_t length = NextAnswerRecord(x, record.get());
    Check(length >= 0 && length <= VQ_ANSWER_MAX_LEN);
    if (length == 0) break;
  }
  x.AnswerField(static_cast<int32_t>(in.Byte()) - 8, nullptr);
}

void RequestPayload(const uint8_t *data, size_t size) {
  Input in(data, size);
  const uint16_t type = kTypes[in.Byte() % (sizeof kTypes / sizeof kTypes[0])];
  const request::RequestRow *row = request::FindRequest(type);
  if (row == nullptr) return;
  // The record is exactly 170 bytes: reading past it is a finding.
  auto record = std::make_unique<uint8_t[]>(kRequestRecordSize);
  std::memset(record.get(), 0, kRequestRecordSize);
  in.Take(record.get(), kRequestRecordSize);
  char out[kPayloadSize + 1];
  const size_t length = request::BuildPayload(*row, record.get(), out);
  Check(length <= kPayloadSize);
  Check(std::strlen(out) == length);
}

void MoneyText(const uint8_t *data, size_t size) {
  // The text as a host could pass it, NUL-terminated at the end of the input.
  auto text = std::make_unique<char[]>(size + 1);
  if (size > 0) std::memcpy(text.get(), data, size);  // an empty input may be null
  text[size] = '\0';
  Money m{};
  VQAPI_StrToMoney(text.get(), &m);
  char back[128];
  std::strncpy(back, VQAPI_MoneyToStr(m), sizeof back - 1);
  back[sizeof back - 1] = '\0';
  // The text of a value reads back as a value with the same text.
  Money again{};
  VQAPI_StrToMoney(back, &again);
  Check(std::strcmp(VQAPI_MoneyToStr(again), back) == 0);
  SmallMoney s = 0;
  VQAPI_StrToSmallMoney(text.get(), &s);
  Check(std::strlen(VQAPI_SmallMoneyToStr(s)) < 128);
}

}  // namespace verez::fuzz
