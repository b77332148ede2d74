// The exchange against the loopback peer: text, table and error answers,
// the library's own failures with their codes and messages, the time-out,
// and the fields of a text answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peer/server.h"
#include "test_support.h"
#include "wire_support.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using Clock = std::chrono::steady_clock;
using peer::FieldSpec;
using test::AnswerBytes;
using test::FailedAnswer;

class Exchanges : public test::ConnectedTest {};

TEST_F(Exchanges, ATextAnswerYieldsOneRowAndItsFields) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.Send(peer::TextAnswer({"0", "  ABC  ", std::string(500, 'L')}));
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  // Preset to the opposite value, so that the 0 expected below proves the exchange sets it for a
  // text answer.
  x->table_answer = 1;
  ASSERT_EQ(x->Exchange(2900, "Q\x01"), 0u);
  EXPECT_EQ(x->ErrorFlag(), 0);
  EXPECT_EQ(x->table_answer, 0);
  EXPECT_EQ(x->answer_rows, 1u);
  // The field "0", a separator, seven bytes with their blanks, a separator and 500 bytes: 510 in
  // all. That is more than the 464 payload bytes of one block, so the answer is also put together
  // from several blocks.
  EXPECT_EQ(x->answer_length, 1 + 1 + 7 + 1 + 500);
  char field[kFieldBufferSize];
  EXPECT_STREQ(x->AnswerField(2, field), "ABC");
  // Without a destination the field comes back untrimmed, in the connection's own buffer.
  EXPECT_STREQ(x->AnswerField(2, nullptr), "  ABC  ");
  EXPECT_EQ(std::string(x->AnswerField(3, nullptr)), std::string(255, 'L'));
}

TEST_F(Exchanges, ServerErrorAnswersGiveTheirCodeAndMessage) {
  // The handler answers with the error code and message that the request
  // names, and with error flag 7 to show that the flag is the server's.
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    // The request payload carries the code and message as its first two fields; at() throws if a
    // case sends fewer.
    std::vector<peer::AnswerBlock> blocks = peer::ErrorAnswer(r.fields.at(0), r.fields.at(1));
    // Every block gets the flag, so the check does not depend on which block the library takes it
    // from.
    for (peer::AnswerBlock &b : blocks) b.error_flag = 7;
    reply.Send(blocks);
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);

  // The result is the number at the start of the code without its sign: "-17" gives 17 and " 42x"
  // gives 42. A code with no digits gives 0, the same result as a success, so only the error flag
  // tells the two apart.
  const struct {
    std::string code;
    std::string message;
    uint32_t result;
    std::string trimmed;
  } cases[] = {
      {"1002", "  no such fund  ", 1002, "no such fund"},
      {"-17", "negative", 17, "negative"},
      {"no number", "still an error", 0, "still an error"},
      {" 42x", "leading blank", 42, "leading blank"},
      {"99996", "", 99996, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    const std::string payload = c.code + "\x01" + c.message + "\x01";
    EXPECT_EQ(x->Exchange(104, payload.c_str()), c.result);
    EXPECT_EQ(x->ErrorFlag(), 7);
    EXPECT_EQ(x->answer_rows, 1u);
    EXPECT_EQ(x->table_answer, 0);
    // The stored answer keeps the message's blanks; only ErrorMessage trims them. The separator
    // that ends the message is not counted in the answer.
    EXPECT_EQ(AnswerBytes(*x), c.code + '\0' + c.message);
    EXPECT_EQ(x->ErrorMessage(), c.trimmed);
  }
}

// A row takes one leading byte plus the widths: 1 + 6 + 20 + 4 = 31 bytes.
std::vector<FieldSpec> FundSpecs() { return {{"JJDM", 6}, {"JJMC", 20}, {"N", 4}}; }

