// VQAPI_Answer's retrieval rules: records in order until the answer is used
// up, the single error record and the connection's error text, types
// without a layout, and the calls that must leave the record alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "answer_fixture.h"

namespace verez::test {
namespace {

bool Untouched(const Record &rec) {
  for (size_t i = 0; i < sizeof rec.r; ++i) {
    if (rec.bytes()[i] != kCallerByte) return false;
  }
  return true;
}

std::vector<peer::AnswerBlock> Accounts(const std::vector<std::string> &values) {
  std::vector<peer::Row> rows;
  for (const std::string &v : values) rows.push_back({v});
  return peer::TableAnswer({{"JYZH", 12}}, rows);
}

using AnswerRetrieval = AnswerTest;

TEST_F(AnswerRetrieval, HandsOutTheRowsInOrderThenNothing) {
  ASSERT_EQ(Load(250, Accounts({"A0001", "B0002", "C0003"})), 0u);
  EXPECT_EQ(x_->answer_rows, 3u);
  const char *want[] = {"A0001", "B0002", "C0003"};
  for (uint16_t n = 1; n <= 3; ++n) {
    Record rec;
    ASSERT_EQ(Answer(rec), 28);
    EXPECT_EQ(rec.U16(0), 28);
    EXPECT_EQ(rec.U16(4), n);
    EXPECT_EQ(rec.U32(6), 250u);
    EXPECT_EQ(rec.U32(11), 0u);
    EXPECT_EQ(rec.Text(15, 13), want[n - 1]);
  }
  for (int again = 0; again < 2; ++again) {
    Record rec;
    EXPECT_EQ(Answer(rec), 0);
    EXPECT_TRUE(Untouched(rec));
  }
  EXPECT_EQ(x_->answer_cursor, 4u);  // a used-up answer does not move the cursor
}

TEST_F(AnswerRetrieval, AnErrorAnswerYieldsOneErrorRecordAndTheErrorText) {
  const std::string message = "Account is locked!!!";  // 20 bytes
  ASSERT_EQ(message.size(), 20u);
  ASSERT_EQ(Load(110, peer::ErrorAnswer("1234", message)), 1234u);

  Record rec;
  ASSERT_EQ(Answer(rec), 15);
  EXPECT_EQ(rec.U16(0), 15);
  EXPECT_EQ(rec.U16(4), 1);
  EXPECT_EQ(rec.U32(6), 110u);
  EXPECT_EQ(static_cast<int32_t>(rec.U32(11)), 1234);
  EXPECT_EQ(std::memcmp(rec.bytes() + 15, message.data(), 20), 0);
  for (size_t i = 35; i < 115; ++i) ASSERT_EQ(rec.bytes()[i], 0) << i;
  // Header bytes 2, 3 and 10 and everything after the message stay.
  for (size_t i : {2, 3, 10}) EXPECT_EQ(rec.bytes()[i], kCallerByte) << i;
  for (size_t i = 115; i < sizeof rec.r; ++i) ASSERT_EQ(rec.bytes()[i], kCallerByte) << i;
  EXPECT_STREQ(VQ_GetErrormsg(handle_), message.c_str());

  Record next;
  EXPECT_EQ(Answer(next), 0);
  EXPECT_TRUE(Untouched(next));
}

struct ErrorCodeCase {
  const char *code_field;
  int32_t record_code;
};

TEST_F(AnswerRetrieval, TheErrorCodeIsTheLeadingNumberOfTheAnswer) {
  // A code field without a number still gives the error record, with code 0.
  const ErrorCodeCase cases[] = {{"1002", 1002}, {"-17", -17}, {" 42abc", 42}, {"", 0},
                                 {"none", 0}};
  for (const ErrorCodeCase &c : cases) {
    SCOPED_TRACE(c.code_field);
    Load(120, peer::ErrorAnswer(c.code_field, "refused"));
    Record rec;
    ASSERT_EQ(Answer(rec), 15);
    EXPECT_EQ(static_cast<int32_t>(rec.U32(11)), c.record_code);
    EXPECT_EQ(rec.Text(15, 100), "refused");
    EXPECT_EQ(Answer(rec), 0);
  }
}

TEST_F(AnswerRetrieval, AnEmptyTableIsTheErrorRecord99996) {
  ASSERT_EQ(Load(110, peer::TableAnswer({{"JJDM", 6}}, {})), 99996u);
  Record rec;
  ASSERT_EQ(Answer(rec), 15);
  EXPECT_EQ(static_cast<int32_t>(rec.U32(11)), 99996);
  const char no_result[] = "\xc3\xbb\xd3\xd0\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb\xa3\xa1";  // 没有查询结果！
  EXPECT_EQ(rec.Text(15, 100), no_result);
  EXPECT_STREQ(VQ_GetErrormsg(handle_), no_result);
}

TEST_F(AnswerRetrieval, ALongErrorMessageIsCutTo100Bytes) {
  // 100 bytes or more: the record's 100 bytes have no NUL; the error text
  // holds the same 100 bytes, terminated.
  const std::string long_message(120, 'M');
  Load(110, peer::ErrorAnswer("500", long_message));
  Record rec;
  ASSERT_EQ(Answer(rec), 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec.bytes() + 15), 100),
            std::string(100, 'M'));
  EXPECT_EQ(rec.bytes()[115], kCallerByte);
  EXPECT_EQ(std::string(VQ_GetErrormsg(handle_)), std::string(100, 'M'));