TEST_F(Exchanges, ATableAnswerOverSeveralRunsYieldsAllItsRows) {
  std::vector<peer::Row> rows;
  for (int i = 1; i <= 250; ++i) rows.push_back({std::to_string(100000 + i), "FUND NO " + std::to_string(i), std::to_string(i)});
  // The handler holds rows by reference, so rows is declared before the server and outlives it.
  // All 250 rows would be 7750 bytes, above the 4095 that one run may hold; 100 rows make 3100.
  peer::Server server([&rows](const peer::Request &, peer::Reply &reply) {
    // Runs of 100, 100 and 50 rows of 31 bytes: each run over several blocks.
    reply.Send(peer::TableAnswer(FundSpecs(), rows, {{100, 100}}));
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->Exchange(110, "Q\x01"), 0u);
  EXPECT_EQ(x->ErrorFlag(), 0);
  EXPECT_EQ(x->table_answer, 1);
  EXPECT_EQ(x->answer_rows, 250u);
  // Rows go to the record table, and no answer text is left behind.
  EXPECT_EQ(x->answer_length, 0);
  // Row numbers start at 1. These are the first and last row of the table and rows on either side
  // of the run boundaries, where a lost or doubled row would shift the values.
  for (uint32_t n : {1u, 100u, 101u, 201u, 250u}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(x->records.FetchRow(n), 1u);
    EXPECT_EQ(std::string(x->records.Value("JJDM")), std::to_string(100000 + n));
    EXPECT_EQ(std::string(x->records.Value("JJMC")), "FUND NO " + std::to_string(n));
  }
}

TEST_F(Exchanges, ATableAnswerWithoutRowsIsNoResult) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.Send(peer::TableAnswer(FundSpecs(), {}));
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Exchange(110, "Q\x01"), 99996u);
  EXPECT_EQ(x->ErrorFlag(), 1);
  EXPECT_EQ(AnswerBytes(*x), FailedAnswer("99996", test::kNoResultMsg));
  // Five digits, the separator and a message of 14 bytes.
  EXPECT_EQ(x->answer_length, 20);
  EXPECT_EQ(x->ErrorMessage(), test::kNoResultMsg);
  // The one row counted is the error answer itself, not a table row.
  EXPECT_EQ(x->answer_rows, 1u);
  // Unlike the other failures tested here, this one leaves the flag at 1, so the flag alone does
  // not mean that there are rows to fetch.
  EXPECT_EQ(x->table_answer, 1);
}

TEST_F(Exchanges, AnswersThatDoNotFitFailAsABadGrouping) {
  std::vector<FieldSpec> too_many;
  // 69 definitions of 13 bytes each are 897 bytes, one field more than the library accepts.
  for (int i = 0; i < 69; ++i) too_many.push_back({"F" + std::to_string(i), 1});
  peer::Server server([&too_many](const peer::Request &r, peer::Reply &reply) {
    const std::string &what = r.fields.at(0);
    if (what == "long") {
      peer::AnswerBlock b = peer::TextAnswer({"0", "x"})[0];
      // Only the declared length is wrong, one above the 464-byte payload area; the payload itself
      // stays short.
      b.declared_length = 465;
      reply.Send(b);
    } else if (what == "fields") {
      reply.Send(peer::TableAnswer(too_many, {{"x"}}));
    } else {
      reply.Send(peer::TextAnswer({"0", "OK"}));
    }
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  for (const char *payload : {"long\x01", "fields\x01"}) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(x->Exchange(110, payload), 99995u);
    EXPECT_EQ(x->ErrorFlag(), 1);
    EXPECT_EQ(AnswerBytes(*x), FailedAnswer("99995", test::kBadGroupingMsg));
    EXPECT_EQ(x->ErrorMessage(), test::kBadGroupingMsg);
    EXPECT_EQ(x->answer_rows, 1u);
    EXPECT_EQ(x->table_answer, 0);
    // A refused answer keeps the connection open, whereas a lost connection or a time-out closes
    // it.
    EXPECT_NE(x->socket, platform::kNoSocket);
  }
  // The row run left over from the refused table lacks the first-block bit:
  // the next exchange passes over it to its own answer.
  ASSERT_EQ(x->Exchange(2900, "next\x01"), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "OK");
}

TEST_F(Exchanges, AServerClosingInTheMiddleOfABlockLosesTheConnectionAtOnce) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.CloseMidBlock(peer::TextAnswer({"0", "half"})[0], 256);
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  x->table_answer = 1;
  const auto start = Clock::now();
  EXPECT_EQ(x->Exchange(2900, ""), 99998u);
  // Less than a second: the loss has to be noticed from the closed stream, not by waiting for an
  // answer time-out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(x->socket, platform::kNoSocket);
  EXPECT_EQ(AnswerBytes(*x), FailedAnswer("99998", test::kConnectionLostMsg));
  EXPECT_EQ(x->ErrorMessage(), test::kConnectionLostMsg);
  EXPECT_EQ(x->ErrorFlag(), 1);
  EXPECT_EQ(x->table_answer, 0);
  EXPECT_EQ(x->answer_rows, 1u);
}

class SilentServer : public test::ConnectedTest {
 protected:
  // In seconds; the smallest whole value keeps the test short.
  uint32_t AnswerTimeout() const override { return 1; }
};

TEST_F(SilentServer, TimesOutAfterOneToTwoAnswerTimeouts) {
  // The handler takes the request and sends nothing, so only the time-out can end the exchange.
  peer::Server server([](const peer::Request &, peer::Reply &) {});
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->answer_timeout, 1u);
  const auto start = Clock::now();
  EXPECT_EQ(x->Exchange(2900, ""), 99997u);
  const auto elapsed = Clock::now() - start;
  // One to two seconds, with some slack at either end for the clock and the scheduler.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_EQ(AnswerBytes(*x), FailedAnswer("99997", test::kTimeoutMsg));
  EXPECT_EQ(x->answer_length, 16);
  EXPECT_EQ(x->ErrorMessage(), test::kTimeoutMsg);
  EXPECT_EQ(x->answer_rows, 1u);
  // The stream is out of step with the requests: the connection is closed,
  // and the next exchange connects again before it sends.
  EXPECT_EQ(x->socket, platform::kNoSocket);
  // With an empty handler the server answers by itself again, so the next exchange can succeed.
  server.SetHandler({});
  EXPECT_EQ(x->Exchange(2900, ""), 0u);
  // The first connection and the one that the exchange opened on its own; the test never calls
  // Connect again.
  EXPECT_EQ(server.Connections().size(), 2u);
}

// ---------------------------------------------------------------------------
// Fields of a text answer

void SetAnswer(XSocket &x, const std::string &text) {
  // Zeros after the text end its last field. A field number past the end reads as empty because of
  // them.
  std::memset(x.answer_text, 0, sizeof x.answer_text);
  std::memcpy(x.answer_text, text.data(), text.size());
  x.answer_length = static_cast<uint16_t>(text.size());
}

TEST(AnswerField, FieldsByNumberWithinTheAnswerLength) {
  auto owner = std::make_unique<XSocket>(5);  // over 1 MiB: not on the stack
  XSocket &x = *owner;
  // The explicit size keeps the embedded NULs; built from the literal alone, the string would stop
  // after "0". ABC is at bytes 2 to 4 and the length is 6.
  SetAnswer(x, std::string("0\0ABC\0", 6));
  // Fields count from 1. Numbers below 1 give the first field, and numbers past the last one give
  // an empty text.
  const struct {
    int32_t n;
    const char *field;
  } cases[] = {{1, "0"}, {2, "ABC"}, {3, ""}, {4, ""}, {0, "0"}, {-3, "0"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    char dest[kFieldBufferSize];
    std::memset(dest, 'z', sizeof dest);
    EXPECT_EQ(x.AnswerField(c.n, dest), dest);
    EXPECT_STREQ(dest, c.field);
    EXPECT_EQ(x.AnswerField(c.n, nullptr), x.field_buffer);
    EXPECT_STREQ(x.field_buffer, c.field);
  }
  // Bytes beyond the length are not fields, even when they hold text.
  std::memcpy(x.answer_text + 6, "JUNK", 5);
  EXPECT_STREQ(x.AnswerField(3, nullptr), "JUNK");  // the text at byte L
  // Field 3 starts at byte 6, just behind the last separator. No further separator lies within the
  // length, so field 4 comes out at the same byte.
  EXPECT_STREQ(x.AnswerField(4, nullptr), "JUNK");
}

TEST(AnswerField, ADestinationGetsTheTrimmedFieldTheBufferTheFieldAsReceived) {
  auto owner = std::make_unique<XSocket>(5);
  XSocket &x = *owner;
  SetAnswer(x, std::string("0\0  A B \n\0", 10));
  char dest[kFieldBufferSize];
  EXPECT_STREQ(x.AnswerField(2, dest), "A B");
  // Asking for the trimmed copy first has not changed the answer: the blanks and the line feed are
  // still there.
  EXPECT_STREQ(x.AnswerField(2, nullptr), "  A B \n");
}

TEST(AnswerField, ALongFieldIsCutTo255BytesAtACharacterBoundary) {
  // One character of two bytes, which a cut must not split.
  const std::string kJi = "\xbb\xf9";  // 基
  // At bytes 254-255 the character would straddle the 255-byte limit, so it is dropped whole and
  // 254 bytes stay. At 253-254 it just fits, and all 255 are kept.
  const struct {
    std::string field;
    size_t kept;
  } cases[] = {
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + kJi + std::string(44, 'b'), 254},  // 基 at bytes 254-255
      {std::string(253, 'a') + kJi + std::string(45, 'b'), 255},  // 基 at bytes 253-254
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kept);
    auto owner = std::make_unique<XSocket>(5);
    XSocket &x = *owner;
    // The filler makes the loop below meaningful: it shows that the call zeroes the whole buffer
    // behind the field, not just one terminator.
    std::memset(x.field_buffer, 'z', sizeof x.field_buffer);
    SetAnswer(x, "0" + std::string(1, '\0') + c.field);
    const char *f = x.AnswerField(2, nullptr);
    EXPECT_EQ(std::string(f), c.field.substr(0, c.kept));
    for (size_t i = c.kept; i < kFieldBufferSize; ++i) ASSERT_EQ(x.field_buffer[i], '\0') << i;
    char dest[kFieldBufferSize];
    EXPECT_EQ(std::strlen(x.AnswerField(2, dest)), c.kept);
  }
}

}  // namespace
}  // namespace verez