  // A double-byte character across the 100th byte is left out whole.
  const std::string gbk = std::string(99, 'G') + "\xd6\xd0" + "tail";  // 中 at bytes 99-100
  Load(110, peer::ErrorAnswer("501", gbk));
  Record cut;
  ASSERT_EQ(Answer(cut), 15);
  EXPECT_EQ(cut.Text(15, 100), std::string(99, 'G'));
  EXPECT_EQ(cut.bytes()[114], 0);
  EXPECT_EQ(std::string(VQ_GetErrormsg(handle_)), std::string(99, 'G'));
}

TEST_F(AnswerRetrieval, ATypeWithoutLayoutGivesNothingButUsesUpItsRecord) {
  for (uint32_t type : {31u, 99u, 100u, 106u, 109u, 131u, 311u}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Load(type, peer::TextAnswer({"0", "text"})), 0u);
    Record rec;
    EXPECT_EQ(Answer(rec), 0);
    EXPECT_EQ(x_->answer_cursor, 2u);
    EXPECT_EQ(rec.U16(0), kCallerByte * 0x101);  // the length stays the caller's
    Record next;
    EXPECT_EQ(Answer(next), 0);
    EXPECT_EQ(x_->answer_cursor, 2u);
  }
}

TEST_F(AnswerRetrieval, ALostConnectionIsReportedAndNothingIsRead) {
  ASSERT_EQ(Load(250, Accounts({"A0001"})), 0u);
  x_->state = -6;
  Record rec;
  EXPECT_EQ(Answer(rec), -6);
  EXPECT_TRUE(Untouched(rec));
  EXPECT_EQ(x_->answer_cursor, 1u);
  x_->state = 0;
  EXPECT_EQ(Answer(rec), 28);
}

TEST_F(AnswerRetrieval, RefusesNoConnectionAndNoRecord) {
  ASSERT_EQ(Load(250, Accounts({"A0001"})), 0u);
  Record rec;
  EXPECT_EQ(VQAPI_Answer(&rec.r, 0), -4);
  EXPECT_EQ(VQAPI_Answer(&rec.r, handle_ + 8), -4);  // not a live connection
  EXPECT_EQ(VQAPI_Answer(nullptr, handle_), -4);
  EXPECT_TRUE(Untouched(rec));
  EXPECT_EQ(x_->answer_cursor, 1u);
}

TEST_F(AnswerRetrieval, BeforeAnyRequestThereIsNoRecord) {
  // The key exchange of the connect is an exchange of its own; its answer
  // is not one for the host to read.
  Record rec;
  EXPECT_EQ(Answer(rec), 0);
  EXPECT_TRUE(Untouched(rec));
}

TEST_F(AnswerRetrieval, RecordNumbersKeepTheirLow16Bits) {
  // 65,537 rows of one byte, in runs that fit a run's 4095 bytes.
  std::vector<peer::Row> rows;
  for (int i = 1; i <= 65537; ++i) rows.push_back({std::string(1, static_cast<char>('0' + i % 10))});
  rows.back() = {"Z"};
  peer::TableSplit split;
  split.run_rows.assign(32, 2000);
  ASSERT_EQ(Load(250, peer::TableAnswer({{"JYZH", 1}}, rows, split)), 0u);
  ASSERT_EQ(x_->answer_rows, 65537u);

  x_->answer_cursor = 65536;  // as a request of type 99 would set it
  Record rec;
  ASSERT_EQ(Answer(rec), 28);
  EXPECT_EQ(rec.U16(4), 0);
  EXPECT_EQ(rec.Text(15, 13), "6");
  ASSERT_EQ(Answer(rec), 28);
  EXPECT_EQ(rec.U16(4), 1);
  EXPECT_EQ(rec.Text(15, 13), "Z");
  EXPECT_EQ(Answer(rec), 0);
}

TEST_F(AnswerRetrieval, Type110OverManyRowsKeepsTheUnwrittenBytes) {
  std::vector<peer::Row> rows;
  for (int i = 1; i <= 120; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%06d", i);
    rows.push_back({code, "FUND", "1"});
  }
  ASSERT_EQ(Load(110, peer::TableAnswer({{"JJDM", 6}, {"JJMC", 8}, {"ZTBZ", 1}}, rows)), 0u);
  ASSERT_EQ(x_->answer_rows, 120u);
  for (int i = 1; i <= 120; ++i) {
    Record rec;
    ASSERT_EQ(Answer(rec), 212) << i;
    EXPECT_EQ(rec.U16(4), i);
    char code[8];
    std::snprintf(code, sizeof code, "%06d", i);
    EXPECT_EQ(rec.Text(15, 7), code);
    EXPECT_EQ(rec.bytes()[31], '1');
    for (size_t b = 32; b <= 40; ++b) ASSERT_EQ(rec.bytes()[b], kCallerByte) << i << " " << b;
    EXPECT_EQ(rec.bytes()[41], 0);  // FXZS missing: an empty text
  }
  Record rec;
  EXPECT_EQ(Answer(rec), 0);
}

// The layout finds its columns by name once per field-definition run: the
// next answer of the same type, its columns in another order, is read by
// its own.
TEST_F(AnswerRetrieval, EachTableAnswerIsReadByItsOwnColumns) {
  struct Case {
    std::vector<peer::FieldSpec> specs;
    peer::Row row;
  } cases[] = {
      {{{"JJDM", 6}, {"JJMC", 8}, {"ZTBZ", 1}}, {"000001", "FUND", "1"}},
      {{{"ZTBZ", 1}, {"FXZS", 3}, {"jjdm", 6}}, {"2", "abc", "000002"}},
      {{{"JJDM", 6}, {"ZTBZ", 1}}, {"000003", "3"}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Load(110, peer::TableAnswer(c.specs, {c.row})), 0u);
    Record rec;
    ASSERT_EQ(Answer(rec), 212);
    const std::string code = c.row[c.specs[0].name == "JJDM" ? 0 : 2];
    EXPECT_EQ(rec.Text(15, 7), code);
    EXPECT_EQ(rec.bytes()[31], static_cast<uint8_t>(code.back()));  // ZTBZ matches the code's digit
    EXPECT_EQ(rec.Text(41, 4), c.specs[1].name == "FXZS" ? "abc" : "") << code;
  }
}


// A number field whose columns a table lacks reads the same in every row;
// the next answer of the same type may bring the column, or drop it, and
// each row of it reads by that answer's own columns.
TEST_F(AnswerRetrieval, ANumberFieldFollowsWhetherEachTableHasItsColumns) {
  struct Case {
    uint32_t type;
    std::vector<peer::FieldSpec> specs;
    std::vector<peer::Row> rows;
    size_t at;                   // where the number stands in the record
    std::vector<uint32_t> want;  // its low 16 bits for type 2, 32 bits else
  } cases[] = {
      // Type 200: LSH at 80, ERRCODE at 218.
      {200, {{"TADM", 4}}, {{"T1"}, {"T2"}}, 80, {0, 0}},
      {200, {{"LSH", 6}, {"TADM", 4}}, {{"42", "T1"}, {"-7", "T2"}}, 80, {42, 0xFFFFFFF9u}},
      {200, {{"TADM", 4}, {"ERRCODE", 4}}, {{"T1", "3"}, {"T2", "x"}}, 218, {3, 0}},
      {200, {{"TADM", 4}, {"ERRCODE", 4}}, {{"T1", "3"}}, 80, {0}},
      {200, {{"LSH", 6}}, {{"9"}}, 218, {0}},
      // Type 2: YHYE at 37 is 65535 without its flag, the password sum with it.
      {2, {{"YHDM", 2}}, {{"01"}}, 37, {65535}},
      {2, {{"YHYE", 1}, {"YHYE_ZJMM", 1}, {"YHYE_CZMM", 1}}, {{"1", "1", "1"}, {"1", "0", "1"}},
       37, {3, 2}},
      {2, {{"YHYE_ZJMM", 1}}, {{"1"}}, 37, {65535}},
      {2, {{"YHYE", 1}}, {{"1"}}, 37, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " with " + c.specs[0].name + " at " + std::to_string(c.at));
    ASSERT_EQ(Load(c.type, peer::TableAnswer(c.specs, c.rows)), 0u);
    for (uint32_t want : c.want) {
      Record rec;
      ASSERT_GT(Answer(rec), 0);
      EXPECT_EQ(c.type == 2 ? uint32_t{rec.U16(c.at)} : rec.U32(c.at), want);
    }
  }
}
TEST_F(AnswerRetrieval, LayoutsWithoutPayloadGiveAHeaderPerRow) {
  for (uint32_t type : {10u, 11u, 27u, 29u, 103u, 105u, 230u}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Load(type, Accounts({"A", "B"})), 0u);
    for (uint16_t n = 1; n <= 2; ++n) {
      Record rec;
      ASSERT_EQ(Answer(rec), 15);
      EXPECT_EQ(rec.U16(0), 15);
      EXPECT_EQ(rec.U16(4), n);
      EXPECT_EQ(rec.U32(6), type);
      for (size_t i = 15; i < sizeof rec.r; ++i) ASSERT_EQ(rec.bytes()[i], kCallerByte) << i;
    }
    Record rec;
    EXPECT_EQ(Answer(rec), 0);
  }
}

TEST_F(AnswerRetrieval, ReadsWhatVQAPI_RequestLeaves) {
  RequestRecord req;
  std::memset(&req, 0, sizeof req);
  req.request_type = VQ_REQ_EXCHANGES;
  {
    std::lock_guard<std::mutex> g(mutex_);
    script_ = peer::TableAnswer({{"JYSDM", 1}, {"JYSJC", 6}}, {{"1", "SHSE"}, {"2", "SZSE"}});
  }
  ASSERT_EQ(VQAPI_Request(&req, handle_), 2);
  for (uint16_t n = 1; n <= 2; ++n) {
    Record rec;
    ASSERT_EQ(Answer(rec), 37);
    EXPECT_EQ(rec.U16(4), n);
    EXPECT_EQ(rec.U32(6), 0u);
    EXPECT_EQ(rec.Text(16, 7), n == 1 ? "SHSE" : "SZSE");
  }
  Record rec;
  EXPECT_EQ(Answer(rec), 0);

  // A refused request: one error record, under the type of the request
  // that last succeeded.
  {
    std::lock_guard<std::mutex> g(mutex_);
    script_ = peer::ErrorAnswer("1002", "no such market");
  }
  req.request_type = VQ_REQ_CURRENCIES;
  ASSERT_EQ(VQAPI_Request(&req, handle_), -4);
  Record error;
  ASSERT_EQ(Answer(error), 15);
  EXPECT_EQ(error.U32(6), 0u);
  EXPECT_EQ(static_cast<int32_t>(error.U32(11)), 1002);
  EXPECT_EQ(error.Text(15, 100), "no such market");
  EXPECT_STREQ(VQ_GetErrormsg(handle_), "no such market");
  EXPECT_EQ(Answer(error), 0);
}

}  // namespace
}  // namespace verez::test
